#pragma once
// Who is at the other end of the control socket (SO_PEERCRED, SO_PEERGROUPS), and who may
// control the copy that holds the wall: root, the user it runs as, and members of the group
// `korvane`, which owns the socket.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

inline constexpr const char* kControlGroupName = "korvane";

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);  // unknown until the kernel told
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;  // supplementary groups, as the peer process holds them
};

// Nothing when the socket is not a connected Unix socket.
std::optional<PeerCredentials> ReadPeerCredentials(int socketFd);

// The control group's id, when the group exists.
std::optional<gid_t> ControlGroupId();

struct AccessRule {
    uid_t owner = 0;             // the user the holding copy runs as
    std::optional<gid_t> group;  // the control group
    bool Allows(const PeerCredentials& peer) const;
    // The rule of this process: its effective user and the control group.
    static AccessRule OfThisProcess();
};

// Runs a program (its arguments, the program first) and gives its exit status.
using ProgramRunner = std::function<int(const std::vector<std::string>& arguments)>;
// Makes the control group (groupadd --system) unless it exists; false when that failed.
bool EnsureControlGroup(const ProgramRunner& run);
// Runs the program found on PATH (and in the system folders), waiting for it; 127 when absent.
int RunProgramOnPath(const std::vector<std::string>& arguments);

// What a refused user is told, in the user's language.
std::string AccessRefusedText();

}  // namespace korvane::platform
