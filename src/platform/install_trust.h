#pragma once
// -install writes a unit that root runs at every boot: whoever could replace the program it
// names, or a folder on the way to it, would run code as root. The rule the plug-ins' folder
// follows holds here too: the program file and every folder up to "/", and the lists folder the
// unit may write and its folders, are owned by root (or the user installing), writable by
// neither group nor others (a sticky folder such as /tmp may lie on the way), and the program
// is a plain file, not a symbolic link.
#include <filesystem>
#include <string>

namespace korvane::platform {

// Empty when -install may name these; otherwise why not, in a sentence that says what to do.
std::string InstallDistrustReason(const std::filesystem::path& program,
                                  const std::filesystem::path& listsFolder);

}  // namespace korvane::platform
