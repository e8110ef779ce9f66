// The netlink backend against the kernel, inside a private network namespace with veth pairs,
// checked against what `ip -4 route` reports.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <sstream>

#include "net/ipv4.h"
#include "platform/iphelper_netlink.h"
#include "platform/registry.h"
#include "routing/route_operations.h"
#include "support/netns.h"
#include "support/temp_dir.h"

namespace korvane::routing {
namespace {

using platform::MIB_IPFORWARDROW;
using platform::NetlinkIpHelper;

// Returns the command's output either way. A nonzero exit is recorded as a non-fatal failure
// carrying the command and its output.
std::string Shell(const std::string& command) {
    std::string output;
    const int status = test::RunCommand(command, &output);
    EXPECT_EQ(status, 0) << command << ": " << output;
    return output;
}

std::string InterfaceName(std::uint32_t index) {
    char name[IF_NAMESIZE] = {};
    // Index 0, or an index with no interface, gives "-". IpTable writes the same placeholder when
    // a line has no dev, so such rows compare equal.
    return index && if_indextoname(index, name) ? name : "-";
}

// One text per row: "10.1.0.0/16 via 10.77.0.1 dev kv0 metric 1" (via 0.0.0.0 when direct).
std::string RowText(const std::string& destination, const std::string& via,
                    const std::string& device, const std::string& metric) {
    return destination + " via " + via + " dev " + device + " metric " + metric;
}

std::vector<std::string> OurTable(platform::IpHelper& helper) {
    std::uint32_t size = 0;
    // The first call passes no buffer to learn the needed row count. It must fail with
    // kErrorInsufficientBuffer and set size.
    EXPECT_EQ(helper.GetIpForwardTable(nullptr, &size, true), platform::kErrorInsufficientBuffer);
    // Eight spare rows leave room for rows that appear between the two calls. size then carries
    // the buffer's row count in and the filled count out, which resize keeps.
    std::vector<MIB_IPFORWARDROW> rows(size + 8);
    size = static_cast<std::uint32_t>(rows.size());
    EXPECT_EQ(helper.GetIpForwardTable(rows.data(), &size, true), 0u);
    rows.resize(size);
    // The third argument asks for sorted rows, and the order checked is ForwardRowLess.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), platform::ForwardRowLess));
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(RowText(net::AddressToText(row.dwForwardDest) + "/" +
                                    std::to_string(std::popcount(row.dwForwardMask)),
                                net::AddressToText(row.dwForwardNextHop),
                                InterfaceName(row.dwForwardIfIndex),
                                std::to_string(row.dwForwardMetric1)));
    // Sorted as text, so comparing with IpTable ignores row order.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The main table as `ip -4 -o route` prints it, one text per next hop.
std::vector<std::string> IpTable() {
    // A first word found in this list is a route type, and it is skipped to reach the destination.
    static const std::vector<std::string> kTypes = {"unicast",  "blackhole", "unreachable",
                                                    "prohibit", "throw",     "multicast"};
    std::istringstream lines(Shell("ip -4 -o route show table main"));
    std::vector<std::string> texts;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            if (word != "\\") w.push_back(word);
        if (w.empty()) continue;
        std::size_t i = 0;
        if (std::find(kTypes.begin(), kTypes.end(), w[0]) != kTypes.end()) ++i;
        std::string destination = w[i] == "default" ? "0.0.0.0/0" : w[i];
        if (destination.find('/') == std::string::npos) destination += "/32";
        std::string metric = "0", via = "0.0.0.0", dev = "-";
        std::vector<std::pair<std::string, std::string>> hops;
        // Keyword and value pairs are read from the word after the destination, and a word last on
        // the line is never read as a key. The metric defaults to "0" and applies to every hop of
        // the line.
        for (++i; i + 1 < w.size(); ++i) {
            if (w[i] == "metric") metric = w[i + 1];
            if (w[i] == "via") via = w[i + 1];
            if (w[i] == "dev") dev = w[i + 1];
            if (w[i] == "nexthop" && dev != "-") {
                hops.emplace_back(via, dev);
                via = "0.0.0.0";
                dev = "-";
            }
        }
        hops.emplace_back(via, dev);
        for (const auto& [hopVia, hopDev] : hops)
            texts.push_back(RowText(destination, hopVia, hopDev, metric));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::string Trim(std::string text) {
    // Strips trailing spaces and newlines. If nothing else remains, find_last_not_of gives npos,
    // and npos + 1 wraps to 0, so all is erased and empty ip output compares equal to "".
    text.erase(text.find_last_not_of(" \n") + 1);
    return text;
}

// kv0 (10.77.0.2/24, default route via 10.77.0.1) is the exchange side; kv2 (10.88.0.2/24)
// a second adapter; kv1 and kv3 are their peers without addresses.
class RoutingNetlink : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVANE_REQUIRE_PRIVATE_NETNS();  // before anything touches a routing table
        // Two veth pairs: kv0 with peer kv1, and kv2 with peer kv3.
        Shell("ip link add kv0 type veth peer name kv1 && ip link add kv2 type veth peer name kv3");
        Shell("ip addr add 10.77.0.2/24 dev kv0 && ip addr add 10.88.0.2/24 dev kv2");
        // The links come up before the default route is added, so kv0's connected /24 already
        // reaches 10.77.0.1.
        Shell("for l in kv0 kv1 kv2 kv3; do ip link set $l up; done");
        Shell("ip route add default via 10.77.0.1 dev kv0");
        kv0 = if_nametoindex("kv0");
        kv2 = if_nametoindex("kv2");
        helper = std::make_unique<NetlinkIpHelper>();
    }
    void TearDown() override {
        // Deleting one end of a veth pair removes its peer too, so two deletions clear all four
        // links. Outside a private namespace nothing is touched.
        if (test::InPrivateNetworkNamespace()) test::RunCommand("ip link del kv0; ip link del kv2");
    }
    MIB_IPFORWARDROW Row(const std::string& destination, const std::string& mask,
                         const std::string& gateway, std::uint32_t index, std::uint32_t metric) {
        // Every row is typed direct and carries kProtoNtAutostatic, whether or not it has a
        // gateway.
        MIB_IPFORWARDROW row;
        row.dwForwardDest = net::TextToAddress(destination);
        row.dwForwardMask = net::TextToAddress(mask);
        row.dwForwardNextHop = net::TextToAddress(gateway);
        row.dwForwardIfIndex = index;
        row.dwForwardType = platform::kRouteTypeDirect;
        row.dwForwardProto = platform::kProtoNtAutostatic;
        row.dwForwardMetric1 = metric;
        return row;
    }

    // Kernel indices of kv0 and kv2, read after the links exist.
    std::uint32_t kv0 = 0, kv2 = 0;
    std::unique_ptr<NetlinkIpHelper> helper;
};

TEST_F(RoutingNetlink, AdapterListAndLocalNetworks) {
    Shell("ip addr add 10.77.0.3/24 dev kv0");  // a secondary address does not replace the first
    Shell("ip link set kv2 alias 'Foreign uplink'");
    std::uint32_t count = 0;
    ASSERT_EQ(helper->GetNumberOfInterfaces(&count), 0u);
    EXPECT_EQ(count, 5u);  // lo and the four veth ends

    // The adapter list leaves out lo, keeping the four veth ends.
    TAdapterList adapters(*helper);
    ASSERT_EQ(adapters.Count(), 4u);
    EXPECT_EQ(adapters.FindByName("lo"), nullptr);
    AdapterRef exchange = adapters.FindByName("kv0");
    ASSERT_NE(exchange, nullptr);
    EXPECT_EQ(exchange->Index, kv0);
    // kv0's first address is kept, not the secondary 10.77.0.3. The gateway comes from the default
    // route through kv0, and the virtual gateway ends in 254.
    EXPECT_EQ(exchange->IpAddress, "10.77.0.2");
    EXPECT_EQ(exchange->IpMask, "255.255.255.0");
    EXPECT_EQ(exchange->Gateway, "10.77.0.1");
    EXPECT_EQ(exchange->VirtualGateway, "10.77.0.254");
    // Without an alias the description is the name plus the link kind; with an alias, as on kv2,
    // it is the alias.
    EXPECT_EQ(exchange->Description, "kv0 (veth)");
    AdapterRef second = adapters.FindByName("kv2");
    EXPECT_EQ(second->Gateway, "");
    EXPECT_EQ(second->Description, "Foreign uplink");
    // kv1 has no address and is listed with 0.0.0.0.
    EXPECT_EQ(adapters.FindByName("kv1")->IpAddress, "0.0.0.0");
    EXPECT_TRUE(std::is_sorted(adapters.Items().begin(), adapters.Items().end(),
                               [](const auto& a, const auto& b) { return a->Index < b->Index; }));

    TWin2KBlackRouteList local(*helper);
    ASSERT_EQ(local.Items().size(), 2u);
    EXPECT_TRUE(local.Contains("10.77.0.0", "255.255.255.0"));
    EXPECT_TRUE(local.Contains("10.88.0.0", "255.255.255.0"));
}

TEST_F(RoutingNetlink, DumpHasEveryRowThatIpShowsInOrder) {
    Shell("ip route append default via 10.77.0.9 dev kv0");  // same prefix and metric, other hop
    Shell("ip route add 10.1.0.0/16 via 10.77.0.1 metric 5");
    Shell("ip route add blackhole 192.0.2.0/24");
    Shell("ip route add 10.2.0.0/16 nexthop via 10.77.0.1 nexthop via 10.88.0.1");
    Shell("ip route add 10.3.0.0/16 via 10.77.0.1 table 100");  // not the main table
    const auto ours = OurTable(*helper);
    // Both tables build the same sorted texts. Equality means every main-table row ip shows is
    // read with its gateway, device and metric, and nothing comes from table 100.
    EXPECT_EQ(ours, IpTable());
    EXPECT_EQ(std::count(ours.begin(), ours.end(), RowText("0.0.0.0/0", "10.77.0.9", "kv0", "0")),
              1);
    EXPECT_EQ(std::count(ours.begin(), ours.end(), RowText("10.2.0.0/16", "10.88.0.1", "kv2", "0")),
              1);
    EXPECT_EQ(ours.size(), 8u);

    // Every row as read can be deleted again (blackhole and multipath ones too; deleting the
    // first next hop of a multipath route takes the whole route).
    std::uint32_t size = 64;
    // Read again into a fixed buffer of 64 rows, enough for the eight.
    std::vector<MIB_IPFORWARDROW> rows(size);
    ASSERT_EQ(helper->GetIpForwardTable(rows.data(), &size, false), 0u);
    rows.resize(size);
    // Rows with kProtoLocal are left alone. Afterwards the two connected /24s are all that
    // remains.
    for (const auto& row : rows)
        if (row.dwForwardProto != platform::kProtoLocal) helper->DeleteIpForwardEntry(row);
    EXPECT_EQ(IpTable(),
              (std::vector<std::string>{RowText("10.77.0.0/24", "0.0.0.0", "kv0", "0"),
                                        RowText("10.88.0.0/24", "0.0.0.0", "kv2", "0")}));
}

// The rows of one destination, read without the whole table, are those the whole table holds
// for it, in its order: default routes of every kind, and a destination among many others.
TEST_F(RoutingNetlink, RowsOfOneDestinationAreThoseOfTheWholeTable) {
    Shell("ip route append default via 10.77.0.9 dev kv0");
    Shell("ip route add default via 10.88.0.1 dev kv2 metric 7");
    Shell("ip route add 0.0.0.0/1 via 10.77.0.1");  // the same destination, another mask
    Shell("ip route add 10.2.0.0/16 nexthop via 10.77.0.1 nexthop via 10.88.0.1");
    Shell("ip route add 10.3.0.0/16 via 10.77.0.1 table 100");  // not the main table
    std::string batch;
    for (int i = 0; i < 3000; ++i)
        batch += "route add 10." + std::to_string(4 + i / 256) + "." + std::to_string(i % 256) +
                 ".0/24 via 10.77.0.1\n";
    test::TempDir dir;
    dir.Write("add.batch", batch);
    Shell("ip -batch " + (dir / "add.batch").string());
    // The same destination as the multipath /16, with another mask and metric.
    Shell("ip route add 10.2.0.0/24 via 10.77.0.1 metric 3");

    std::vector<MIB_IPFORWARDROW> all;
    std::uint32_t size = 0;
    // The whole main table is the reference: each single-destination read must equal its rows for
    // that destination, in the same order.
    ASSERT_EQ(helper->ReadIpForwardTable(all, false, size), 0u);
    ASSERT_GT(all.size(), 3000u);
    for (const char* destination : {"0.0.0.0", "10.2.0.0", "10.15.187.0", "10.3.0.0", "1.1.1.1"}) {
        SCOPED_TRACE(destination);
        const std::uint32_t value = net::TextToAddress(destination);
        std::vector<MIB_IPFORWARDROW> expected;
        for (const auto& row : all)
            if (row.dwForwardDest == value) expected.push_back(row);
        std::vector<MIB_IPFORWARDROW> rows;
        ASSERT_EQ(helper->ReadIpForwardRowsTo(value, rows, size), 0u);
        EXPECT_EQ(rows, expected);
        // size comes back as the number of rows read.
        EXPECT_EQ(size, rows.size());
    }
    std::vector<MIB_IPFORWARDROW> defaults;
    ASSERT_EQ(helper->ReadIpForwardRowsTo(0, defaults, size), 0u);
    EXPECT_EQ(defaults.size(), 4u);  // two through kv0, one through kv2, and 0.0.0.0/1
}

TEST_F(RoutingNetlink, CreateExistsReplaceDelete) {
    const MIB_IPFORWARDROW row = Row("10.1.0.0", "255.255.0.0", "10.77.0.1", kv0, 1);
    ASSERT_EQ(helper->CreateIpForwardEntry(row), 0u);
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.1.0.0/16")),
              "10.1.0.0/16 via 10.77.0.1 dev kv0 proto 222 metric 1");
    // The same prefix, gateway and metric again is refused with kErrorAlreadyExists.
    EXPECT_EQ(helper->CreateIpForwardEntry(row), platform::kErrorAlreadyExists);

