/*
 * Serves the control socket. ControlServer binds and listens, then runs a Loop on a worker thread
 * that polls a Mailbox eventfd, the listener and every connection. Each complete request line
 * becomes a ControlRequest posted to the UI thread. The handler answers through the request's
 * Link, which puts a Letter in the Mailbox and wakes the worker to send it. The destructor stops
 * and joins the worker, shuts the Mailbox and unlinks the socket only if it is still the one it
 * bound.
 */
#include "platform/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/control_line.h"
#include "platform/unix_socket.h"

namespace korvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long accepting rests after descriptors run out. The pending client keeps the listener
// readable, so polling for it meanwhile would return at once, again and again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A socket left by a copy that ended is removed; anything else at the path is kept.
void ClearStaleSocket(const std::filesystem::path& socketFile, const sockaddr_un& address) {
    struct stat info {};
    // lstat, so that a symbolic link at the path counts as not a socket; when nothing is at the
    // path, there is nothing to clear.
    if (lstat(socketFile.c_str(), &info) != 0) return;
    if (!S_ISSOCK(info.st_mode))
        throw ControlSocketError("not a socket, left in place: " + socketFile.string());
    if (SomeoneListens(address))
        throw ControlSocketError("another program answers at " + socketFile.string());
    // ENOENT means the socket vanished after the check, which is the wanted outcome.
    if (unlink(socketFile.c_str()) != 0 && errno != ENOENT)
        throw ControlSocketError(ErrnoText("cannot remove the stale socket", socketFile));
}

// A peer whose credentials cannot be read gets a default ControlPeer.
ControlPeer PeerOf(int fd) { return ReadPeerCredentials(fd).value_or(ControlPeer{}); }

// Answers given on other threads, for the worker to pick up. Owns the descriptor that wakes it.
struct Mailbox {
    struct Letter {
        std::uint64_t connection;
        std::optional<std::string> answer;  // none: close unanswered
    };

    Mailbox() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wakeFd < 0)
            throw ControlSocketError(std::string("cannot make an eventfd: ") +
                                     std::strerror(errno));
    }
    ~Mailbox() { close(wakeFd); }

    void Wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof(one));  // saturates at worst
    }
    void Post(Letter letter) {
        std::lock_guard lock(mutex);
        if (!open) return;
        letters.push_back(std::move(letter));
        Wake();
    }
    std::vector<Letter> Take() {
        std::uint64_t count;
        // The count is cleared before the letters are taken. A letter posted in between is taken
        // now, and its wake-up only causes one empty pass later.
        [[maybe_unused]] ssize_t got = read(wakeFd, &count, sizeof(count));
        std::lock_guard lock(mutex);
        return std::exchange(letters, {});
    }
    bool Open() {
        std::lock_guard lock(mutex);
        return open;
    }
    void Shut() {
        std::lock_guard lock(mutex);
        open = false;
        letters.clear();
    }

    const int wakeFd;
    std::mutex mutex;
    std::vector<Letter> letters;
    bool open = true;
};

}  // namespace

// Shared by every copy of a ControlRequest. It delivers at most one answer, and when the last copy
// goes without answering, the destructor closes the connection unanswered.
struct ControlRequest::Link {
    Link(std::weak_ptr<Mailbox> mailbox, std::uint64_t connection)
        : mailbox(std::move(mailbox)), connection(connection) {}
    ~Link() { Deliver(std::nullopt); }
    void Deliver(std::optional<std::string> answer) {
        // exchange makes delivery happen once, even when copies on different threads answer at the
        // same moment.
        if (done.exchange(true)) return;
        // Once the Loop and its Mailbox are gone, nothing is posted; a shut Mailbox drops the
        // letter.
        if (auto box = mailbox.lock()) box->Post({connection, std::move(answer)});
    }
    std::weak_ptr<Mailbox> mailbox;
    std::uint64_t connection;
    std::atomic<bool> done{false};
};

ControlRequest::ControlRequest(std::string text, ControlPeer peer, std::shared_ptr<Link> link)
    : text_(std::move(text)), peer_(peer), link_(std::move(link)) {}

void ControlRequest::Answer(const std::string& line) const { link_->Deliver(line); }
void ControlRequest::Close() const { link_->Deliver(std::nullopt); }

