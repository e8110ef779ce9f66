/*
 * Connects to the control socket, closes the connection at once without sending anything, and maps
 * the outcome to a CoreProbe value.
 */
#include "remote/probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::remote {

CoreProbe ProbeCore(const std::filesystem::path& socketFile) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socketFile.native();
    // sun_path must also hold the terminating null, so a path as long as the field cannot fit and
    // counts as no core.
    if (path.size() >= sizeof(address.sun_path)) return CoreProbe::Nobody;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return CoreProbe::Nobody;
    const int connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // errno is saved before close can change it. A permission error means that a socket exists
    // which this user may not open; any other failure counts as nobody listening.
    const int error = errno;
    close(fd);
    if (connected == 0) return CoreProbe::Listening;
    return error == EACCES || error == EPERM ? CoreProbe::AccessDenied : CoreProbe::Nobody;
}

}  // namespace korvane::remote
