// The front-ends' connections under bad peers: each one costs only itself, and the server never
// waits on a peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "remote/session_server.h"
#include "support/ui_queue.h"

namespace korvane::remote {
namespace {

using namespace std::chrono_literals;

class SessionServerTest : public testing::Test {
  protected:
    // The server posts its work through the ui queue, so its events run only while a test runs
    // that queue. A message from a peer that has not yet been announced is recorded in
    // `unannounced`.
    void Make(SessionLimits limits) {
        server = std::make_unique<SessionServer>(
            [this](std::function<void()> task) { ui.Post(std::move(task)); },
            SessionServer::Events{
                .onPeer = [this](PeerId id,
                                 const platform::PeerCredentials& who) { peers[id] = who; },
                .onMessage =
                    [this](PeerId id, Json message) {
                        if (!peers.count(id)) unannounced.push_back(id);
                        received.emplace_back(id, message);
                    },
                .onGone = [this](PeerId id) { gone.insert(id); }},
            limits);
    }
    ~SessionServerTest() override {
        // The server is destroyed first; only then are the test's ends of the socket pairs closed.
        server.reset();
        for (int fd : clients) close(fd);
    }
    // A connected client; its other end is adopted. Returns the client's end.
    int Connect() {
        // Both ends of the socket pair belong to this process, so the credentials read from the
        // server's end are this process's own.
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        clients.push_back(ends[0]);
        server->Adopt(ends[1], *platform::ReadPeerCredentials(ends[1]));
        return ends[0];
    }
    void Write(int fd, const std::string& bytes) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE in the test.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next message the server sent to this client.
    std::optional<Json> ReadMessage(int fd) {
        // Each call uses a fresh decoder, so any bytes read past the first message are dropped.
        // Use it only when the next message is the one wanted.
        FrameDecoder decoder(kMaxEventPayload);
        char buffer[4096];
        for (;;) {
            if (auto message = decoder.Next()) return message;
            pollfd ready{fd, POLLIN, 0};
            // Gives up with nullopt after 5 s without data, and also on end of stream or a read
            // error.
            if (poll(&ready, 1, 5000) <= 0) return std::nullopt;
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0) return std::nullopt;
            decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    PeerId PeerOf(std::size_t arrived) {
        // Runs the queue until more than `arrived` peers are known. It then returns the id at
        // position `arrived` in the map's ascending id order.
        EXPECT_TRUE(ui.RunUntil([&] { return peers.size() > arrived; }));
        auto it = peers.begin();
        std::advance(it, arrived);
        return it->first;
    }

    test::UiQueue ui;
    std::unique_ptr<SessionServer> server;
    std::map<PeerId, platform::PeerCredentials> peers;
    std::vector<std::pair<PeerId, Json>> received;
    std::set<PeerId> gone;
    std::vector<PeerId> unannounced;  // peers whose message came before their credentials
    std::vector<int> clients;
};

// Both ends are in this process, so the peer's uid and pid must be ours.
TEST_F(SessionServerTest, MessagesGoBothWaysWithThePeersCredentials) {
    Make({});
    const int client = Connect();
    const PeerId peer = PeerOf(0);
    EXPECT_EQ(peers[peer].uid, geteuid());
    EXPECT_EQ(peers[peer].pid, getpid());
    Write(client, EncodeFrame({{"type", "hello"}, {"version", 1}}));
    ASSERT_TRUE(ui.RunUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], std::make_pair(peer, Json({{"type", "hello"}, {"version", 1}})));
    server->Send(peer, {{"type", "welcome"}});
    EXPECT_EQ(ReadMessage(client), Json({{"type", "welcome"}}));
}

TEST_F(SessionServerTest, BytesReadBeforeTheHandOverAreTheStartOfTheStream) {
    Make({});
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    clients.push_back(ends[0]);
    const std::string hello = EncodeFrame({{"type", "hello"}, {"version", 1}});
    const std::string command = EncodeFrame({{"type", "command"}, {"id", 1}});
    // The control server read the hello and half the command before it handed the peer over.
    const std::size_t read = hello.size() + command.size() / 2;
    server->Adopt(ends[1], *platform::ReadPeerCredentials(ends[1]),
                  (hello + command).substr(0, read));
    ASSERT_TRUE(ui.RunUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].second["type"], "hello");
    Write(ends[0], (hello + command).substr(read));
    ASSERT_TRUE(ui.RunUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1].second["type"], "command");
    EXPECT_EQ(received[0].first, received[1].first);
    // The credentials event came before the first message, even though that message was already
    // read at hand-over.
    EXPECT_TRUE(peers.count(received[0].first)) << "the peer was announced before its messages";
}

