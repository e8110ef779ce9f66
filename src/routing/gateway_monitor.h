#pragma once
// The gateway monitor: every TimerRenewPeriod tick it looks at the exchange adapter, adopts a
// new DHCP gateway and re-applies the requested wall state after a change, shows the
// activation-impossible state while the adapter is missing, and, while the wall is on, removes
// the default route through the exchange gateway that a lease renewal puts back.
// Also the start-up adapter check that sets the initial availability.
//
// With blocking method 3 the wall leaves the routing table alone, and so does the monitor:
// it then neither cleans routes nor removes the exchange default route.
//
// Awake to the kernel: where the backend reports changes, a tick after which neither the
// network nor the monitor's inputs changed would find nothing to do, and reads nothing. When a
// notification says routes may be gone (a link or address changed, a route was deleted) while
// the wall is on, NetworkChanged looks whether the last activation's subnet routes are all
// still there, and re-applies the wall when not, as soon as the exchange gateway is reachable
// through the exchange adapter again. The wall's default routes of both families are put back
// at once when a link, an address, a DHCP client or a router took or outranked them.
#include <string>

#include "lists/update_log.h"
#include "platform/iphelper.h"
#include "routing/wall.h"

namespace korvane::routing {

class GatewayMonitor {
  public:
    // Takes over the ticks of parts.renewPeriodTimer and starts watching the kernel's
    // notifications; the program enables the timer at the end of its start.
    GatewayMonitor(const WallParts& parts, Wall& wall, lists::UpdateLog& log);
    GatewayMonitor(const GatewayMonitor&) = delete;
    GatewayMonitor& operator=(const GatewayMonitor&) = delete;

    // Run once at start, after the settings and the adapter list are loaded.
    void StartupAdapterCheck();
    // One monitor tick.
    void TimerRenewPeriodTimer();
    // The kernel's notifications are waiting (IpHelper::ChangeDescriptor is readable).
    void NetworkChanged();

  private:
    // What a tick's outcome depends on besides the network.
    struct Inputs {
        bool activationImpossible = false;
        const TAdapterItem* exchangeAdapter = nullptr;
        std::string exchangeAdapterName;
        std::string exchangeGateway;
        bool activateChecked = false;
        bool removeDefaultRoute = false;
        bool managesRoutes = false;
        bool operator==(const Inputs&) const = default;
    };
    Inputs CurrentInputs() const;
    // False when the adapters could not be read.
    bool TimerTick();
    void TakeChanges();
    // When routes may be gone while the wall is on: re-applies it if its subnet routes are.
    void ReapplyIfDropped();
    bool ManagesRoutes() const;
    void AdoptChangedAdapter(TAdapterList fresh, const AdapterRef& found);
    // The last activation's subnet routes are all in the table (true when it cannot be read).
    bool WallRoutesInPlace();
    bool ExchangeGatewayReachable();

    WallParts parts_;
    Wall& wall_;
    lists::UpdateLog& log_;
    platform::NetworkChanges changes_ = platform::NetworkChanges::Unknown();
    bool ticked_ = false;
    Inputs lastTick_;
};

}  // namespace korvane::routing
