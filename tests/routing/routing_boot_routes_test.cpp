// The persistent copies of the hive installed as routes at boot, once: every well-formed copy
// whose gateway is reachable, each other one reported, none stopping the rest.
#include <gtest/gtest.h>

#include "platform/iphelper_sim.h"
#include "platform/registry.h"
#include "routing/boot_routes.h"
#include "routing/persistent_routes.h"
#include "support/temp_dir.h"

namespace korvane::routing {
namespace {

constexpr char kNetwork[] =
    "adapter 2 eth0 10.20.30.41 255.255.255.0 gateway 10.20.30.1 description Exchange\n"
    "adapter 3 wlan0 192.168.7.23 255.255.255.0 description Second\n";

class BootRoutesTest : public ::testing::Test {
  protected:
    void Copy(const std::string& name) {
        registry.WriteString(platform::Hive::LocalMachine, kPersistentRoutesKey, name, "");
    }
    int Install() {
        return InstallPersistentRoutes(
            sim, registry, [this](const std::string& line) { reports.push_back(line); });
    }

    test::TempDir dir;
    platform::Registry registry{dir / "registry"};
    platform::SimIpHelper sim{kNetwork};
    std::vector<std::string> reports;
};

TEST_F(BootRoutesTest, EveryGoodCopyBecomesAStaticRouteAndEveryOtherIsReported) {
    Copy("10.77.0.0,255.255.0.0,10.20.30.1,7");
    Copy("10.78.1.0,255.255.255.0,192.168.7.1,3");
    Copy("10.79.0.0,255.255.0.0,10.99.0.1,1");  // no adapter reaches the gateway
    for (const char* bad :
         {"10.80.0.0,255.255.0.0,10.20.30.1", "10.81.0.0,255.255.0.0,x,1",
          "10.82.0.0,255.255.0.0,10.20.30.1,1,", "10.83.0.0,255.255.0.0,10.20.30.1,-1"})
        Copy(bad);
    const auto before = sim.RouteTexts().size();

    EXPECT_EQ(Install(), 2);
    EXPECT_TRUE(sim.HasRoute("10.77.0.0", "255.255.0.0", "10.20.30.1"));
    EXPECT_TRUE(sim.HasRoute("10.78.1.0", "255.255.255.0", "192.168.7.1"));
    EXPECT_EQ(sim.RouteTexts().size(), before + 2);
    EXPECT_EQ(reports.size(), 5u);
    // Installed again (a second boot without a reboot of the table): nothing fails.
    reports.clear();
    EXPECT_EQ(Install(), 2);
    EXPECT_EQ(reports.size(), 5u);
    EXPECT_EQ(sim.RouteTexts().size(), before + 2);
}

// Each copy meets the table as the copies before it (in name order) left it, and the reports
// keep that order. The /25 through the second adapter takes the exchange gateway with it, so
// the copy through that gateway finds it on an adapter it is not on.
TEST_F(BootRoutesTest, EachCopyMeetsTheTableTheCopiesBeforeItLeft) {
    Copy("10.10.0.0,255.255.0.0,10.20.30.1,1");
    Copy("10.20.30.0,255.255.255.128,192.168.7.1,1");
    Copy("10.60.0.0,255.255.0.0,10.20.30.1,1");
    Copy("10.80.0.0,255.255.0.0,10.20.30.1");
    EXPECT_EQ(Install(), 2);
    EXPECT_TRUE(sim.HasRoute("10.10.0.0", "255.255.0.0", "10.20.30.1"));
    EXPECT_TRUE(sim.HasRoute("10.20.30.0", "255.255.255.128", "192.168.7.1"));
    EXPECT_FALSE(sim.HasRoute("10.60.0.0", "255.255.0.0", "10.20.30.1"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(
        reports[0].rfind("persistent route 10.60.0.0,255.255.0.0,10.20.30.1,1 not installed: ", 0),
        0u)
        << reports[0];
    EXPECT_EQ(reports[1],
              "persistent route \"10.80.0.0,255.255.0.0,10.20.30.1\" skipped: not "
              "destination,mask,gateway,metric");
}

// More copies than one batch, all through one gateway: every one installed.
TEST_F(BootRoutesTest, ManyCopiesAreAllInstalled) {
    platform::RegistryBatch batch;
    for (int i = 0; i < 10000; ++i)
        batch.WriteString(kPersistentRoutesKey,
                          "10." + std::to_string(100 + i / 256) + "." + std::to_string(i % 256) +
                              ".0,255.255.255.0,10.20.30.1,1",
                          "");
    registry.Apply(platform::Hive::LocalMachine, batch);
    const auto before = sim.RouteTexts().size();
    EXPECT_EQ(Install(), 10000);
    EXPECT_EQ(sim.RouteTexts().size(), before + 10000);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(sim.HasRoute("10.139.15.0", "255.255.255.0", "10.20.30.1"));
}

TEST_F(BootRoutesTest, WithoutTheKeyNothingHappens) {
    EXPECT_EQ(Install(), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(BootRoutesTest, OncePerMarker) {
    Copy("10.77.0.0,255.255.0.0,10.20.30.1,7");
    const auto marker = dir / "run/persistent-routes-installed";
    std::filesystem::create_directories(marker.parent_path());
    auto report = [this](const std::string& line) { reports.push_back(line); };
    EXPECT_TRUE(InstallPersistentRoutesOnce(marker, sim, registry, report));
    EXPECT_TRUE(std::filesystem::exists(marker));
    sim.Routes().clear();
    EXPECT_FALSE(InstallPersistentRoutesOnce(marker, sim, registry, report));
    EXPECT_FALSE(sim.HasRoute("10.77.0.0", "255.255.0.0", "10.20.30.1"));
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace korvane::routing
