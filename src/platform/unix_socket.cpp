/*
 * Helpers for the control socket: building an AF_UNIX address from a file path, making
 * close-on-exec stream sockets, checking for a listener with a throwaway connection, and
 * formatting errno messages.
 */
#include "platform/unix_socket.h"

#include <cerrno>
#include <cstring>

#include "platform/control_socket.h"

namespace korvane::platform {

sockaddr_un AddressOf(const std::filesystem::path& socketFile) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socketFile.native();
    // The check uses >= so the terminating NUL still fits. A path of sizeof(sun_path) - 1 bytes is
    // the longest accepted.
    if (text.size() >= sizeof(address.sun_path))
        throw ControlSocketError("the socket path is too long: " + text);
    // The copy runs to size + 1 so the NUL is copied too.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int NewSocket(int extraFlags) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0);
    if (fd < 0)
        throw ControlSocketError(std::string("cannot make a socket: ") + std::strerror(errno));
    return fd;
}

bool SomeoneListens(const sockaddr_un& address) {
    Fd probe(NewSocket());
    // Any connect failure, such as a missing file or a refused connection, reads as nobody
    // listening. The probe socket closes when Fd leaves scope.
    return connect(probe.value, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& file) {
    // errno is read here, so this must be called before anything else can change it.
    return what + " " + file.string() + ": " + std::strerror(errno);
}

}  // namespace korvane::platform
