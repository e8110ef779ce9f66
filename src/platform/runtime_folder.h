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

// The one folder of the machine's wall: whichever copy holds it (the service or root's tray
// copy) keeps its lock and socket there, and every other copy and korvanectl look there.
inline constexpr const char* kMachineRuntimeFolder = "/run/korvane";

// $KORVANE_RUNTIME_DIR; else, on the simulated network (KORVANE_BACKEND=sim), which switches
// no real table, a folder of the user's own: $XDG_RUNTIME_DIR/korvane, else
// /tmp/korvane-<uid>; else the machine's folder.
std::filesystem::path RuntimeFolder();

// The program's side: creates the folder when missing (mode 0700; 0755 for root, whose socket
// the group may reach) and its parents as needed, then requires it to be owned by this user.
// Throws RuntimeFolderError saying what is wrong and what to do.
void EnsureRuntimeFolder(const std::filesystem::path& folder);

// A client's side, before it believes an answer: the folder must be owned by this user or by
// root. Throws RuntimeFolderError, also when the folder is missing (the program does not run).
void CheckRuntimeFolderTrusted(const std::filesystem::path& folder);

}  // namespace korvane::platform
