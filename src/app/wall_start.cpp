/*
 * Start-up steps for a copy that would hold the wall: the routing-right check, an error shown as a
 * box and on standard error, asking a running copy forward over the control socket, the
 * single-instance lock, and the once-per-boot persistent routes with their marker file in the
 * runtime folder.
 */
#include "app/wall_start.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/control_socket.h"
#include "platform/headless_messages.h"
#include "routing/boot_routes.h"

namespace korvane::app {

namespace {

bool HasNetAdmin() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // If capget itself fails, only an effective uid of 0 counts as the right.
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    // Capabilities come in 32-bit words: CAP_NET_ADMIN is 12, so it is bit 12 of word 0 of the
    // effective set.
    return data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32));
}

}  // namespace

bool MaySwitchRoutes() {
    const char* backend = std::getenv("KORVANE_BACKEND");
    // With KORVANE_BACKEND=sim the capability is not checked at all.
    if (backend && std::string(backend) == "sim") return true;
    return HasNetAdmin();
}

void ShowStartError(platform::Messages& messages, bool onScreen, const std::string& text) {
    const platform::Message box{text, "Ошибка", platform::MessageIcon::Error,
                                platform::MessageButtons::Ok};
    // On screen the box may sit on a display nobody watches, so the text goes to standard error as
    // well.
    if (onScreen) std::fprintf(stderr, "%s\n", platform::OneLine(box).c_str());
    messages.Show(box);
}

void BringRunningCopyForward(const std::filesystem::path& runtimeFolder) {
    try {
        // Sends the instance name, which the holder takes as a request to come forward, waiting at
        // most two seconds.
        platform::SendControlRequest(platform::ControlSocketPath(runtimeFolder),
                                     platform::kInstanceName, std::chrono::seconds(2));
    } catch (const platform::ControlSocketError&) {
        // Not answering, or not ours to reach: the refusal still says why this copy stops.
    }
}

std::unique_ptr<platform::SingleInstance> TakeWall(const std::filesystem::path& runtimeFolder,
                                                   platform::Messages& messages, bool onScreen,
                                                   bool bringForward) {
    auto instance = std::make_unique<platform::SingleInstance>(runtimeFolder);
    if (instance->IsOnlyCopy()) return instance;
    // The lock's own reason goes to standard error; the box only says another copy runs.
    std::fprintf(stderr, "korvane: %s\n", instance->Problem().c_str());
    if (bringForward) BringRunningCopyForward(runtimeFolder);
    ShowStartError(messages, onScreen, "Копия программы уже запущена");
    return nullptr;
}

void InstallBootRoutes(const std::filesystem::path& runtimeFolder, platform::IpHelper& ipHelper,
                       platform::Registry& registry) {
    routing::InstallPersistentRoutesOnce(
        runtimeFolder / "persistent-routes-installed", ipHelper, registry,
        [](const std::string& line) { std::fprintf(stderr, "korvane: %s\n", line.c_str()); });
}

}  // namespace korvane::app
