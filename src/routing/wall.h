#pragma once
// Switching the wall: ActivateWall routes the exchange subnets, the white list and the VPN
// server through the exchange gateway and replaces the default route by the blocking method;
// DeactivateWall removes the wall's routes and restores the default route through the exchange
// gateway. Both tell the enabled plug-ins and show the new state in the tray.
//
// Cases left open by the routing rules, decided here:
// - No exchange adapter (methods 0 to 2): its routes need its interface, so activation touches
//   no route, deactivation removes the wall's routes but cannot restore the default route; both
//   set the requested mark and show the activation-impossible state, so the gateway monitor
//   re-applies the request once the adapter is back. With method 3 nothing needs the adapter.
// - A black list with no second adapter: its destinations lose their exchange routes but get
//   no foreign route, as the default route of method 2 is also left out without that adapter.
// - No adapter address for the plug-ins: they get an empty text.
// - Adapter enumeration failing: the error is shown, no route is touched and the tray shows
//   the state it showed before.
#include <string>
#include <vector>

#include "lists/subnet_list.h"
#include "lists/wall_hooks.h"
#include "platform/iphelper.h"
#include "platform/messages.h"
#include "platform/timer.h"
#include "plugins/plugin_caller.h"
#include "routing/ipv6_wall.h"
#include "routing/persistent_routes.h"
#include "routing/route_operations.h"
#include "routing/switch_outcome.h"
#include "routing/wall_state.h"
#include "settings/controls.h"
#include "tray/tray_status.h"
#include "tray/tray_view.h"

namespace korvane::routing {

inline constexpr char kRouteProblemMessage[] =
    "Проблема при создании правила маршрутизации. Проверьте значение шлюза по умолчанию а также "
    "содержимое белых списков";

// Everything the wall and its gateway monitor work with; owned by the program's core object.
struct WallParts {
    platform::IpHelper& ipHelper;
    RouteOperations& routes;
    PersistentRoutes& persistentRoutes;
    WallState& state;
    const lists::SubnetList& subnets;
    settings::Controls& controls;
    tray::TrayView& tray;
    tray::TrayStatus& trayStatus;
    platform::Messages& messages;
    platform::Timer& renewPeriodTimer;  // TimerRenewPeriod, the gateway monitor's timer
    plugins::PluginCaller& plugins;
};

class Wall final : public lists::WallHooks {
  public:
    explicit Wall(const WallParts& parts) : parts_(parts), ipv6_(parts.ipHelper) {}
    Wall(const Wall&) = delete;
    Wall& operator=(const Wall&) = delete;

    void ActivateWall() override;
    void DeactivateWall() override;
    bool ActivateChecked() const override;
    bool ActivationImpossible() const override;
    std::string StateLine() const override;

    // The subnet routes the last activation installed; empty while the wall is off.
    const PlannedRoutes& InstalledRoutes() const { return installed_; }
    // What the last switch did to the IPv6 table.
    const Ipv6WallOutcome& LastIpv6Outcome() const { return ipv6Outcome_; }

    // While the wall is on: puts its default routes back where a link or address change, a
    // DHCP client or a router took them or outranked them, without a whole re-activation.
    void MendDefaultRoutes();
    // What the last ActivateWall or DeactivateWall left in the table.
    const SwitchOutcome& LastSwitch() const { return lastSwitch_; }

  private:
    // Lives as long as one switch: counts its route changes from the start and, at its end,
    // keeps the outcome and makes the tray tell a table that falls short of the state.
    class SwitchRecord {
      public:
        SwitchRecord(Wall& wall, bool activate);
        ~SwitchRecord();
        SwitchRecord(const SwitchRecord&) = delete;
        SwitchRecord& operator=(const SwitchRecord&) = delete;

      private:
        Wall& wall_;
    };
    // Why the switch under way falls short, when it ends early.
    void FallShort(Shortfall why) { lastSwitch_.shortfall = why; }

    // An entry of the white or black list: address and mask texts.
    struct ListRoute {
        std::string address;
        std::string mask;
    };
    static std::vector<ListRoute> ListRoutes(const std::vector<std::string>& lines);
    // The IPv6 entries of a white or black list.
    static std::vector<net::Prefix6> ListPrefixes6(const std::vector<std::string>& lines);
    // What the IPv6 table needs for the present settings and lists.
    Ipv6WallPlan Ipv6Plan() const;
    // Subnet routes go to the platform in batches of this many.
    static constexpr std::size_t kRoutesPerBatch = 4096;

    // Steps of activation with a blocking method that manages routes.
    void RouteThroughExchange();
    // True when black-list entries lost their exchange routes.
    bool ApplyWhiteLists(const std::vector<ListRoute>& whiteList, const PlannedRoutes& inPlace);
    // The AddRoute arguments of each subnet, in list order; the destination text lives only
    // during the call.
    template <typename Each>
    void ForEachSubnetRoute(Each each) const;
    // Adapters refilled and ExchangeAdapter looked up again; false (error shown) on failure.
    bool RefreshAdapters();
    // The wall's default route leads here with methods 1 and 2; empty otherwise.
    std::string WallDefaultNextHop() const;
    void SetRequestedState(bool activated);
    void ShowExchangeAdapterMissing();
    std::string ExchangeAdapterAddress() const;

    WallParts parts_;
    PlannedRoutes installed_;
    Ipv6Wall ipv6_;
    Ipv6WallOutcome ipv6Outcome_;
    SwitchOutcome lastSwitch_;
};

}  // namespace korvane::routing
