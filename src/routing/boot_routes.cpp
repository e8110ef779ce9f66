#include "routing/boot_routes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "net/ipv4.h"
#include "platform/atomic_file.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "routing/persistent_routes.h"

namespace korvane::routing {

namespace {

// Routes go to the platform in batches of this many.
constexpr std::size_t kRoutesPerBatch = 4096;

// "destination,mask,gateway,metric" as a static route row (interface still unknown); false for
// a name of another form.
bool ParseName(std::string_view name, platform::MIB_IPFORWARDROW& row) {
    std::string_view parts[4];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = name.find(',', start);
        if (count == 4) return false;
        parts[count++] = name.substr(start, comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != 4) return false;
    for (int i = 0; i < 3; ++i)
        if (!net::IsValidIPv4Text(parts[i])) return false;
    if (parts[3].empty() || parts[3].find_first_not_of("0123456789") != std::string::npos ||
        parts[3].size() > 9)
        return false;
    row.dwForwardDest = net::TextToAddress(parts[0]);
    row.dwForwardMask = net::TextToAddress(parts[1]);
    row.dwForwardNextHop = net::TextToAddress(parts[2]);
    row.dwForwardType = platform::kRouteTypeIndirect;
    row.dwForwardProto = platform::kProtoNetMgmt;  // a static route, as the system makes them
    row.dwForwardMetric1 = static_cast<std::uint32_t>(std::stoul(std::string(parts[3])));
    return true;
}

bool Covers(const platform::MIB_IPFORWARDROW& row, std::uint32_t address) {
    return (address & row.dwForwardMask) == (row.dwForwardDest & row.dwForwardMask);
}

// The copies in name order, each installed as if alone: its gateway's interface is looked up
// in the table as the copies before it left it. Lookups are kept per gateway until a route
// that could change their answer is added, and routes go out in batches; each copy's report
// keeps its place in name order.
class Installer {
  public:
    Installer(platform::IpHelper& ipHelper, const BootRouteReport& report)
        : ipHelper_(ipHelper), report_(report) {}

    void Add(const std::string& name) {
        platform::MIB_IPFORWARDROW row;
        if (!ParseName(name, row)) {
            Settled("persistent route \"" + name +
                    "\" skipped: not destination,mask,gateway,metric");
            return;
        }
        const Lookup& lookup = InterfaceOf(row.dwForwardNextHop);
        if (lookup.status) {
            Settled("persistent route " + name + " not installed: " + lookup.failure);
            return;
        }
        row.dwForwardIfIndex = lookup.index;
        for (Lookup& other : lookups_) other.stale = other.stale || Covers(row, other.gateway);
        steps_.push_back({&name, rows_.size(), {}});
        rows_.push_back(row);
        if (rows_.size() == kRoutesPerBatch) Flush();
    }

    // Sends the routes waiting and reports in name order; the number installed so far.
    int Flush() {
        const std::vector<std::uint32_t> statuses = ipHelper_.CreateIpForwardEntries(rows_);
        for (const Step& step : steps_) {
            if (!step.name) {
                report_(step.text);
                continue;
            }
            const std::uint32_t status = statuses[step.row];
            if (status == platform::kNoError || status == platform::kErrorAlreadyExists)
                ++installed_;
            else
                report_("persistent route " + *step.name + " not installed: " +
                        std::to_string(status) + " : " + ipHelper_.SystemMessage(status));
        }
        rows_.clear();
        steps_.clear();
        return installed_;
    }

  private:
    struct Lookup {
        std::uint32_t gateway = 0;
        std::uint32_t status = 0;
        std::uint32_t index = 0;
        std::string failure;  // "status : message"
        bool stale = false;   // a route added since may change the answer
    };
    struct Step {
        const std::string* name;  // null: a report settled already
        std::size_t row = 0;
        std::string text;
    };

    void Settled(std::string text) { steps_.push_back({nullptr, 0, std::move(text)}); }

    const Lookup& InterfaceOf(std::uint32_t gateway) {
        auto it = std::find_if(lookups_.begin(), lookups_.end(),
                               [&](const Lookup& l) { return l.gateway == gateway; });
        if (it != lookups_.end() && !it->stale) return *it;
        // The table must hold the routes before this one that could change the answer.
        if (std::any_of(rows_.begin(), rows_.end(),
                        [&](const auto& row) { return Covers(row, gateway); }))
            Flush();
        if (it == lookups_.end())
            it = lookups_.insert(lookups_.end(), Lookup{gateway, 0, 0, {}, false});
        it->stale = false;
        it->index = 0;
        it->status = ipHelper_.GetBestInterface(gateway, &it->index);
        if (it->status)
            it->failure = std::to_string(it->status) + " : " + ipHelper_.SystemMessage(it->status);
        return *it;
    }

    platform::IpHelper& ipHelper_;
    const BootRouteReport& report_;
    std::vector<Lookup> lookups_;
    std::vector<platform::MIB_IPFORWARDROW> rows_;
    std::vector<Step> steps_;
    int installed_ = 0;
};

}  // namespace

int InstallPersistentRoutes(platform::IpHelper& ipHelper, platform::Registry& registry,
                            const BootRouteReport& report) {
    std::vector<std::string> names;
    try {
        if (!registry.KeyExists(platform::Hive::LocalMachine, kPersistentRoutesKey)) return 0;
        names = registry.ValueNames(platform::Hive::LocalMachine, kPersistentRoutesKey);
    } catch (const platform::RegistryError& error) {
        report(std::string("persistent routes not read: ") + error.what());
        return 0;
    }
    Installer installer(ipHelper, report);
    for (const std::string& name : names) installer.Add(name);
    return installer.Flush();
}

bool InstallPersistentRoutesOnce(const std::filesystem::path& marker, platform::IpHelper& ipHelper,
                                 platform::Registry& registry, const BootRouteReport& report) {
    if (std::filesystem::exists(marker)) return false;
    InstallPersistentRoutes(ipHelper, registry, report);
    try {
        platform::WriteFileAtomically(marker, "");
    } catch (const platform::FileError& error) {
        report(std::string("the boot marker was not written, the routes will be installed at "
                           "the next start again: ") +
               error.what());
    }
    return true;
}

}  // namespace korvane::routing
