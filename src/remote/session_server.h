#pragma once
// The front-ends' connections: each with its read buffer, queue of whole messages and write
// queue, all in one poll loop on a worker thread. The UI thread serves the sessions in turns: a
// bounded number of messages from each per turn, then the events that came meanwhile (the
// control socket among them), so a busy peer delays only itself. Sends from the UI thread are
// queued and written without blocking. A peer that breaks the framing, leaves a message
// unfinished for too long, sends more than its queue holds or lets its write queue overflow (it
// stopped reading) is dropped alone.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/control_socket.h"
#include "platform/peer_credentials.h"
#include "remote/peer_link.h"
#include "remote/protocol.h"

namespace korvane::remote {

struct SessionLimits {
    std::size_t maxPeers = 32;
    std::size_t maxQueuedBytes = 2 * kMaxEventPayload;
    std::chrono::milliseconds messageDeadline{10000};
    // Messages a peer may have waiting for the UI thread, and how many it gets per turn.
    std::size_t maxQueuedMessages = 256;
    std::size_t messagesPerTurn = 8;
};

class SessionServer : public PeerLink {
  public:
    struct Events {
        // A new peer and its credentials (before any of its messages).
        std::function<void(PeerId, const platform::PeerCredentials&)> onPeer;
        std::function<void(PeerId, Json)> onMessage;
        // The peer went away or was dropped; nothing more comes from it.
        std::function<void(PeerId)> onGone;
    };

    SessionServer(platform::PostToUiThread post, Events events, SessionLimits limits = {});
    // Writes what it can of the queues within a moment (the last "ended" of a core that stops),
    // then closes every connection; events already posted are not delivered.
    ~SessionServer();
    SessionServer(const SessionServer&) = delete;
    SessionServer& operator=(const SessionServer&) = delete;

    // Takes over a connected socket (any thread) with the bytes already read from it.
    void Adopt(int socketFd, const platform::PeerCredentials& peer, std::string_view received = {});
    // Queues a message (any thread); an unknown or dropped peer is ignored.
    void Send(PeerId peer, const Json& message) override;
    // Closes the connection once its queue is written (at most the message deadline later).
    void CloseAfterSending(PeerId peer) override;
    std::size_t PeerCount() const;

  private:
    struct Peer;
    struct Shared;
    static void RefuseAtOnce(int socketFd, const std::string& reason);
    void Serve();
    void Wake();
    // With the lock held: makes sure a turn is on its way to the UI thread.
    void ScheduleTurn();
    // On the UI thread: a turn's messages handed over.
    void Turn();
    // On the worker thread, with the lock held.
    void ReadFrom(Peer& peer);
    void Deliver(Peer& peer, std::string_view bytes);
    void WriteTo(Peer& peer);

    platform::PostToUiThread post_;
    SessionLimits limits_;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::map<PeerId, std::unique_ptr<Peer>> peers_;
    PeerId nextPeer_ = 1;
    int wakeFd_ = -1;
    bool stopping_ = false;
    bool turnScheduled_ = false;
    std::thread worker_;
};

}  // namespace korvane::remote