// The worker's side: the listening socket and every connection, each in one of three phases.
// A connection is its socket, what it has sent so far and what waits to go back to it; the one
// request-one answer protocol closes it after the answer, a protocol of many messages would
// send it back to reading instead.
class ControlServer::Loop {
  public:
    Loop(Fd listener, PostToUiThread post, ControlRequestHandler handle, ControlLimits limits,
         SessionHandoff onSession)
        : listener_(std::move(listener)),
          post_(std::move(post)),
          handle_(std::make_shared<const ControlRequestHandler>(std::move(handle))),
          limits_(limits),
          onSession_(std::move(onSession)) {}
    // A task still queued on the UI thread may keep the Mailbox alive for a while; shutting it
    // makes such a task skip the handler and drops any late answer.
    ~Loop() { mailbox_->Shut(); }

    void Stop() {
        stopping_ = true;
        mailbox_->Wake();
    }

    void Run() {
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> polledIds;
        while (!stopping_) {
            const short accepting = Clock::now() >= acceptPausedUntil_ ? POLLIN : 0;
            // Slot 0 is the Mailbox, slot 1 the listener, and then the connections in id order,
            // matched through polledIds. During an accept pause the listener asks for no events.
            polled.assign({{mailbox_->wakeFd, POLLIN, 0}, {listener_.value, accepting, 0}});
            polledIds.clear();
            for (auto& [id, connection] : connections_) {
                polled.push_back({connection.fd.value, connection.Events(), 0});
                polledIds.push_back(id);
            }
            // Any poll failure other than an interruption ends the worker without sending the last
            // answers.
            if (poll(polled.data(), polled.size(), PollTimeout()) < 0 && errno != EINTR) return;
            if (stopping_) break;
            // Answers come first, then connections, then accepting, so newcomers are first polled
            // on the next pass. Serve looks each id up again because TakeAnswers may already have
            // erased it.
            if (polled[0].revents) TakeAnswers();
            for (std::size_t i = 0; i < polledIds.size(); ++i)
                if (polled[i + 2].revents) Serve(polledIds[i], polled[i + 2].revents);
            if (polled[1].revents) AcceptAll();
            DropOverdue();
        }
        SendLastAnswers();
    }

  private:
    // The answers given before the stop (the request that ended the program among them) still
    // leave, for a moment at most.
    void SendLastAnswers() {
        TakeAnswers();
        // 200 ms for all connections together, polling each one for up to 50 ms at a time.
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        for (auto& [id, connection] : connections_) {
            while (connection.phase == Connection::Phase::Answer && !connection.unsent.empty() &&
                   Clock::now() < deadline) {
                pollfd writable{connection.fd.value, POLLOUT, 0};
                if (poll(&writable, 1, 50) <= 0) continue;
                // Flush returns false when everything is sent or sending fails; either way, this
                // connection is done.
                if (!Flush(connection)) break;
            }
        }
    }

    struct Connection {
        enum class Phase { Request, Handling, Answer };
        // The first deadline bounds how long a client may take to send its request.
        Connection(int fd, Clock::time_point deadline)
            : fd(fd), peer(PeerOf(fd)), deadline(deadline) {}
        short Events() const {
            switch (phase) {
                case Phase::Request:
                    return POLLIN;
                case Phase::Answer:
                    return POLLOUT;
                case Phase::Handling:
                    break;
            }
            return 0;  // still told of a hang-up: a client that gave up frees its place
        }

        Fd fd;
        ControlPeer peer;
        Phase phase = Phase::Request;
        std::string received;
        std::string unsent;
        Clock::time_point deadline;
    };

    // Takes the earliest of the accept pause's end and every connection deadline. Handling
    // connections carry the maximum deadline and so never count. With nothing to wait for, poll
    // blocks (-1).
    int PollTimeout() const {
        auto next =
            Clock::now() < acceptPausedUntil_ ? acceptPausedUntil_ : Clock::time_point::max();
        for (const auto& [id, connection] : connections_)
            next = std::min(next, connection.deadline);
        if (next == Clock::time_point::max()) return -1;
        // Rounded up so that poll does not wake just before a deadline and spin: 2.3 ms left gives
        // 3, and a deadline that has passed gives 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void AcceptAll() {
        for (;;) {
            // The listener is non-blocking, so this takes every waiting client until EAGAIN.
            int fd = accept4(listener_.value, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // Out of descriptors the waiting client stays readable: rest a while rather
                // than spin, unless an idle connection can make room.
                const bool outOfDescriptors = errno == EMFILE || errno == ENFILE;
                if (outOfDescriptors && DropOldestIdle()) continue;
                if (outOfDescriptors) acceptPausedUntil_ = Clock::now() + kAcceptPause;
                return;  // else EAGAIN: all taken
            }
            // At the limit, a newcomer replaces the oldest connection that is still sending its
            // request.
            if (connections_.size() >= limits_.maxConnections && !DropOldestIdle()) {
                close(fd);  // everyone waits for an answer: the newcomer must try again
                continue;
            }
            // Ids only grow, so the map's order is the order of arrival.
            connections_.try_emplace(nextId_++, fd, Clock::now() + limits_.requestDeadline);
        }
    }

