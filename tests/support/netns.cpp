/*
 * Moves the test process into a network namespace of its own and gives tests shell helpers to
 * build links and read routes there. A namespace is identified by the inode of its
 * /proc/.../ns/net entry. EnterPrivateNetworkNamespace unshares once and stores the new inode in
 * ownNamespace. InPrivateNetworkNamespace falls back on that inode when PID 1's namespace cannot
 * be read. RunCommand underlies Shell, IpRoutes and SetUpExchangeAndSecondLinks.
 */
#include "support/netns.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace korvane::test {
namespace {

// A failed stat gives 0, so 0 means an unknown namespace in every comparison below.
ino_t NamespaceInode(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The namespace this process made for itself; 0 before it made one.
ino_t ownNamespace = 0;

}  // namespace

bool InPrivateNetworkNamespace() {
    const ino_t mine = NamespaceInode("/proc/self/ns/net");
    const ino_t init = NamespaceInode("/proc/1/ns/net");
    // PID 1's namespace may be hidden from us (another user's process, a container's init);
    // then only a namespace we made ourselves counts.
    if (init == 0) return mine != 0 && mine == ownNamespace;
    return mine != 0 && mine != init;
}

bool EnterPrivateNetworkNamespace(std::string* why) {
    // The outcome is cached in these statics: after one success or one failure, later calls return
    // the same answer without unsharing again.
    static bool entered = false;
    static std::string failure;
    if (!entered && failure.empty()) {
        // The inode before unsharing, so the check below can prove the namespace really changed.
        const ino_t before = NamespaceInode("/proc/self/ns/net");
        const bool unshared = unshare(CLONE_NEWNET) == 0;
        if (unshared) ownNamespace = NamespaceInode("/proc/self/ns/net");
        // Success needs all of these: unshare worked, both inodes were readable and differ,
        // InPrivateNetworkNamespace agrees, and loopback came up.
        if (!unshared) {
            failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        } else if (before == 0 || ownNamespace == before || !InPrivateNetworkNamespace()) {
            failure = "namespace did not change";
        } else if (RunCommand("ip link set lo up") != 0) {
            failure = "ip link set lo up failed (is iproute2 installed?)";
        } else {
            entered = true;
        }
    }
    // On success `why` is left untouched.
    if (!entered && why) *why = failure;
    return entered;
}

int RunCommand(const std::string& command, std::string* output) {
    // Standard error is merged into the pipe, so `output` holds both streams in the order they
    // were written.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    std::string text;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (output) *output = text;
    // Gives -1 when popen fails or the shell did not exit normally, for example when it was killed
    // by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Shell(const std::string& command) {
    std::string output;
    // A failed ASSERT here returns only from Shell, not from the test that called it.
    ASSERT_EQ(RunCommand(command, &output), 0) << command << ": " << output;
}

std::vector<std::string> IpRoutes() {
    std::string output;
    EXPECT_EQ(RunCommand("ip -4 route show table main", &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        // On an all-space line, find_last_not_of returns npos, npos + 1 wraps to 0, and the whole
        // line is erased, so it is dropped below.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) lines.push_back(line);
    }
    // Sorting makes the result independent of the order in which the kernel lists routes.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void SetUpExchangeAndSecondLinks() {
    // The namespace lives as long as the process: every test starts from the same links.
    RunCommand("ip link del kx0; ip link del ks0");
    Shell("ip link add kx0 type veth peer name kx0p && ip link add ks0 type veth peer name ks0p");
    Shell("ip addr add 10.20.30.40/24 dev kx0 && ip addr add 192.168.5.10/24 dev ks0");
    Shell("ip link set kx0 up && ip link set kx0p up && ip link set ks0 up && ip link set ks0p up");
    Shell("ip route add default via 10.20.30.1 dev kx0 metric 2");
}

}  // namespace korvane::test
