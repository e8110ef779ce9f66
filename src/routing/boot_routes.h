#pragma once
// What the system did at every boot elsewhere: each persistent copy in the machine hive
// becomes a route again. The first copy of the program that holds the wall after a boot does
// it, before its own start, once.
#include <filesystem>
#include <functional>
#include <string>

namespace korvane::platform {
class IpHelper;
class Registry;
}  // namespace korvane::platform

namespace korvane::routing {

// Gets one line per route that could not be installed.
using BootRouteReport = std::function<void(const std::string& line)>;

// Installs the route of every value of the PersistentRoutes key (a static route through the
// interface that reaches its gateway); a route that is there already counts as installed.
// Returns the number installed. No failure stops the others.
int InstallPersistentRoutes(platform::IpHelper& ipHelper, platform::Registry& registry,
                            const BootRouteReport& report);

// InstallPersistentRoutes unless `marker` exists, then makes `marker`: once per boot when the
// marker lies in a folder the boot empties. False when the marker was there already.
bool InstallPersistentRoutesOnce(const std::filesystem::path& marker, platform::IpHelper& ipHelper,
                                 platform::Registry& registry, const BootRouteReport& report);

}  // namespace korvane::routing
