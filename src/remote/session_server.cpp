/*
 * A worker thread runs one poll loop over an eventfd and every peer socket, reading bytes into
 * each peer's decoder and inbox and writing its queued frames; other threads touch peers only
 * under mutex_ and wake the loop by writing to the eventfd. Whole messages reach the UI thread
 * through Turn, which ScheduleTurn posts: it first announces new peers through onPeer, then hands
 * over a bounded number of messages from each. Peers marked dead are erased by the worker, which
 * then posts onGone for each. Posted closures hold the Shared block, whose alive flag lets them do
 * nothing once the server is destroyed.
 */
#include "remote/session_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

namespace korvane::remote {

using Clock = std::chrono::steady_clock;

// Every field is read and written under mutex_, except in the destructor after the worker has been
// joined.
struct SessionServer::Peer {
    Peer(PeerId id, int fd, const platform::PeerCredentials& credentials)
        : id(id), fd(fd), credentials(credentials), decoder(kMaxRequestPayload) {}
    // Erasing a peer from peers_ is what closes its socket.
    ~Peer() { close(fd); }
    PeerId id;
    int fd;
    platform::PeerCredentials credentials;
    bool announced = false;  // onPeer has run: its messages may follow
    FrameDecoder decoder;
    std::deque<Json> inbox;  // whole messages for the UI thread
    // Encoded frames not yet fully sent; written marks the sent prefix, and WriteTo empties both
    // only once everything has gone out.
    std::string outbox;
    std::size_t written = 0;  // bytes of the outbox already sent
    // Time since the buffered partial message began, or since the last whole one was taken; Serve
    // drops the peer when that exceeds messageDeadline.
    Clock::time_point partialSince{};
    // Set from any thread; the peer is erased at the end of the worker's current or next pass.
    bool dead = false;
    bool closing = false;
    Clock::time_point closeBy{};
};

// Posted closures copy the shared_ptr, so the flag stays readable after the server is gone; the
// destructor clears alive before anything else.
struct SessionServer::Shared {
    explicit Shared(Events events) : events(std::move(events)) {}
    Events events;
    std::atomic<bool> alive{true};
};

SessionServer::SessionServer(platform::PostToUiThread post, Events events, SessionLimits limits)
    : post_(std::move(post)),
      limits_(limits),
      shared_(std::make_shared<Shared>(std::move(events))) {
    // Each Wake adds to its counter and makes poll return. It is non-blocking because Serve reads
    // it after every poll, woken or not, and an empty counter must not block that read.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw platform::ControlSocketError("cannot make an eventfd for the sessions");
    worker_ = std::thread([this] { Serve(); });
}

SessionServer::~SessionServer() {
    shared_->alive = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The worker is blocked in poll with no timeout when nothing is pending, so it only sees
    // stopping_ once woken.
    Wake();
    worker_.join();
    // The deadline is shared by all peers: if the first takes the whole 200 ms, the later ones get
    // no write attempt.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(200);
    for (auto& [id, peer] : peers_) {
        while (!peer->dead && peer->written < peer->outbox.size() && Clock::now() < deadline) {
            pollfd fd{peer->fd, POLLOUT, 0};
            if (poll(&fd, 1, 50) > 0) WriteTo(*peer);
        }
    }
    peers_.clear();
    close(wakeFd_);
}

void SessionServer::Wake() {
    const std::uint64_t one = 1;
    // Only the readability matters, so a failed write is not checked.
    [[maybe_unused]] ssize_t woken = write(wakeFd_, &one, sizeof(one));
}

// A connection that gets no session is told why before it is closed: the frame is tiny and
// its socket buffer empty, so one send without waiting is enough.
void SessionServer::RefuseAtOnce(int socketFd, const std::string& reason) {
    const std::string frame = EncodeFrame({{"type", "refused"}, {"reason", reason}});
    [[maybe_unused]] ssize_t sent =
        send(socketFd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(socketFd);
}

void SessionServer::Adopt(int socketFd, const platform::PeerCredentials& credentials,
                          std::string_view received) {
    // The worker's recv and send rely on this socket never blocking.
    fcntl(socketFd, F_SETFL, fcntl(socketFd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        // With the default maxPeers of 32, a 33rd connection is sent a "refused" frame whose
        // reason says "at most 32" and is then closed.
        if (stopping_ || peers_.size() >= limits_.maxPeers) {
            RefuseAtOnce(socketFd, stopping_ ? "Korvane is ending"
                                             : "too many front-ends attached (at most " +
                                                   std::to_string(limits_.maxPeers) + ")");
            return;
        }
        const PeerId id = nextPeer_++;
        auto peer = std::make_unique<Peer>(id, socketFd, credentials);
        // These bytes go through the same decoder as later reads, so a message already complete in
        // them is queued before the peer joins the map.
        if (!received.empty()) Deliver(*peer, received);
        peers_.emplace(id, std::move(peer));
        ScheduleTurn();  // it is announced there, before its first message
    }
    // Outside the lock, so the worker rebuilds its poll set with the new socket.
    Wake();
}

void SessionServer::Send(PeerId id, const Json& message) {
    // Encoded before taking the lock, so a large message does not hold up the worker.
    const std::string frame = EncodeFrame(message);
    {
        std::lock_guard lock(mutex_);
        auto found = peers_.find(id);
        if (found == peers_.end() || found->second->dead) return;
        Peer& peer = *found->second;
        // Only unsent bytes count. With the default 32 MiB limit, 30 MiB still unsent plus a 3 MiB
        // frame marks the peer dead, and that frame is not queued.
        if (peer.outbox.size() - peer.written + frame.size() > limits_.maxQueuedBytes) {
            peer.dead = true;  // it stopped reading
        } else {
            peer.outbox += frame;
        }
    }
    Wake();
}

void SessionServer::CloseAfterSending(PeerId id) {
    {
        std::lock_guard lock(mutex_);
        auto found = peers_.find(id);
        if (found == peers_.end()) return;
        // From here on, reads are discarded, and Serve drops the peer once its outbox is written
        // or closeBy has passed.
        found->second->closing = true;
        found->second->closeBy = Clock::now() + limits_.messageDeadline;
    }
    Wake();
}

std::size_t SessionServer::PeerCount() const {
    std::lock_guard lock(mutex_);
    return peers_.size();
}

void SessionServer::Deliver(Peer& peer, std::string_view bytes) {
    // An empty buffer means these bytes start a new message, so its deadline starts now.
    if (peer.decoder.Pending() == 0) peer.partialSince = Clock::now();
    peer.decoder.Feed(bytes);
    while (!peer.dead) {
        std::optional<Json> message = peer.decoder.Next();
        if (!message) break;
        // More than its share waits already: it sends faster than it is served.
        if (peer.inbox.size() >= limits_.maxQueuedMessages) peer.dead = true;
        peer.inbox.push_back(std::move(*message));
        peer.partialSince = Clock::now();
    }
    // A broken stream yields no more messages, and the peer is dropped on the worker's pass.
    if (peer.decoder.Broken()) peer.dead = true;
    if (!peer.inbox.empty()) ScheduleTurn();
}

void SessionServer::ScheduleTurn() {
    // At most one turn is pending on the UI thread; Turn clears the flag under the lock as it
    // starts.
    if (turnScheduled_) return;
    turnScheduled_ = true;
    post_([shared = shared_, this] {
        // The closure only uses this after checking the flag, which the destructor has already
        // cleared.
        if (shared->alive) Turn();
    });
}

void SessionServer::Turn() {
    // A local copy, so the alive flag can still be read between handlers that may end the server.
    const std::shared_ptr<Shared> shared = shared_;
    std::vector<PeerId> waiting;
    std::vector<std::pair<PeerId, platform::PeerCredentials>> arrived;
    {
        std::lock_guard lock(mutex_);
        turnScheduled_ = false;
        for (const auto& [id, peer] : peers_) {
            if (!peer->announced) arrived.emplace_back(id, peer->credentials);
            // Every peer is marked under the lock, but onPeer runs after the lock is released and
            // before any message of this turn.
            peer->announced = true;
            if (!peer->inbox.empty()) waiting.push_back(id);
        }
    }
    for (const auto& [id, credentials] : arrived) {
        if (!shared->alive) return;
        if (shared->events.onPeer) shared->events.onPeer(id, credentials);
    }
    // Each message is taken only as it is handed over, and the next turn is queued first: a
    // message that waits for a box (a nested loop) lets the later ones, its answer among them,
    // come in order in the turns run meanwhile.
    for (std::size_t round = 0; round < limits_.messagesPerTurn; ++round) {
        for (PeerId id : waiting) {
            if (!shared->alive) return;
            std::optional<Json> message;
            {
                std::lock_guard lock(mutex_);
                auto found = peers_.find(id);
                // A peer dropped since the snapshot, or one already drained, is passed over.
                if (found == peers_.end() || found->second->inbox.empty()) continue;
                message = std::move(found->second->inbox.front());
                found->second->inbox.pop_front();
                for (const auto& [other, peer] : peers_) {
                    if (peer->inbox.empty()) continue;
                    ScheduleTurn();
                    break;
                }
            }
            // Called without the lock, so the handler may call Send or CloseAfterSending, which
            // take it.
            if (shared->events.onMessage) shared->events.onMessage(id, std::move(*message));
        }
    }
}

void SessionServer::ReadFrom(Peer& peer) {
    char buffer[65536];
    // A bounded amount per round, so that one busy peer cannot starve the others.
    for (int round = 0; round < 16 && !peer.dead; ++round) {
        const ssize_t got = recv(peer.fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A read of zero bytes is the peer closing its end; any error other than EINTR or EAGAIN
        // also drops it.
        if (got <= 0) {
            peer.dead = true;
            break;
        }
        // Nothing more is taken from a peer being closed.
        if (!peer.closing) Deliver(peer, std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

void SessionServer::WriteTo(Peer& peer) {
    while (peer.written < peer.outbox.size()) {
        const ssize_t sent = send(peer.fd, peer.outbox.data() + peer.written,
                                  peer.outbox.size() - peer.written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (sent <= 0) {
            peer.dead = true;
            return;
        }
        peer.written += static_cast<std::size_t>(sent);
    }
    // The outbox is emptied only after a full flush, so a partial send keeps the unsent tail and
    // the written offset for the next POLLOUT.
    peer.outbox.clear();
    peer.written = 0;
}

void SessionServer::Serve() {
    std::vector<pollfd> fds;
    std::vector<PeerId> ids;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Slot 0 is always the eventfd; its id of 0 is never looked up, since the peer loop
            // starts at 1.
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            ids.assign(1, 0);
            for (const auto& [id, peer] : peers_) {
                short events = POLLIN;
                if (peer->written < peer->outbox.size()) events |= POLLOUT;
                fds.push_back({peer->fd, events, 0});
                ids.push_back(id);
                // Deadlines are looked at once a second while any is running.
                if (peer->decoder.Pending() > 0 || peer->closing) timeout = 1000;
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;

        std::uint64_t wakes = 0;
        [[maybe_unused]] ssize_t drained = read(wakeFd_, &wakes, sizeof(wakes));
        std::vector<PeerId> gone;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                auto found = peers_.find(ids[i]);
                if (found == peers_.end()) continue;
                Peer& peer = *found->second;
                // Hang-ups and errors also go through recv, which then reports zero or an error
                // and marks the peer dead.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(peer);
                if (!peer.dead && (fds[i].revents & POLLOUT)) WriteTo(peer);
            }
            const Clock::time_point now = Clock::now();
            for (auto it = peers_.begin(); it != peers_.end();) {
                Peer& peer = *it->second;
                // With the default 10 s deadline, a peer that sends a header and a few payload
                // bytes and then stops is dropped within about a second of the 10 s passing.
                if (peer.decoder.Pending() > 0 && now - peer.partialSince > limits_.messageDeadline)
                    peer.dead = true;  // a message that never ends
                if (peer.closing && (peer.written >= peer.outbox.size() || now > peer.closeBy))
                    peer.dead = true;
                if (peer.dead) {
                    gone.push_back(it->first);
                    it = peers_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Posted after the peer has been erased, so nothing more of that id reaches onMessage once
        // onGone runs.
        for (PeerId id : gone) {
            post_([shared = shared_, id] {
                if (shared->alive && shared->events.onGone) shared->events.onGone(id);
            });
        }
    }
}

}  // namespace korvane::remote
