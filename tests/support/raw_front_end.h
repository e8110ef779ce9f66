#pragma once
// A front-end as a test writes it by hand: the protocol's frames on the control socket, sent
// and read exactly as the test says (or not read at all), so that a misbehaving peer can be
// played.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "remote/protocol.h"

namespace korvane::test {

class RawFrontEnd {
  public:
    explicit RawFrontEnd(const std::filesystem::path& socketFile)
        : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawFrontEnd() { Close(); }
    RawFrontEnd(const RawFrontEnd&) = delete;
    RawFrontEnd& operator=(const RawFrontEnd&) = delete;

    bool Connected() const { return connected_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // Writes all of it, however long the program takes to read; false when it hung up.
    bool Write(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Send(const remote::Json& message) { return Write(remote::EncodeFrame(message)); }
    bool Hello() { return Send({{"type", "hello"}, {"version", remote::kProtocolVersion}}); }
    static std::string Command(long long id, const std::string& name,
                               const remote::Json& extra = remote::Json::object()) {
        remote::Json message = {{"type", "command"}, {"id", id}, {"command", name}};
        message.update(extra);
        return remote::EncodeFrame(message);
    }

    // The next message, or nothing when none came in time or the connection ended.
    std::optional<remote::Json> Next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[65536];
        for (;;) {
            if (auto message = decoder_.Next()) return message;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ended_ = true;
                return std::nullopt;
            }
            decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    // Reads until a message of the type comes (others are skipped).
    std::optional<remote::Json> NextOfType(const std::string& type,
                                           std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto message = Next(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!message) return std::nullopt;
            if ((*message)["type"] == type) return message;
        }
        return std::nullopt;
    }
    // True once the program closed the connection (everything before is read and dropped).
    bool EndsWithin(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ended_ && std::chrono::steady_clock::now() < deadline)
            Next(std::chrono::milliseconds(100));
        return ended_;
    }

  private:
    int fd_;
    bool connected_ = false;
    bool ended_ = false;
    remote::FrameDecoder decoder_{remote::kMaxEventPayload};
};

}  // namespace korvane::test
