#include "platform/install_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::platform {
namespace {

enum class Kind { Program, Folder, OnTheWay };

std::string Problem(const std::filesystem::path& path, Kind kind) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "cannot check " + path.string() + ": " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return path.string() + " is a symbolic link";
    if (kind == Kind::Program && !S_ISREG(info.st_mode))
        return path.string() + " is not a plain file";
    if (kind != Kind::Program && !S_ISDIR(info.st_mode)) return path.string() + " is not a folder";
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return path.string() + " belongs to user " + std::to_string(info.st_uid);
    // In a sticky folder nobody but its owner may rename or remove what another made.
    const bool sticky = kind == Kind::OnTheWay && (info.st_mode & S_ISVTX);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !sticky)
        return path.string() + " may be written by other users";
    return {};
}

// The path itself, then each folder above it up to "/", as the kernel resolves them.
std::string ChainProblem(const std::filesystem::path& path, Kind kind) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    if (error) return "cannot check " + path.string() + ": " + error.message();
    // A folder not made yet: the folders it will be made in count.
    while (kind == Kind::Folder && !std::filesystem::exists(real) && real.has_relative_path())
        real = real.parent_path();
    if (std::string problem = Problem(real, kind); !problem.empty()) return problem;
    while (real.has_relative_path()) {
        real = real.parent_path();
        if (std::string problem = Problem(real, Kind::OnTheWay); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace

std::string InstallDistrustReason(const std::filesystem::path& program,
                                  const std::filesystem::path& listsFolder) {
    // The program as named, not where a link would lead.
    std::string problem = Problem(program, Kind::Program);
    if (problem.empty()) problem = ChainProblem(program, Kind::Program);
    if (problem.empty() && !listsFolder.empty()) problem = ChainProblem(listsFolder, Kind::Folder);
    if (problem.empty()) return {};
    return problem +
           ": whoever can change it could run code as root at every boot; put Korvane in a "
           "folder only root may write to (such as /opt/korvane) and install from there";
}

}  // namespace korvane::platform