TEST_F(SessionServerTest, ABadPeerIsDroppedAndTheOthersAreStillServed) {
    // The 300 ms deadline is what drops the frame that never ends; the other two peers are dropped
    // for their bytes alone.
    Make({.messageDeadline = 300ms});
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> bad = {
        {"not our framing", "GET / HTTP/1.0\r\n\r\n"},
        {"an over-long frame", std::string("kvne") + std::string("\xff\xff\xff\x7f", 4)},
        {"a frame that never ends", EncodeFrame({{"type", "hello"}}).substr(0, 10)},
    };
    const int good = Connect();
    const PeerId goodPeer = PeerOf(0);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const int client = Connect();
        // The good peer arrived first, so bad peer i is at position i + 1.
        const PeerId peer = PeerOf(i + 1);
        Write(client, bad[i].bytes);
        ASSERT_TRUE(ui.RunUntil([&] { return gone.count(peer) > 0; }, 5s)) << bad[i].what;
        char byte;
        // recv returning 0 means end of stream: the server has closed its end.
        EXPECT_EQ(recv(client, &byte, 1, 0), 0) << bad[i].what << ": its connection is closed";
    }
    Write(good, EncodeFrame({{"type", "command"}}));
    ASSERT_TRUE(ui.RunUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.back().first, goodPeer);
    EXPECT_FALSE(gone.count(goodPeer));
}

TEST_F(SessionServerTest, APeerThatStopsReadingIsDroppedWithoutTheSenderWaiting) {
    // About 3.2 MB (200 × 16 KiB) is sent to a peer that never reads, with at most 256 KiB allowed
    // to queue. Send must return quickly, and the peer is dropped.
    Make({.maxQueuedBytes = 256 * 1024});
    const int reader = Connect();
    const PeerId readerPeer = PeerOf(0);
    Connect();  // never reads
    const PeerId stuck = PeerOf(1);
    const Json big = {{"type", "changed"}, {"text", std::string(16 * 1024, 'x')}};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) server->Send(stuck, big);  // 3 MB, far over what it may queue
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(ui.RunUntil([&] { return gone.count(stuck) > 0; }, 5s));
    server->Send(readerPeer, {{"type", "welcome"}});
    EXPECT_EQ(ReadMessage(reader), Json({{"type", "welcome"}}));
}

TEST_F(SessionServerTest, AFloodOfConnectionsIsCappedAndTheFirstStayServed) {
    // With a cap of 4 peers, connections 5 to 10 each get a "refused" message stating the cap,
    // then the server closes them.
    Make({.maxPeers = 4});
    std::vector<int> flood;
    for (int i = 0; i < 10; ++i) flood.push_back(Connect());
    ASSERT_TRUE(ui.RunUntil([&] { return peers.size() == 4; }));
    EXPECT_EQ(server->PeerCount(), 4u);
    char byte;
    // The others are told why, then closed at once.
    const Json refused = {{"type", "refused"},
                          {"reason", "too many front-ends attached (at most 4)"}};
    for (int i = 4; i < 10; ++i) {
        EXPECT_EQ(ReadMessage(flood[i]), refused) << i;
        EXPECT_EQ(recv(flood[i], &byte, 1, 0), 0) << i;
    }
    // The first peer still delivers its messages after the flood.
    Write(flood[0], EncodeFrame({{"type", "hello"}}));
    ASSERT_TRUE(ui.RunUntil([&] { return !received.empty(); }));
}

