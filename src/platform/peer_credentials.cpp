/*
 * Decides who may drive the running copy. The kernel's record of the socket peer (its uid, gid and
 * current supplementary groups) is checked against an AccessRule made of this process's effective
 * user and the control group's id. EnsureControlGroup creates that group through an injected
 * ProgramRunner, and RunProgramOnPath is the runner that really spawns it.
 */
#include "platform/peer_credentials.h"

#include <grp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace korvane::platform {

std::optional<PeerCredentials> ReadPeerCredentials(int socketFd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    PeerCredentials peer{credentials.pid, credentials.uid, credentials.gid, {}};
    // The groups the peer holds now, not those the group file lists: joining the group takes
    // effect at the next login, as the refusal text says.
    std::vector<gid_t> groups(64);
    // Starts with room for 64 groups. On ERANGE the kernel reports the bytes it needs, and the
    // buffer grows to that plus one slot, for up to four tries. Any other failure returns the peer
    // with no supplementary groups, so only uid and gid then count.
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE) break;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return peer;
}

std::optional<gid_t> ControlGroupId() {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // Any nonzero result, including ERANGE for a buffer too small, reads as "no group".
    if (getgrnam_r(kControlGroupName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool AccessRule::Allows(const PeerCredentials& peer) const {
    // Root and the owner are always allowed. Without a control group, nobody else is.
    if (peer.uid == 0 || peer.uid == owner) return true;
    if (!group) return false;
    return peer.gid == *group ||
           std::find(peer.groups.begin(), peer.groups.end(), *group) != peer.groups.end();
}

AccessRule AccessRule::OfThisProcess() { return {geteuid(), ControlGroupId()}; }

bool EnsureControlGroup(const ProgramRunner& run) {
    if (ControlGroupId()) return true;
    // The group is looked up again after groupadd, so success means it is really resolvable, not
    // just that the tool exited 0.
    return run({"groupadd", "--system", kControlGroupName}) == 0 && ControlGroupId();
}

int RunProgramOnPath(const std::vector<std::string>& arguments) {
    // 127 matches the shell's "command not found" status.
    if (arguments.empty()) return 127;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // groupadd lives in sbin, which a user's PATH may lack.
    const char* path = std::getenv("PATH");
    // The user's PATH is searched first, with the system sbin folders appended; an unset PATH
    // falls back to "/usr/bin:/bin".
    const std::string search = std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    // `start <= size` lets the segment after the last colon be tried. The first executable
    // candidate is run; if spawning it fails, the function returns 127 without trying later
    // folders.
    for (std::size_t start = 0; start <= search.size();) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const std::string program = search.substr(start, end - start) + "/" + arguments[0];
        start = end + 1;
        if (access(program.c_str(), X_OK) != 0) continue;
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return 127;
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal reports 128.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    return 127;
}

std::string AccessRefusedText() {
    return std::string(
               "Korvane работает, но у вас нет права управлять им.\n"
               "Добавьте себя в группу ") +
           kControlGroupName + " командой\n    sudo usermod -aG " + kControlGroupName +
           " $USER\nи войдите в систему заново.";
}

}  // namespace korvane::platform
