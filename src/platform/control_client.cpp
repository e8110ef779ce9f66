// The client's side of the control socket.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/control_socket.h"
#include "platform/unix_socket.h"

namespace korvane::platform {

namespace {

// Answers are a message number and a value; far more is not Korvane speaking.
constexpr std::size_t kMaxControlAnswer = 4096;

// Falls back to the number when the group database has no entry for it.
std::string GroupName(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

// Falls back to the number when the user database has no entry for it.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

std::string HowToJoin(const std::string& group) {
    // Names the caller by effective uid, which is the one file permissions are checked against.
    return "Members of the group \"" + group +
           "\" may: ask an administrator to add you (usermod -aG " + group + " " +
           UserName(geteuid()) + "), then log in again.";
}

// Who may get in: the file's group when `groupRight` is the group's, else its owner and root.
std::string HowToGetIn(const struct stat& info, mode_t groupRight) {
    // groupRight is the write bit for the socket, which connect needs, and the search bit for its
    // folder. With that bit set, the group is the way in; otherwise only the owner or root can get
    // in.
    if (info.st_mode & groupRight) return HowToJoin(GroupName(info.st_gid));
    if (info.st_uid == 0) return "Run this as root.";
    return "Run this as " + UserName(info.st_uid) + " or as root.";
}

// The system keeps this user out: say so, and who may get in and how.
std::string RefusedText(const std::filesystem::path& socketFile) {
    const std::string denied = std::strerror(EACCES);
    struct stat info {};
    // A successful stat means the folder let us through, so it was the socket's own mode that
    // refused us.
    if (stat(socketFile.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return "Korvane is running, but you lack the right to control it (" + socketFile.string() +
               ": " + denied + "). " + HowToGetIn(info, S_IWGRP);
    // The folder itself is closed: whether the program runs cannot be seen from here.
    const std::filesystem::path folder = socketFile.parent_path();
    const std::string text =
        "you lack the right to reach Korvane (" + folder.string() + ": " + denied + "). ";
    // When even the folder cannot be read, nothing more specific can be said.
    if (stat(folder.c_str(), &info) == 0) return text + HowToGetIn(info, S_IXGRP);
    return text + "Run this as the user who runs Korvane or as root.";
}

}  // namespace

std::string SendControlRequest(const std::filesystem::path& socketFile, const std::string& request,
                               std::chrono::milliseconds timeout) {
    sockaddr_un address = AddressOf(socketFile);
    Fd client(NewSocket());
    if (connect(client.value, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Permission errors get the explanation; any other failure is taken to mean nothing is
        // listening.
        if (errno == EACCES || errno == EPERM) throw ControlSocketError(RefusedText(socketFile));
        throw ControlSocketError(
            ErrnoText("Korvane is not running: cannot connect to", socketFile));
    }
    std::string line = request + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; a short send also counts
    // as a failure.
    if (send(client.value, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size()))
        throw ControlSocketError(ErrnoText("cannot send the request to", socketFile));

    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string answer;
    char buffer[256];
    for (;;) {
        // Recomputed on each pass, so an interrupted poll waits only for the time that is left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{client.value, POLLIN, 0};
        // Once the deadline has passed, poll is not called and the zero result reports the
        // timeout.
        int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) throw ControlSocketError("no answer from Korvane in time");
        if (ready < 0)
            throw ControlSocketError(ErrnoText("cannot wait for the answer at", socketFile));
        ssize_t got = recv(client.value, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ControlSocketError(ErrnoText("cannot read the answer from", socketFile));
        answer.append(buffer, static_cast<std::size_t>(got));
        auto lineEnd = answer.find('\n');
        // A closed socket ends the answer at whatever arrived. min turns a missing line end (npos)
        // into the whole text. Example: ok followed by CR LF yields ok.
        if (got == 0 || lineEnd != std::string::npos) {
            answer.resize(std::min(lineEnd, answer.size()));
            while (!answer.empty() && answer.back() == '\r') answer.pop_back();
            // The socket let us in, the program's access rule did not.
            if (answer == kControlRefusedAnswer)
                throw ControlSocketError(
                    "Korvane is running, but you lack the right to control it. " +
                    HowToJoin(kControlGroupName));
            return answer;
        }
        // Checked only when no line end was found, so a long answer whose line end arrives in the
        // same read is still returned.
        if (answer.size() > kMaxControlAnswer)
            throw ControlSocketError("the answer from " + socketFile.string() + " is too long");
    }
}

}  // namespace korvane::platform
