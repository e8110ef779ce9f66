#pragma once
// Where the program's files are. The program folder (the running program's folder) holds the
// plug-ins. A program folder of its own (the build tree, a copy under /opt) also holds the
// writable Lists/ folder; the installed program's folder is read-only, so its lists live in the
// state folder beside the settings, seeded from the lists the package ships.
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::platform {

// Tells a plug-in process the host's lists folder (with a trailing '/').
inline constexpr char kListsFolderVariable[] = "KORVANE_LISTS_DIR";

// Where the install rules put the program and the lists it ships (compiled in).
struct InstallPaths {
    std::filesystem::path programFolder;
    std::filesystem::path shippedLists;
    std::filesystem::path command;  // the link on PATH to the installed program
};
InstallPaths InstalledPaths();

struct ProgramLayout {
    std::filesystem::path programFolder;  // with a trailing '/'
    std::filesystem::path listsFolder;    // with a trailing '/'
    std::filesystem::path shippedLists;   // empty: nothing to seed from
    bool installed = false;
};

// The layout of the program file: installed when it runs from the installed program folder,
// its lists then in stateFolder/Lists; else the lists in its own folder's Lists/.
ProgramLayout LayoutOf(const std::filesystem::path& programFile,
                       const std::filesystem::path& stateFolder,
                       const InstallPaths& installed = InstalledPaths());

// Copies each shipped list file that the lists folder lacks into it (making the folder);
// a list that is there, the user's, is never replaced. Returns the problems met, one line each.
std::vector<std::string> SeedLists(const ProgramLayout& layout);

}  // namespace korvane::platform
