/*
 * Works out where the program and its lists live by comparing the running program's folder with
 * the compiled-in install folder. The installed layout keeps its lists in the state folder and
 * names the shipped lists to copy from; SeedLists then copies only the files that are missing. A
 * non-installed layout has no shipped lists, so seeding it does nothing.
 */
#include "platform/program_layout.h"

#include <system_error>

#include "platform/atomic_file.h"

namespace korvane::platform {

namespace {

// Appending an empty element adds the trailing separator, and lexically_normal tidies the result,
// so "/opt/k" becomes "/opt/k/". An empty path stays empty.
std::filesystem::path WithSlash(const std::filesystem::path& folder) {
    return folder.empty() ? folder : (folder / "").lexically_normal();
}

// The same folder: one file on disk (links and /lib = /usr/lib included), else the same text.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    // equivalent reports an error when either path is missing; the code then falls back to
    // comparing the normalized text, so "/opt/k" matches "/opt/k/".
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    if (!error) return same;
    return WithSlash(a) == WithSlash(b);
}

}  // namespace

InstallPaths InstalledPaths() {
    return {KORVANE_INSTALLED_PROGRAM_DIR, KORVANE_INSTALLED_LISTS_DIR, KORVANE_INSTALLED_COMMAND};
}

ProgramLayout LayoutOf(const std::filesystem::path& programFile,
                       const std::filesystem::path& stateFolder, const InstallPaths& installed) {
    ProgramLayout layout;
    layout.programFolder = WithSlash(programFile.parent_path());
    // An empty install folder never matches, so such a build never counts as installed.
    layout.installed = !installed.programFolder.empty() &&
                       SameFolder(programFile.parent_path(), installed.programFolder);
    if (layout.installed) {
        layout.listsFolder = WithSlash(stateFolder / "Lists");
        layout.shippedLists = installed.shippedLists;
    } else {
        // programFolder already ends in '/', so this keeps the trailing '/' too.
        layout.listsFolder = layout.programFolder / "Lists/";
    }
    return layout;
}

std::vector<std::string> SeedLists(const ProgramLayout& layout) {
    std::vector<std::string> problems;
    if (layout.shippedLists.empty()) return problems;
    std::error_code error;
    // If the lists folder cannot be made, nothing can be copied, so seeding stops with a single
    // problem.
    std::filesystem::create_directories(layout.listsFolder, error);
    if (error) {
        problems.push_back("cannot create " + layout.listsFolder.string() + ": " + error.message());
        return problems;
    }
    std::filesystem::directory_iterator shipped(layout.shippedLists, error);
    if (error) {
        problems.push_back("cannot read the shipped lists " + layout.shippedLists.string() + ": " +
                           error.message());
        return problems;
    }
    for (const auto& entry : shipped) {
        // Subfolders and other non-regular entries are skipped, and so is any entry whose type
        // cannot be read.
        if (!entry.is_regular_file(error)) continue;
        const std::filesystem::path target = layout.listsFolder / entry.path().filename();
        // symlink_status: a dangling link in the way is the user's business too.
        if (std::filesystem::symlink_status(target, error).type() !=
            std::filesystem::file_type::not_found)
            continue;
        // One failed copy is recorded, and the remaining files are still tried.
        try {
            WriteFileAtomically(target, ReadWholeFile(entry.path()));
        } catch (const FileError& failure) {
            problems.push_back(failure.what());
        }
    }
    return problems;
}

}  // namespace korvane::platform