    // Another next hop for the same prefix and metric is a row of its own.
    const MIB_IPFORWARDROW other = Row("10.1.0.0", "255.255.0.0", "10.77.0.9", kv0, 1);
    ASSERT_EQ(helper->CreateIpForwardEntry(other), 0u);
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.1.0.0/16")),
              "10.1.0.0/16 via 10.77.0.1 dev kv0 proto 222 metric 1 \n"
              "10.1.0.0/16 via 10.77.0.9 dev kv0 proto 222 metric 1");

    MIB_IPFORWARDROW changed = row;
    changed.dwForwardMetric1 = 7;
    ASSERT_EQ(helper->SetIpForwardEntry(changed), 0u);
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.1.0.0/16 via 10.77.0.1")),
              "10.1.0.0/16 dev kv0 proto 222 metric 7");
    // Set creates nothing for a row not in the table; it reports kErrorNotFound.
    EXPECT_EQ(helper->SetIpForwardEntry(Row("10.4.0.0", "255.255.0.0", "10.77.0.1", kv0, 1)),
              platform::kErrorNotFound);

    // The row now carries metric 7 and must be given with it. Only that hop is removed, and a
    // second delete finds nothing.
    ASSERT_EQ(helper->DeleteIpForwardEntry(changed), 0u);
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.1.0.0/16")),
              "10.1.0.0/16 via 10.77.0.9 dev kv0 proto 222 metric 1");
    EXPECT_EQ(helper->DeleteIpForwardEntry(changed), platform::kErrorNotFound);

    // Shapes the kernel refuses.
    EXPECT_EQ(helper->CreateIpForwardEntry(Row("10.1.2.0", "255.0.0.0", "10.77.0.1", kv0, 1)),
              platform::kErrorInvalidParameter);
    EXPECT_EQ(helper->CreateIpForwardEntry(Row("10.1.0.0", "255.0.255.0", "10.77.0.1", kv0, 1)),
              platform::kErrorInvalidParameter);
    EXPECT_NE(helper->CreateIpForwardEntry(Row("10.5.0.0", "255.255.0.0", "192.0.2.1", kv0, 1)),
              0u);
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.5.0.0/16")), "");
}

