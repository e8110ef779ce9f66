#pragma once
// The running service's side of systemd: was this process started by it, and telling it how
// the start and the stop go (Type=notify).
#include <string>

namespace korvane::platform {

// True when systemd started this process as a service ($INVOCATION_ID is set).
bool StartedByServiceManager();

// Sends a state line ("READY=1", "STOPPING=1", "STATUS=...") to systemd; nothing outside a
// notify service.
void NotifyServiceManager(const std::string& state);

}  // namespace korvane::platform
