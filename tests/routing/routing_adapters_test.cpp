/*
 * Checks TAdapterList, TWin2KBlackRouteList, FillAdapterCombos and WriteInterfaceMetrics against a
 * SimIpHelper loaded from adapter lines, plus a registry kept in a temporary directory. Each
 * simulator line gives an adapter's index, name, address, mask, optional gateway and description.
 * The list copies these into items that stay valid after a later Refresh replaces them. Local
 * networks come from the addressed adapters, and the combos are filled from the list's items. The
 * metric tests write through a RegistryBatch that reaches the registry only when applied.
 */
#include <gtest/gtest.h>

#include "platform/iphelper_sim.h"
#include "platform/registry.h"
#include "routing/adapters.h"
#include "settings/controls.h"
#include "support/temp_dir.h"

namespace korvane::routing {
namespace {

using platform::SimIpHelper;
using platform::SimOperation;

// eth0 has a /28 address and a gateway; the second adapter has a braced name, no address and no
// gateway. A description runs to the end of its line, so it may hold spaces.
constexpr char kTwoAdapters[] =
    "adapter 2 eth0 192.168.1.77 255.255.255.240 gateway 192.168.1.65 description Exchange NIC\n"
    "adapter 3 {B1D2-guid} 0.0.0.0 0.0.0.0 description Virtual adapter\n";

TEST(RoutingAdapters, RefreshCopiesEveryRecordInPlatformOrder) {
    SimIpHelper sim(kTwoAdapters);
    TAdapterList list(sim);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].Index, 2u);
    EXPECT_EQ(list[0].AdapterName, "eth0");
    EXPECT_EQ(list[0].Description, "Exchange NIC");
    EXPECT_EQ(list[0].IpAddress, "192.168.1.77");
    EXPECT_EQ(list[0].IpMask, "255.255.255.240");
    EXPECT_EQ(list[0].Gateway, "192.168.1.65");
    EXPECT_EQ(list[0].VirtualGateway, "192.168.1.254");
    // No address: listed with 0.0.0.0 and a virtual gateway 0.0.0.254, no gateway.
    EXPECT_EQ(list[1].IpAddress, "0.0.0.0");
    EXPECT_EQ(list[1].VirtualGateway, "0.0.0.254");
    EXPECT_EQ(list[1].Gateway, "");
}

TEST(RoutingAdapters, OnlyLoopbackGivesAnEmptyListWithoutAskingForAdapters) {
    SimIpHelper sim(kTwoAdapters);
    // With only one interface counted, the list stays empty and GetAdaptersInfo is never called,
    // as the call count of zero shows.
    sim.SetInterfaceCount(1);
    TAdapterList list(sim);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.FindByName("eth0"), nullptr);
    EXPECT_EQ(sim.Calls(SimOperation::GetAdaptersInfo), 0);
}

TEST(RoutingAdapters, FindByNameIsExactAndCaseSensitive) {
    SimIpHelper sim(kTwoAdapters);
    TAdapterList list(sim);
    ASSERT_NE(list.FindByName("{B1D2-guid}"), nullptr);
    EXPECT_EQ(list.FindByName("{B1D2-guid}")->Index, 3u);
    EXPECT_EQ(list.FindByName("{b1d2-GUID}"), nullptr);
    EXPECT_EQ(list.FindByName("eth"), nullptr);
}

TEST(RoutingAdapters, ItemsOutliveTheListThatMadeThem) {
    SimIpHelper sim(kTwoAdapters);
    TAdapterList list(sim);
    // kept shares the item of the first snapshot, so changing the simulator and refreshing does
    // not alter what it reads.
    AdapterRef kept = list.FindByName("eth0");
    sim.Adapters()[0].IpAddress = "192.168.1.78";
    list.Refresh(sim);
    EXPECT_EQ(kept->IpAddress, "192.168.1.77");  // the old snapshot
    EXPECT_EQ(list.FindByName("eth0")->IpAddress, "192.168.1.78");
    // IndexOf compares the item itself, not its name: the refreshed list holds its own eth0 item,
    // so the kept one gives -1.
    EXPECT_EQ(list.IndexOf(kept), -1);
}