TEST_F(RoutingNetlink, BatchesGiveEachRowItsOwnStatusInOrder) {
    // More rows than one window of requests, with every outcome among them.
    std::vector<MIB_IPFORWARDROW> rows;
    for (int i = 0; i < 700; ++i)
        rows.push_back(Row("10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           "255.255.255.255", "10.77.0.1", kv0, 1));
    // rows[300] exists beforehand, so the batch must report kErrorAlreadyExists for it.
    ASSERT_EQ(helper->CreateIpForwardEntry(rows[300]), 0u);
    ASSERT_EQ(helper->CreateIpForwardEntry(Row("10.9.2.7", "255.255.255.255", "10.77.0.9", kv0, 1)),
              0u);
    rows[100] = Row("10.9.0.100", "255.0.0.0", "10.77.0.1", kv0, 1);        // outside its mask
    rows[400] = Row("10.9.1.144", "255.255.255.255", "192.0.2.1", kv0, 1);  // unreachable

    const std::vector<std::uint32_t> created = helper->CreateIpForwardEntries(rows);
    ASSERT_EQ(created.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 100)
            EXPECT_EQ(created[i], platform::kErrorInvalidParameter);
        else if (i == 300)
            EXPECT_EQ(created[i], platform::kErrorAlreadyExists);
        else if (i == 400)
            EXPECT_NE(created[i], 0u);
        else
            EXPECT_EQ(created[i], 0u);  // 10.9.2.7 too: beside the row through 10.77.0.9
    }
    EXPECT_EQ(std::stoi(Shell("ip -4 route show proto 222 | wc -l")), 699);

    // Replacing: one with a new metric, one unchanged, one that does not exist.
    MIB_IPFORWARDROW metric7 = rows[5];
    metric7.dwForwardMetric1 = 7;
    const std::vector<MIB_IPFORWARDROW> replacements = {
        metric7, rows[6], Row("10.8.0.1", "255.255.255.255", "10.77.0.1", kv0, 1)};
    EXPECT_EQ(helper->SetIpForwardEntries(replacements),
              (std::vector<std::uint32_t>{0, 0, platform::kErrorNotFound}));
    // ip prints a /32 destination without its prefix length.
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.9.0.5")),
              "10.9.0.5 via 10.77.0.1 dev kv0 proto 222 metric 7");

    // metric7 must carry the new metric to match. rows[0] appears twice: the first deletion
    // removes it, so the second, later in the batch, finds it gone.
    const std::vector<MIB_IPFORWARDROW> doomed = {metric7, rows[0], rows[0]};
    EXPECT_EQ(helper->DeleteIpForwardEntries(doomed),
              (std::vector<std::uint32_t>{0, 0, platform::kErrorNotFound}));
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.9.0.0")), "");
}