    bool DropOldestIdle() {
        // The first connection in id order is the oldest; only those in Request are idle, while
        // the others await or send an answer.
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->second.phase != Connection::Phase::Request) continue;
            connections_.erase(it);
            return true;
        }
        return false;
    }

    void Serve(std::uint64_t id, short events) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        Connection& connection = it->second;
        bool keep = true;
        switch (connection.phase) {
            case Connection::Phase::Request:
                keep = Read(id, connection);
                break;
            case Connection::Phase::Answer:
                keep = Flush(connection);
                break;
            case Connection::Phase::Handling:
                // Erasing here leaves the handler's Link to post a letter that TakeAnswers skips.
                keep = !(events & (POLLHUP | POLLERR));
                break;
        }
        if (!keep) connections_.erase(it);
    }

    bool Read(std::uint64_t id, Connection& connection) {
        char buffer[256];
        ssize_t got = recv(connection.fd.value, buffer, sizeof(buffer), 0);
        // A wake-up with nothing to read keeps the connection; any other receive error drops it.
        if (got < 0) return errno == EAGAIN || errno == EINTR;
        connection.received.append(buffer, static_cast<std::size_t>(got));
        // A front-end speaks the framed protocol from its first byte on: the session server
        // takes the connection over with what has arrived.
        if (onSession_ && !connection.received.empty() && connection.received[0] == 'k') {
            // exchange leaves -1 in the connection, handing the descriptor over before the
            // connection is erased.
            onSession_(std::exchange(connection.fd.value, -1), connection.peer,
                       connection.received);
            return false;
        }
        // got == 0 is end of stream. TakeRequestLine then never returns NeedMore, so a closed
        // client cannot stay in Request.
        RequestLine line = TakeRequestLine(connection.received, got == 0);
        switch (line.status) {
            case RequestLine::Status::NeedMore:
                return true;
            case RequestLine::Status::Invalid:
                return false;
            case RequestLine::Status::Complete:
                break;
        }
        connection.phase = Connection::Phase::Handling;
        connection.received.clear();
        // No deadline while the UI thread works on the request; a hang-up still frees the
        // connection.
        connection.deadline = Clock::time_point::max();
        ControlRequest request(std::move(line.text), connection.peer,
                               std::make_shared<ControlRequest::Link>(mailbox_, id));
        // The task holds the Mailbox weakly and the handler by shared pointer, so it can outlive
        // the Loop. It runs the handler only while the Mailbox is open.
        post_([mailbox = std::weak_ptr<Mailbox>(mailbox_), handle = handle_, request] {
            auto box = mailbox.lock();
            if (box && box->Open()) (*handle)(request);
        });
        return true;
    }

    bool Flush(Connection& connection) {
        while (!connection.unsent.empty()) {
            ssize_t sent = send(connection.fd.value, connection.unsent.data(),
                                connection.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) return errno == EAGAIN || errno == EINTR;
            // A partial send drops the part that left; EAGAIN keeps the rest for the next POLLOUT.
            connection.unsent.erase(0, static_cast<std::size_t>(sent));
        }
        return false;  // one answer per connection: done
    }

    void TakeAnswers() {
        for (Mailbox::Letter& letter : mailbox_->Take()) {
            auto it = connections_.find(letter.connection);
            if (it == connections_.end()) continue;  // the client went away meanwhile
            Connection& connection = it->second;
            // A connection not in Handling has no open request, so it takes no letter.
            if (connection.phase != Connection::Phase::Handling) continue;
            // No answer, or an answer of maxQueuedBytes bytes or more, closes the connection
            // unanswered.
            bool keep = letter.answer && letter.answer->size() < limits_.maxQueuedBytes;
            if (keep) {
                connection.unsent = std::move(*letter.answer) + "\n";
                connection.phase = Connection::Phase::Answer;
                connection.deadline = Clock::now() + limits_.writeDeadline;
                // Sent at once as far as the socket takes it; only the rest waits for POLLOUT,
                // within writeDeadline.
                keep = Flush(connection);
            }
            if (!keep) connections_.erase(it);
        }
    }

    void DropOverdue() {
        const auto now = Clock::now();
        // Handling connections carry the maximum deadline, so they are never dropped here.
        std::erase_if(connections_,
                      [now](const auto& entry) { return entry.second.deadline <= now; });
    }

    Fd listener_;
    PostToUiThread post_;
    std::shared_ptr<const ControlRequestHandler> handle_;
    ControlLimits limits_;
    SessionHandoff onSession_;
    // Shared so that Links and posted tasks can hold it weakly.
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::atomic<bool> stopping_{false};
    std::map<std::uint64_t, Connection> connections_;  // by id: oldest first
    std::uint64_t nextId_ = 1;
    Clock::time_point acceptPausedUntil_{};
};

