/*
 * Reports whether systemd started this process and forwards notification lines to it through
 * sd_notify.
 */
#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace korvane::platform {

bool StartedByServiceManager() {
    const char* invocation = std::getenv("INVOCATION_ID");
    // An empty INVOCATION_ID counts as not started by systemd.
    return invocation && *invocation;
}

void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

}  // namespace korvane::platform