TEST_F(RoutingNetlink, LargeBatchesKeepTheOrderOfRowsThatMeet) {
    // Large deletions go out in another order than given; rows of one destination still meet
    // in the kernel in the order given. Additions go as given: a gateway made reachable by a
    // row of the batch is reachable for the rows after it.
    std::vector<MIB_IPFORWARDROW> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(Row("10.12." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           "255.255.255.255", "10.77.0.1", kv0, 1));
    // rows[250] duplicates rows[10], so only the later copy fails each time. On creation it
    // already exists; on deletion it is already gone, although large deletions are not sent in the
    // given order.
    rows[250] = rows[10];
    // All statuses zero except the one at position at.
    const auto only = [](std::size_t size, std::size_t at, std::uint32_t status) {
        std::vector<std::uint32_t> statuses(size, 0u);
        statuses[at] = status;
        return statuses;
    };
    EXPECT_EQ(helper->CreateIpForwardEntries(rows),
              only(rows.size(), 250, platform::kErrorAlreadyExists));
    EXPECT_EQ(helper->DeleteIpForwardEntries(rows),
              only(rows.size(), 250, platform::kErrorNotFound));
    EXPECT_EQ(Trim(Shell("ip -4 route show proto 222")), "");

    // A host route on kv2 (no gateway), then routes through that host.
    std::vector<MIB_IPFORWARDROW> through{Row("10.66.0.255", "255.255.255.255", "0.0.0.0", kv2, 1)};
    for (int i = 0; i < 100; ++i)
        through.push_back(
            Row("10.13.0." + std::to_string(i), "255.255.255.255", "10.66.0.255", kv2, 1));
    EXPECT_EQ(helper->CreateIpForwardEntries(through),
              std::vector<std::uint32_t>(through.size(), 0u));
    // 101: the host route and the hundred routes through it.
    EXPECT_EQ(std::stoi(Shell("ip -4 route show proto 222 | wc -l")), 101);
}

