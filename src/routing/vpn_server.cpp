/*
 * Keeps WallState's VPN server name and address in step with the settings controls. At start the
 * stored name is resolved, with the saved address as fallback. At a save it is resolved again with
 * no fallback. The check button resolves and reports without storing anything.
 */
#include "routing/vpn_server.h"

#include "lists/host_names.h"

namespace korvane::routing {

void ResolveVpnServerAtStart(WallState& state, settings::Controls& controls,
                             platform::Resolver& resolver, const std::string& storedName,
                             const std::string& storedAddress) {
    state.VpnServerName = storedName;
    controls.comboVPNServer.text = storedName;
    const lists::ResolvedHost resolved = lists::ResolveHost(resolver, storedName);
    // A failed lookup at start falls back to the address saved last time, so VPN mode survives the
    // failure whenever an address was saved.
    state.VpnServerAddress = resolved.found() ? resolved.address : storedAddress;
    if (state.VpnServerAddress.empty()) {
        state.UseVpn = false;
        controls.checkUseVPN = false;
    }
}

void ResolveVpnServerOnSave(WallState& state, const settings::Controls& controls,
                            platform::Resolver& resolver) {
    state.UseVpn = controls.checkUseVPN;
    state.VpnServerName = controls.comboVPNServer.text;
    const lists::ResolvedHost resolved = lists::ResolveHost(resolver, state.VpnServerName);
    // There is no fallback here: a name that fails to resolve leaves the address empty, and
    // activation's VPN precondition then rejects it.
    state.VpnServerAddress = resolved.found() ? resolved.address : std::string();
}

void btnCheckVPNServerClick(const settings::Controls& controls, platform::Resolver& resolver,
                            platform::Messages& messages) {
    const lists::ResolvedHost resolved = lists::ResolveHost(resolver, controls.comboVPNServer.text);
    if (resolved.found()) {
        messages.Notice("Сервер успешно найден. IP адрес: " + resolved.address);
    } else {
        messages.Error("Сервер не найден");
    }
}

}  // namespace korvane::routing
