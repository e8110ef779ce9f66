// The service beside one misbehaving front-end, played by a raw protocol client: boxes raised
// and never answered, a flood of commands never read. Everyone else (the control socket, other
// front-ends, a stop request) is still served, and the peer costs only itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "app/service_fixture.h"
#include "remote/front_ends.h"
#include "support/raw_front_end.h"

namespace korvane::test {
namespace {

using namespace std::chrono_literals;
using remote::Json;

const Json kEmptyGateway = {{"controls", {{"editGateway", ""}}}};

class ServicePeersTest : public ::testing::Test {
  protected:
    ServicePeersTest() : fixture("sim") {
        WriteSimNetworkAndList(fixture);
        fixture.WriteHive(WallSettings("eth0", "wlan0", "192.168.7.1", 0));
        service = &fixture.Start();
        EXPECT_EQ(fixture.Notification(), "READY=1") << service->Err();
    }
    std::filesystem::path Socket() const { return fixture.dir / "run/control"; }
    // The state request, with a time-out far beyond what it ever needs: it must not hang.
    std::string State() {
        return platform::SendControlRequest(Socket(), "27991", std::chrono::seconds(10));
    }
    // A front-end that attached properly and reads what it is sent.
    std::unique_ptr<RawFrontEnd> Attached() {
        auto peer = std::make_unique<RawFrontEnd>(Socket());
        EXPECT_TRUE(peer->Hello());
        EXPECT_TRUE(peer->NextOfType("snapshot", 10s)) << "a newcomer is welcomed";
        return peer;
    }
    // Many "Применить" with an empty gateway, each of which would raise a box.
    static std::string ApplyClicks(int count) {
        std::string bytes;
        for (int i = 1; i <= count; ++i)
            bytes += RawFrontEnd::Command(i, "ButtonApplyClick", kEmptyGateway);
        return bytes;
    }
    // Counts the boxes among what arrives within `span`.
    static int BoxesWithin(RawFrontEnd& peer, std::chrono::milliseconds span) {
        int boxes = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            auto message = peer.Next(100ms);
            if (message && (*message)["type"] == "box") ++boxes;
        }
        return boxes;
    }

    ServiceFixture fixture;
    ProgramRun* service = nullptr;
};

TEST_F(ServicePeersTest, UnansweredBoxesNeverNestAndNobodyElseWaitsForThem) {
    auto asker = Attached();
    ASSERT_TRUE(asker->Write(ApplyClicks(50)));  // fewer than it may have held
    EXPECT_EQ(BoxesWithin(*asker, 1500ms), 1) << "one question at a time";

    EXPECT_EQ(State().rfind("27992 ", 0), 0u);
    auto other = Attached();
    ASSERT_TRUE(
        other->Write(RawFrontEnd::Command(1, "TrayMenuItemClick", {{"argument", "WhiteListOn"}}) +
                     RawFrontEnd::Command(2, "ButtonApplyClick", kEmptyGateway)));
    const auto plain = other->NextOfType("reply", 10s);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->contains("error")) << plain->dump();
    const auto refused = other->NextOfType("reply", 10s);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], remote::kQuestionOpenError);

    // The asker goes away: its question and its 49 held commands go with it.
    asker->Close();
    EXPECT_EQ(State().rfind("27992 ", 0), 0u);
    EXPECT_EQ(BoxesWithin(*other, 500ms), 0) << "nobody else is asked";
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(10s), 0) << service->Err();
}

TEST_F(ServicePeersTest, AStopRequestEndsTheServiceWhileAQuestionWaits) {
    auto asker = Attached();
    ASSERT_TRUE(asker->Write(ApplyClicks(8)));
    ASSERT_TRUE(asker->NextOfType("box", 10s));
    const auto start = std::chrono::steady_clock::now();
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(10s), 0) << service->Err();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_NE(service->Err().find("stopped by signal 15"), std::string::npos) << service->Err();
    EXPECT_TRUE(asker->EndsWithin(2s));
}

TEST_F(ServicePeersTest, AFloodThatIsNeverReadIsDroppedAndOthersAreServedMeanwhile) {
    auto flood = std::make_unique<RawFrontEnd>(Socket());
    std::string bytes =
        remote::EncodeFrame({{"type", "hello"}, {"version", remote::kProtocolVersion}});
    for (int i = 1; i <= 10000; ++i) bytes += RawFrontEnd::Command(i, "None");
    std::thread writer([&] { flood->Write(bytes); });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(State().rfind("27992 ", 0), 0u);
    auto other = Attached();
    ASSERT_TRUE(other->Write(RawFrontEnd::Command(1, "None")));
    const auto reply = other->NextOfType("reply", 10s);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->contains("error"));
    writer.join();
    EXPECT_TRUE(flood->EndsWithin(10s)) << "a peer over its queue bound is dropped";
    EXPECT_EQ(State().rfind("27992 ", 0), 0u);
}

}  // namespace
}  // namespace korvane::test