std::filesystem::path ControlSocketPath(const std::filesystem::path& runtimeFolder) {
    return runtimeFolder / kControlSocketName;
}

ControlServer::ControlServer(std::filesystem::path socketFile, PostToUiThread post,
                             ControlHandler handle, ControlLimits limits)
    : ControlServer(
          std::move(socketFile), std::move(post),
          [handle = std::move(handle)](const ControlRequest& request) {
              // An empty answer from the string handler closes the connection without a reply.
              std::string answer = handle(request.Text());
              if (answer.empty())
                  request.Close();
              else
                  request.Answer(answer);
          },
          limits) {}

ControlServer::ControlServer(std::filesystem::path socketFile, PostToUiThread post,
                             ControlRequestHandler handle, ControlLimits limits,
                             SessionHandoff onSession)
    : socketFile_(std::move(socketFile)) {
    sockaddr_un address = AddressOf(socketFile_);
    // Throws when a live program answers at the path or when something other than a socket is
    // there.
    ClearStaleSocket(socketFile_, address);
    Fd listener(NewSocket(SOCK_NONBLOCK));
    if (bind(listener.value, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw ControlSocketError(ErrnoText("cannot bind", socketFile_));
    // Members of the control group reach the socket (the service runs in that group; root's
    // tray copy gives the socket to it); the handlers check every peer again.
    if (const std::optional<gid_t> group = ControlGroupId(); group && geteuid() == 0) {
        // The result is ignored; on failure the socket keeps the group it was created with.
        [[maybe_unused]] const int given = chown(socketFile_.c_str(), 0, *group);
    }
    struct stat bound {};
    if (chmod(socketFile_.c_str(), 0660) != 0 || listen(listener.value, 64) != 0 ||
        lstat(socketFile_.c_str(), &bound) != 0) {
        // The message is built before unlink, which may overwrite errno.
        std::string problem = ErrnoText("cannot listen at", socketFile_);
        unlink(socketFile_.c_str());
        throw ControlSocketError(problem);
    }
    // Device and inode identify this very socket file for the destructor.
    socketDevice_ = bound.st_dev;
    socketInode_ = bound.st_ino;
    try {
        loop_ = std::make_unique<Loop>(std::move(listener), std::move(post), std::move(handle),
                                       limits, std::move(onSession));
    } catch (...) {
        // Otherwise a failed constructor would leave the bound path behind.
        unlink(socketFile_.c_str());
        throw;
    }
    // The raw pointer stays valid because the destructor joins the worker before releasing the
    // Loop.
    worker_ = std::thread([loop = loop_.get()] { loop->Run(); });
}

ControlServer::~ControlServer() {
    // Stop, join, then release the Loop, whose destructor shuts the Mailbox once no worker can
    // still use it.
    loop_->Stop();
    worker_.join();
    loop_.reset();
    // Only our own socket: a copy started after us may already listen at the path.
    struct stat now {};
    if (lstat(socketFile_.c_str(), &now) == 0 && now.st_dev == socketDevice_ &&
        now.st_ino == socketInode_)
        unlink(socketFile_.c_str());
}

}  // namespace korvane::platform
