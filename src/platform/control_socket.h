#pragma once
// The external control interface's transport: a Unix stream socket `control` in the runtime
// folder, mode 0660. A client writes one request line and reads one answer line on the same
// connection. One worker thread polls the listening socket and every open connection, so a
// slow or idle client costs only its own connection: each has a deadline for its whole request,
// bounded buffers and non-blocking writes, and when too many are open the oldest idle one is
// dropped. Requests are handled on the UI thread through the post function; the handler may
// answer at once or later.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/peer_credentials.h"

namespace korvane::platform {

class ControlSocketError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kControlSocketName = "control";
// Requests are short (a message number or the instance name); longer lines are dropped.
inline constexpr std::size_t kMaxControlRequest = 64;

// The answer line to a peer the access rule keeps out: the client tells its user how to join.
inline constexpr const char* kControlRefusedAnswer = "refused";

std::filesystem::path ControlSocketPath(const std::filesystem::path& runtimeFolder);

struct ControlLimits {
    // From connecting to the request's line end; a client that dawdles longer is dropped.
    std::chrono::milliseconds requestDeadline{2000};
    // For an answer, once given, to leave; a client that does not read it is dropped.
    std::chrono::milliseconds writeDeadline{5000};
    // Open connections; at the cap the oldest one still sending its request makes room.
    std::size_t maxConnections = 64;
    // Answer bytes waiting for one slow reader.
    std::size_t maxQueuedBytes = 64 * 1024;
};

// Who is at the other end, as the kernel tells it.
using ControlPeer = PeerCredentials;

// A request as the handler gets it, and the way back to its connection. Copies share one
// answer: the first Answer or Close counts, from any thread, now or later; when the last copy
// goes unanswered the connection is closed. After the client has gone or the server stopped
// both do nothing.
class ControlRequest {
  public:
    struct Link;
    ControlRequest(std::string text, ControlPeer peer, std::shared_ptr<Link> link);

    const std::string& Text() const { return text_; }
    const ControlPeer& Peer() const { return peer_; }
    void Answer(const std::string& line) const;  // sent with a line end, then closed
    void Close() const;                          // closed unanswered

  private:
    std::string text_;
    ControlPeer peer_;
    std::shared_ptr<Link> link_;
};

// Runs on the UI thread for every complete request.
using ControlRequestHandler = std::function<void(const ControlRequest& request)>;
// The simple form: gets the request line, returns the answer line at once, or "" for none.
using ControlHandler = std::function<std::string(const std::string& request)>;
// Takes over a connection whose first byte is a front-end protocol frame's ("k"): the socket
// (ownership passes), its peer and the bytes already read from it. Called on the worker thread.
using SessionHandoff =
    std::function<void(int socketFd, const ControlPeer& peer, std::string_view received)>;
// Runs a task on the UI thread.
using PostToUiThread = std::function<void(std::function<void()>)>;

class ControlServer {
  public:
    // Listens at `socketFile`, replacing a stale socket left by a copy that ended; throws
    // ControlSocketError when the socket cannot be made or another server answers there.
    // The socket belongs to the control group where this process may give it to it. Front-end
    // connections go to `onSession` (none: they are closed).
    ControlServer(std::filesystem::path socketFile, PostToUiThread post,
                  ControlRequestHandler handle, ControlLimits limits = {},
                  SessionHandoff onSession = {});
    ControlServer(std::filesystem::path socketFile, PostToUiThread post, ControlHandler handle,
                  ControlLimits limits = {});
    // Stops listening, closes every connection (requests already posted stay unanswered) and
    // removes the socket file, unless something else has taken its place.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

  private:
    class Loop;
    std::filesystem::path socketFile_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::unique_ptr<Loop> loop_;
    std::thread worker_;
};

// Sends one request and waits up to `timeout` for the answer line (without its line end); ""
// when the program closed the connection without answering. Throws ControlSocketError when the
// program cannot be reached or does not answer in time; when the socket or the program refuses
// this user, the text says so and how to get the right.
std::string SendControlRequest(const std::filesystem::path& socketFile, const std::string& request,
                               std::chrono::milliseconds timeout);

}  // namespace korvane::platform
