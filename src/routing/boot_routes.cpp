#include "routing/boot_routes.h"

#include <sstream>
#include <vector>

#include "net/ipv4.h"
#include "platform/atomic_file.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "routing/persistent_routes.h"

namespace korvane::routing {

namespace {

struct PersistentRoute {
    std::string destination, mask, gateway, metric;
};

// "destination,mask,gateway,metric"; false for a name of another form.
bool ParseName(const std::string& name, PersistentRoute& route) {
    std::vector<std::string> parts;
    std::stringstream fields(name);
    std::string field;
    while (std::getline(fields, field, ',')) parts.push_back(field);
    if (parts.size() != 4 || name.back() == ',') return false;
    for (int i = 0; i < 3; ++i)
        if (!net::IsValidIPv4Text(parts[i])) return false;
    if (parts[3].empty() || parts[3].find_first_not_of("0123456789") != std::string::npos ||
        parts[3].size() > 9)
        return false;
    route = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

std::uint32_t Install(platform::IpHelper& ipHelper, const PersistentRoute& route) {
    platform::MIB_IPFORWARDROW row;
    row.dwForwardDest = net::TextToAddress(route.destination);
    row.dwForwardMask = net::TextToAddress(route.mask);
    row.dwForwardNextHop = net::TextToAddress(route.gateway);
    if (std::uint32_t status =
            ipHelper.GetBestInterface(row.dwForwardNextHop, &row.dwForwardIfIndex))
        return status;
    row.dwForwardType = platform::kRouteTypeIndirect;
    row.dwForwardProto = platform::kProtoNetMgmt;  // a static route, as the system makes them
    row.dwForwardMetric1 = static_cast<std::uint32_t>(std::stoul(route.metric));
    const std::uint32_t status = ipHelper.CreateIpForwardEntry(row);
    return status == platform::kErrorAlreadyExists ? platform::kNoError : status;
}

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
    int installed = 0;
    for (const std::string& name : names) {
        PersistentRoute route;
        if (!ParseName(name, route)) {
            report("persistent route \"" + name +
                   "\" skipped: not destination,mask,gateway,metric");
            continue;
        }
        if (std::uint32_t status = Install(ipHelper, route)) {
            report("persistent route " + name + " not installed: " + std::to_string(status) +
                   " : " + ipHelper.SystemMessage(status));
            continue;
        }
        ++installed;
    }
    return installed;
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
