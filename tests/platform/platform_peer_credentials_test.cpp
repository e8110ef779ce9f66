// Who is at the other end of a socket, and the control group the service's -install makes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/peer_credentials.h"

namespace korvane::platform {
namespace {

TEST(PeerCredentialsTest, TheKernelTellsThePeersUserAndEveryGroupItHolds) {
    int ends[2];
    // Both ends belong to this process, so the peer seen on one end is the process itself.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::optional<PeerCredentials> peer = ReadPeerCredentials(ends[0]);
    close(ends[0]);
    close(ends[1]);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, getpid());
    EXPECT_EQ(peer->uid, geteuid());
    EXPECT_EQ(peer->gid, getegid());
    // getgroups with size 0 returns the count; the second call fills the vector.
    std::vector<gid_t> mine(static_cast<std::size_t>(getgroups(0, nullptr)));
    ASSERT_EQ(getgroups(static_cast<int>(mine.size()), mine.data()), static_cast<int>(mine.size()));
    std::vector<gid_t> told = peer->groups;
    // Group order is not fixed, so both lists are sorted first.
    std::sort(mine.begin(), mine.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, mine);
    // A bad descriptor gives no credentials.
    EXPECT_EQ(ReadPeerCredentials(-1), std::nullopt);
}

TEST(PeerCredentialsTest, TheGroupIsMadeOnlyWhereItIsMissing) {
    std::vector<std::vector<std::string>> ran;
    // The runner records the command and reports success without running anything.
    const bool made = EnsureControlGroup([&](const std::vector<std::string>& arguments) {
        ran.push_back(arguments);
        return 0;
    });
    // The outcome depends on whether this machine already has the group.
    if (ControlGroupId()) {
        EXPECT_TRUE(made);
        EXPECT_TRUE(ran.empty());
    } else {
        EXPECT_FALSE(made) << "the runner made nothing, so the group is still missing";
        EXPECT_EQ(ran,
                  (std::vector<std::vector<std::string>>{{"groupadd", "--system", "korvane"}}));
    }
}

TEST(PeerCredentialsTest, ProgramsAreFoundOnThePathAndTheirStatusReturned) {
    EXPECT_EQ(RunProgramOnPath({"true"}), 0);
    EXPECT_EQ(RunProgramOnPath({"false"}), 1);
    // 127 means the program was not found on the path.
    EXPECT_EQ(RunProgramOnPath({"korvane-no-such-program"}), 127);
}

}  // namespace
}  // namespace korvane::platform
