#pragma once
// Small pieces both ends of the control socket use.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace korvane::platform {

// Owns a descriptor.
struct Fd {
    explicit Fd(int value) : value(value) {}
    Fd(Fd&& other) noexcept : value(std::exchange(other.value, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (value >= 0) close(value);
    }
    int value;
};

// The address of a socket file; throws ControlSocketError when the path does not fit.
sockaddr_un AddressOf(const std::filesystem::path& socketFile);
// A close-on-exec Unix stream socket; throws ControlSocketError.
int NewSocket(int extraFlags = 0);
bool SomeoneListens(const sockaddr_un& address);
// "<what> <file>: <errno text>"
std::string ErrnoText(const std::string& what, const std::filesystem::path& file);

}  // namespace korvane::platform
