/*
 * Picks the folder for the lock file and control socket and vets it. RuntimeFolder chooses the
 * path from the environment. EnsureRuntimeFolder creates the folder for the program, and both it
 * and CheckRuntimeFolderTrusted end in Check. Check lstats the folder and throws
 * RuntimeFolderError unless it is a real directory owned by the effective user (or, for clients,
 * by root) with no group or other write bit.
 */
#include "platform/runtime_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace korvane::platform {

namespace {

// A variable set to the empty string counts as unset.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? std::string(entry->pw_name) + " (uid " + std::to_string(uid) + ")"
                 : "uid " + std::to_string(uid);
}

[[noreturn]] void Refuse(const std::filesystem::path& folder, const std::string& reason) {
    throw RuntimeFolderError("the runtime folder " + folder.string() + " " + reason +
                             "; remove it, or set KORVANE_RUNTIME_DIR to a folder of your own");
}

void Check(const std::filesystem::path& folder, bool rootMayOwn) {
    struct stat info {};
    // lstat rather than stat: a symbolic link is seen as one instead of its target being checked.
    if (lstat(folder.c_str(), &info) != 0) {
        // Only the client side turns a missing folder into "not running"; for the program it is an
        // ordinary error with the errno text.
        if (errno == ENOENT && rootMayOwn)
            throw RuntimeFolderError("Korvane is not running: there is no runtime folder " +
                                     folder.string());
        throw RuntimeFolderError("cannot use the runtime folder " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) Refuse(folder, "is a symbolic link");
    if (!S_ISDIR(info.st_mode)) Refuse(folder, "is not a folder");
    const uid_t me = geteuid();
    if (info.st_uid != me && !(rootMayOwn && info.st_uid == 0))
        Refuse(folder, "belongs to " + UserName(info.st_uid) + ", not to you");
    // Any group or other write bit refuses, whoever owns it; the permission bits are printed with
    // %04o, so a mode of 0775 is reported as "mode 0775".
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        Refuse(folder, std::string("may be written by others (mode ") + mode + ")");
    }
}

}  // namespace

std::filesystem::path RuntimeFolder() {
    if (const char* folder = NonEmptyEnv("KORVANE_RUNTIME_DIR")) return folder;
    const char* backend = NonEmptyEnv("KORVANE_BACKEND");
    // Only the exact value "sim" picks a per-user folder; any other backend, or none, uses the
    // machine's folder.
    if (!backend || std::string(backend) != "sim") return kMachineRuntimeFolder;
    if (const char* xdg = NonEmptyEnv("XDG_RUNTIME_DIR"))
        return std::filesystem::path(xdg) / "korvane";
    // Built from the real uid, e.g. /tmp/korvane-1000.
    return "/tmp/korvane-" + std::to_string(getuid());
}

void EnsureRuntimeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // create_directories reports failure only through error; parents that already exist leave it
    // clear.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        throw RuntimeFolderError("cannot create the folder " + folder.parent_path().string() +
                                 ": " + error.message());
    const mode_t mode = geteuid() == 0 ? 0755 : 0700;
    if (mkdir(folder.c_str(), mode) == 0) {
        chmod(folder.c_str(), mode);  // whatever the umask took away
    } else if (errno != EEXIST) {
        throw RuntimeFolderError("cannot create the folder " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    // rootMayOwn is false, so only a folder owned by the program's own effective uid passes; a
    // root-owned folder fails unless the program runs as root.
    Check(folder, false);
}

void CheckRuntimeFolderTrusted(const std::filesystem::path& folder) { Check(folder, true); }

}  // namespace korvane::platform
