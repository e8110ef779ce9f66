#pragma once
// The kernel's route, address and link notifications handed to the gateway monitor as the
// program's event loop hands them, for tests on the real kernel.
#include <poll.h>

#include <chrono>
#include <functional>

#include "platform/iphelper.h"
#include "support/wall_rig.h"

namespace korvane::test {

// Until `done` holds or a second has passed; whether it held.
inline bool NotifiedWithinASecond(WallRig& rig, platform::IpHelper& ipHelper,
                                  const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{ipHelper.ChangeDescriptor(), POLLIN, 0};
        if (poll(&waiting, 1, 50) > 0) rig.monitor.NetworkChanged();
        if (done()) return true;
    }
    return false;
}

}  // namespace korvane::test