TEST_F(SessionServerTest, CloseAfterSendingDeliversTheLastMessageFirst) {
    Make({});
    const int client = Connect();
    const PeerId peer = PeerOf(0);
    // Because the close comes after the send, the "ended" message reaches the client before end of
    // stream.
    server->Send(peer, {{"type", "ended"}});
    server->CloseAfterSending(peer);
    EXPECT_EQ(ReadMessage(client), Json({{"type", "ended"}}));
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
    EXPECT_TRUE(ui.RunUntil([&] { return gone.count(peer) > 0; }));
}

// ---- Turns ----

std::string Commands(int count) {
    // Builds back-to-back command frames with ids 1 to count.
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += EncodeFrame({{"type", "command"}, {"id", i}});
    return bytes;
}

// A peer handed over with `bytes` already read from it: they are queued before anything else.
int AdoptWith(SessionServer& server, std::vector<int>& clients, const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    clients.push_back(ends[0]);
    server.Adopt(ends[1], *platform::ReadPeerCredentials(ends[1]), bytes);
    return ends[0];
}

TEST_F(SessionServerTest, SessionsAreServedInTurnsSoAFloodDelaysOnlyItsSender) {
    // With 2 messages per turn, the other peer's single message arrives after at most 2 of the
    // flooder's. All 60 of the flooder's still come through, in order, and the flooder is not
    // dropped, since 60 is under the bound of 100.
    Make({.maxQueuedMessages = 100, .messagesPerTurn = 2});
    AdoptWith(*server, clients, Commands(60));
    AdoptWith(*server, clients, Commands(1));
    ASSERT_TRUE(ui.RunUntil([&] { return peers.size() == 2; }));
    // The peer with the lower id is taken as the flooder.
    const PeerId flooder = peers.begin()->first, other = std::next(peers.begin())->first;
    ASSERT_TRUE(ui.RunUntil([&] {
        return std::any_of(received.begin(), received.end(),
                           [&](const auto& message) { return message.first == other; });
    }));
    const auto before = std::count_if(received.begin(), received.end(), [&](const auto& message) {
        return message.first == flooder;
    });
    EXPECT_LE(before, 2) << "the other peer's message waited behind the flood";
    ASSERT_TRUE(ui.RunUntil([&] { return received.size() == 61; }));
    int expected = 0;
    for (const auto& [peer, message] : received) {
        if (peer != flooder) continue;
        EXPECT_EQ(message["id"], ++expected) << "in the order sent";
    }
    EXPECT_FALSE(gone.count(flooder));
}

TEST_F(SessionServerTest, APeerOverItsQueueBoundIsDroppedAlone) {
    // The flooder's 21 queued messages exceed the bound of 20, so it alone is dropped and closed.
    // The other peer is still served both ways.
    Make({.maxQueuedMessages = 20, .messagesPerTurn = 2});
    const int flood = AdoptWith(*server, clients, Commands(21));
    const int other = AdoptWith(*server, clients, Commands(1));
    ASSERT_TRUE(ui.RunUntil([&] { return peers.size() == 2; }));
    const PeerId flooder = peers.begin()->first, good = std::next(peers.begin())->first;
    ASSERT_TRUE(ui.RunUntil([&] { return gone.count(flooder) > 0; }, 5s));
    char byte;
    EXPECT_EQ(recv(flood, &byte, 1, 0), 0) << "its connection is closed";
    ASSERT_TRUE(ui.RunUntil([&] {
        return std::any_of(received.begin(), received.end(),
                           [&](const auto& message) { return message.first == good; });
    }));
    server->Send(good, {{"type", "welcome"}});
    EXPECT_EQ(ReadMessage(other), Json({{"type", "welcome"}}));
    EXPECT_FALSE(gone.count(good));
}

// Peers handed over one right after the other, each with its hello already read: however the
// turns fall, each is announced before its first message.
TEST_F(SessionServerTest, EachPeerIsAnnouncedBeforeItsFirstMessage) {
    Make({});
    // Five peers are handed over back to back, each with a hello already read.
    for (int i = 0; i < 5; ++i)
        AdoptWith(*server, clients, EncodeFrame({{"type", "hello"}, {"version", 1}}));
    ASSERT_TRUE(ui.RunUntil([&] { return received.size() == 5; }));
    EXPECT_TRUE(unannounced.empty());
    EXPECT_EQ(peers.size(), 5u);
}

}  // namespace
}  // namespace korvane::remote