TEST_F(RoutingNetlink, OnlyOthersPutRowsAtRisk) {
    // Notifications are watched before the changes they are to report.
    ASSERT_TRUE(helper->WatchChanges());
    const MIB_IPFORWARDROW row = Row("10.3.0.0", "255.255.0.0", "10.77.0.1", kv0, 1);
    ASSERT_EQ(helper->CreateIpForwardEntry(row), 0u);
    ASSERT_EQ(helper->DeleteIpForwardEntry(row), 0u);
    // The kernel queues its notifications before a change's request returns.
    platform::NetworkChanges changes = helper->TakeChanges();
    // The helper's own create and delete count as a change, but they put no rows at risk and leave
    // nothing unseen.
    EXPECT_TRUE(changes.any);
    EXPECT_FALSE(changes.routesAtRisk);
    EXPECT_FALSE(changes.routesUnseen);

    // The same add and delete done through ip, by another process, mark routes as at risk.
    Shell("ip route add 10.3.0.0/16 via 10.77.0.1 && ip route del 10.3.0.0/16");
    changes = helper->TakeChanges();
    EXPECT_TRUE(changes.routesAtRisk);

    // A large batch goes without notifications: what others did meanwhile is unseen.
    std::vector<MIB_IPFORWARDROW> rows;
    // 300 rows count as a large batch here, as in the test before.
    for (int i = 0; i < 300; ++i)
        rows.push_back(Row("10.14." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           "255.255.255.255", "10.77.0.1", kv0, 1));
    const std::vector<std::uint32_t> done(rows.size(), 0u);
    ASSERT_EQ(helper->CreateIpForwardEntries(rows), done);
    ASSERT_EQ(helper->DeleteIpForwardEntries(rows), done);
    changes = helper->TakeChanges();
    // The large batch sets routesUnseen. No other process changed anything, so routesAtRisk stays
    // clear.
    EXPECT_TRUE(changes.routesUnseen);
    EXPECT_FALSE(changes.routesAtRisk);
}

