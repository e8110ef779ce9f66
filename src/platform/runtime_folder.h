#pragma once
// The folder of the program's lock file and control socket. Whoever can write in it can put a
// socket of their own in the program's place, so it is used only when it is a real folder
// (not a symbolic link) of the right owner that nobody else may write in.
#include <filesystem>
#include <stdexcept>

namespace korvane::platform {

class RuntimeFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// $KORVANE_RUNTIME_DIR; else /run/korvane for root; else $XDG_RUNTIME_DIR/korvane; else
// /tmp/korvane-<uid>.
std::filesystem::path RuntimeFolder();

// The program's side: creates the folder when missing (mode 0700; 0755 for root, whose socket
// the group may reach) and its parents as needed, then requires it to be owned by this user.
// Throws RuntimeFolderError saying what is wrong and what to do.
void EnsureRuntimeFolder(const std::filesystem::path& folder);

// A client's side, before it believes an answer: the folder must be owned by this user or by
// root. Throws RuntimeFolderError, also when the folder is missing (the program does not run).
void CheckRuntimeFolderTrusted(const std::filesystem::path& folder);

}  // namespace korvane::platform
