#include "platform/peer_credentials.h"

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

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
    if (getgrnam_r(kControlGroupName, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool AccessRule::Allows(const PeerCredentials& peer) const {
    if (peer.uid == 0 || peer.uid == owner) return true;
    if (!group) return false;
    return peer.gid == *group ||
           std::find(peer.groups.begin(), peer.groups.end(), *group) != peer.groups.end();
}

AccessRule AccessRule::OfThisProcess() { return {geteuid(), ControlGroupId()}; }

std::string AccessRefusedText() {
    return std::string(
               "Korvane работает, но у вас нет права управлять им.\n"
               "Добавьте себя в группу ") +
           kControlGroupName + " командой\n    sudo usermod -aG " + kControlGroupName +
           " $USER\nи войдите в систему заново.";
}

}  // namespace korvane::platform