TEST_F(RoutingNetlink, BestInterfaceFollowsTheKernelsLookup) {
    std::uint32_t index = 0;
    ASSERT_EQ(helper->GetBestInterface(net::TextToAddress("10.88.0.9"), &index), 0u);
    EXPECT_EQ(index, kv2);
    ASSERT_EQ(helper->GetBestInterface(net::TextToAddress("8.8.8.8"), &index), 0u);
    EXPECT_EQ(index, kv0);
    EXPECT_NE(Shell("ip -4 route get 8.8.8.8").find("dev kv0"), std::string::npos);
    Shell("ip route del default");
    index = 0;
    EXPECT_EQ(helper->GetBestInterface(net::TextToAddress("8.8.8.8"), &index),
              platform::kErrorCanNotComplete);
    // The failing lookup leaves index at the 0 set before the call.
    EXPECT_EQ(index, 0u);
}

TEST_F(RoutingNetlink, WithoutRightsTheUserLearnsWhy) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid comes before setuid, because once the user id is given up the process may no
        // longer change its group. A failure of either exits with 2.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // A helper created in the child runs with the lowered ids.
        NetlinkIpHelper unprivileged;
        const std::uint32_t status =
            unprivileged.CreateIpForwardEntry(Row("10.1.0.0", "255.255.0.0", "10.77.0.1", kv0, 1));
        const std::string text = unprivileged.SystemMessage(unprivileged.LastError());
        // _exit ends the child without the test framework's exit handlers. The code is 0 only for
        // kErrorAccessDenied together with a message that names CAP_NET_ADMIN.
        _exit(status == platform::kErrorAccessDenied &&
                      text.find("CAP_NET_ADMIN") != std::string::npos
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop privileges; 1: wrong status or text";
    // The refused route must not have been added.
    EXPECT_EQ(Trim(Shell("ip -4 route show 10.1.0.0/16")), "");
}