TEST(RoutingAdapters, EnumerationFailuresRaiseWithTheirTexts) {
    struct Case {
        SimOperation operation;
        std::uint32_t status;
        std::string message;
    };
    // Each failing status is paired with the exact text the exception must carry. For status 5 the
    // system text is followed by a hint about root rights or CAP_NET_ADMIN.
    const Case cases[] = {
        {SimOperation::GetNumberOfInterfaces, 87,
         "Function GetNumberOfInterfaces. Invalid parameter"},
        {SimOperation::GetAdaptersInfo, 50,
         "Function GetAdaptersInfo is not supported by the operating system."},
        {SimOperation::GetAdaptersInfo, 232,
         "Function GetAdaptersInfo. No adapter information exists for the local computer."},
        {SimOperation::GetAdaptersInfo, 5,
         "System Error.  Code: 5.\nAccess is denied. Changing the routing table needs root "
         "rights or the CAP_NET_ADMIN capability."},
    };
    for (const Case& c : cases) {
        SimIpHelper sim(kTwoAdapters);
        sim.FailNext(c.operation, c.status);
        // The list is built empty and refreshed inside the try, so it outlives the throw and can
        // be checked to hold nothing after a failed Refresh.
        TAdapterList list;
        try {
            list.Refresh(sim);
            ADD_FAILURE() << "no error for status " << c.status;
        } catch (const EIpHlpError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(list.Count(), 0u);
    }
}

TEST(RoutingAdapters, NoAdaptersBesideLoopbackIsReportedAsNoData) {
    SimIpHelper sim;
    // Two interfaces are counted but the simulator has no adapter records. Unlike the
    // loopback-only case, Refresh asks for adapters, finds none and throws.
    sim.SetInterfaceCount(2);  // an interface the platform does not report as an adapter
    EXPECT_THROW(TAdapterList{sim}, EIpHlpError);
}

TEST(RoutingLocalNetworks, EveryAddressedAdapterContributesItsNetwork) {
    SimIpHelper sim(kTwoAdapters);
    // Load adds wlan0 beside the two adapters already loaded. The unaddressed one contributes no
    // network, so two networks remain.
    sim.Load("adapter 4 wlan0 10.5.0.7 255.255.0.0\n");
    TWin2KBlackRouteList networks(sim);
    ASSERT_EQ(networks.Items().size(), 2u);
    EXPECT_EQ(networks.Items()[0].Network, "192.168.1.64");
    EXPECT_EQ(networks.Items()[0].Mask, "255.255.255.240");
    EXPECT_TRUE(networks.Contains("192.168.1.64", "255.255.255.240"));
    EXPECT_TRUE(networks.Contains("10.5.0.0", "255.255.0.0"));
    // Both texts must match exactly.
    EXPECT_FALSE(networks.Contains("192.168.1.64", "255.255.255.0"));
    EXPECT_FALSE(networks.Contains("192.168.1.77", "255.255.255.240"));
    EXPECT_FALSE(networks.Contains("0.0.0.0", "0.0.0.0"));
}

TEST(RoutingAdapterCombos, ItemsAndSelectionsFollowTheAdapterItems) {
    SimIpHelper sim(
        "adapter 2 eth0 192.168.1.5 255.255.255.0 description LAN\n"
        "adapter 3 tap0 10.1.1.1 255.255.255.0 description Virtual\n");
    TAdapterList list(sim);
    settings::Controls controls;
    FillAdapterCombos(controls, list, list.FindByName("eth0"), list.FindByName("tap0"));
    // Each item reads "address; description" in list order, and both combos get the same items.
    const std::vector<std::string> items = {"192.168.1.5; LAN", "10.1.1.1; Virtual"};
    EXPECT_EQ(controls.comboAdapters.items, items);
    EXPECT_EQ(controls.comboLoopbackAdapter.items, items);
    EXPECT_EQ(controls.comboAdapters.itemIndex, 0);
    EXPECT_EQ(controls.comboLoopbackAdapter.itemIndex, 1);
    EXPECT_EQ(controls.comboLoopbackAdapter.text, "10.1.1.1; Virtual");

    // An exchange adapter from an older list, and no second adapter: nothing selected.
    AdapterRef old = list.FindByName("eth0");
    list.Refresh(sim);
    // old comes from the list before Refresh, so it matches no current item and gives -1, although
    // eth0 is still listed. The null second adapter also gives -1. The item texts are rebuilt
    // unchanged.
    FillAdapterCombos(controls, list, old, nullptr);
    EXPECT_EQ(controls.comboAdapters.itemIndex, -1);
    EXPECT_EQ(controls.comboLoopbackAdapter.itemIndex, -1);
    EXPECT_EQ(controls.comboAdapters.items, items);
}

class RoutingInterfaceMetrics : public ::testing::Test {
  protected:
    // Only eth0 and tap0 get a parameters key; wlan0 is left without one for the missing-key case.
    RoutingInterfaceMetrics() : registry(dir.path()) {
        registry.CreateKey(platform::Hive::LocalMachine, InterfaceParametersKey("eth0"));
        registry.CreateKey(platform::Hive::LocalMachine, InterfaceParametersKey("tap0"));
        // The simulator lives only in the constructor. The list's items are copies, so they stay
        // usable after it is gone.
        SimIpHelper sim(
            "adapter 2 eth0 192.168.1.5 255.255.255.0\n"
            "adapter 3 tap0 10.1.1.1 255.255.255.0\n"
            "adapter 4 wlan0 10.2.1.1 255.255.255.0\n");
        list.Refresh(sim);
        // One selected loopback item, so the loopback combo is not empty.
        controls.comboLoopbackAdapter.items = {"10.1.1.1; tap0"};
        controls.comboLoopbackAdapter.itemIndex = 0;
    }
    std::optional<std::uint32_t> Metric(const std::string& adapter) {
        return registry.ReadDword(platform::Hive::LocalMachine, InterfaceParametersKey(adapter),
                                  "InterfaceMetric");
    }
    // The metrics as a settings save writes them: into its batch, applied once.
    void SaveMetrics(const AdapterRef& exchange, const AdapterRef& second) {
        platform::RegistryBatch batch;
        WriteInterfaceMetrics(registry, controls, exchange, second, batch);
        registry.Apply(platform::Hive::LocalMachine, batch);
    }
    test::TempDir dir;
    platform::Registry registry;
    TAdapterList list;
    settings::Controls controls;
};

TEST_F(RoutingInterfaceMetrics, ByBlockingMethodAndVpn) {
    struct Case {
        int method;
        bool vpn;
        std::optional<std::uint32_t> second, exchange;
    };
    // Method 0 writes neither metric. Method 1 with VPN writes 2 for the second adapter and 3 for
    // the exchange one. Methods 2 and 3 without VPN write 1 and 3.
    const Case cases[] = {
        {0, true, std::nullopt, std::nullopt},
        {1, true, 2u, 3u},
        {2, false, 1u, 3u},
        {3, false, 1u, 3u},
    };
    for (const Case& c : cases) {
        // Both values are deleted before each case, so a metric left by an earlier case cannot
        // pass for one written now. This matters most for method 0, which expects none.
        registry.DeleteValue(platform::Hive::LocalMachine, InterfaceParametersKey("eth0"),
                             "InterfaceMetric");
        registry.DeleteValue(platform::Hive::LocalMachine, InterfaceParametersKey("tap0"),
                             "InterfaceMetric");
        controls.comboBlockByLoopback.itemIndex = c.method;
        controls.checkUseVPN = c.vpn;
        SaveMetrics(list.FindByName("eth0"), list.FindByName("tap0"));
        EXPECT_EQ(Metric("tap0"), c.second) << "method " << c.method;
        EXPECT_EQ(Metric("eth0"), c.exchange) << "method " << c.method;
    }
}

TEST_F(RoutingInterfaceMetrics, MissingKeysAndAnEmptyComboWriteNothing) {
    controls.comboBlockByLoopback.itemIndex = 1;
    // The exchange adapter is wlan0, which has no key: no metric is written for it and no key is
    // created. tap0 still gets 1 with the fixture's controls.
    SaveMetrics(list.FindByName("wlan0"), list.FindByName("tap0"));
    EXPECT_FALSE(registry.KeyExists(platform::Hive::LocalMachine, InterfaceParametersKey("wlan0")));
    EXPECT_EQ(Metric("tap0"), 1u);

    registry.DeleteValue(platform::Hive::LocalMachine, InterfaceParametersKey("tap0"),
                         "InterfaceMetric");
    controls.comboLoopbackAdapter = {};
    // With the loopback combo reset to empty, neither adapter gets a metric, although both keys
    // exist.
    SaveMetrics(list.FindByName("eth0"), list.FindByName("tap0"));
    EXPECT_EQ(Metric("tap0"), std::nullopt);
    EXPECT_EQ(Metric("eth0"), std::nullopt);
}

}  // namespace
}  // namespace korvane::routing