TEST_F(RoutingNetlink, RouteOperationsAddAndCleanupKeepExactlyTheProtectedRows) {
    test::TempDir dir;
    platform::Registry registry(dir.path());
    // The persistent route key exists beforehand, so persistent values can be stored under it.
    registry.CreateKey(platform::Hive::LocalMachine, kPersistentRoutesKey);
    PersistentRoutes persistent(registry);
    platform::ScriptedMessages messages;
    settings::Controls controls;
    // With static routes checked, AddRoute also stores each route as a value named
    // destination,mask,gateway,metric.
    controls.checkUseStaticRoutes = true;
    WallState wall;
    wall.Adapters.Refresh(*helper);
    wall.LocalNetworks.Build(wall.Adapters);
    wall.ExchangeAdapter = wall.Adapters.FindByName("kv0");
    wall.ExchangeGateway = "10.77.0.1";
    wall.UseVpn = true;
    wall.VpnServerAddress = "10.9.9.9";
    wall.UntouchedDestinations = {"10.55.0.0"};
    RouteOperations ops(*helper, messages, persistent, wall, controls);

    // An empty metric is stored as 1, as the persistent value's name below shows.
    EXPECT_EQ(ops.AddRoute("10.1.0.0", "255.255.0.0", "10.77.0.1", "", kv0), 0u);
    EXPECT_EQ(ops.AddRoute("10.1.0.0", "255.255.0.0", "10.77.0.1", "", kv0), 0u);  // exists
    // The VPN server's host route, with metric 1 and interface index 0.
    EXPECT_EQ(ops.AddRoute("10.9.9.9", "255.255.255.255", "10.77.0.1", "1", 0), 0u);
    EXPECT_EQ(ops.AddRoute("10.55.0.0", "255.255.0.0", "10.77.0.1", "", kv0), 0u);
    EXPECT_EQ(ops.AddRoute("0.0.0.0", "0.0.0.0", "10.88.0.1", "2", kv2), 0u);
    Shell("ip route add 10.2.0.0/16 via 10.88.0.1");
    Shell("ip route add 224.0.0.0/4 dev kv0");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(registry.ValueExists(platform::Hive::LocalMachine, kPersistentRoutesKey,
                                     "10.1.0.0,255.255.0.0,10.77.0.1,1"));

    EXPECT_TRUE(ops.CleanupRoutes());
    const std::vector<std::string> expected = {
        RowText("0.0.0.0/0", "10.88.0.1", "kv2", "2"),
        RowText("10.55.0.0/16", "10.77.0.1", "kv0", "1"),
        RowText("10.77.0.0/24", "0.0.0.0", "kv0", "0"),
        RowText("10.88.0.0/24", "0.0.0.0", "kv2", "0"),
        RowText("10.9.9.9/32", "10.77.0.1", "kv0", "1"),
        RowText("224.0.0.0/4", "0.0.0.0", "kv0", "0"),
    };
    EXPECT_EQ(IpTable(), expected);
    EXPECT_FALSE(registry.ValueExists(platform::Hive::LocalMachine, kPersistentRoutesKey,
                                      "10.1.0.0,255.255.0.0,10.77.0.1,1"));
    EXPECT_TRUE(registry.ValueExists(platform::Hive::LocalMachine, kPersistentRoutesKey,
                                     "10.55.0.0,255.255.0.0,10.77.0.1,1"));

    ops.DeleteRoutes("0.0.0.0", "");  // the default route through another gateway stays
    EXPECT_EQ(IpTable(), expected);
    wall.ForeignGateway = "10.88.0.1";
    ops.DeleteRoutes("0.0.0.0", "10.88.0.1");
    EXPECT_EQ(Trim(Shell("ip -4 route show default")), "");
    // No message was shown at any point in the sequence.
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace korvane::routing
