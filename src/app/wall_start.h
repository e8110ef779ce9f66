#pragma once
// What every copy that would hold the machine's wall does before its core starts: make sure
// it may switch routes at all, take the one lock (or be refused), and install the persistent
// routes once per boot.
#include <filesystem>
#include <memory>

#include "platform/instance.h"
#include "platform/messages.h"

namespace korvane::platform {
class IpHelper;
class Registry;
}  // namespace korvane::platform

namespace korvane::app {

// What a user without the right to change routes is told to do.
inline constexpr char kNoRightText[] =
    "Для переключения маршрутов Korvane нужны права администратора.\n\n"
    "Установите службу командой\n"
    "sudo korvane -install\n"
    "(служба запустится при следующей загрузке\n"
    "или сразу: sudo systemctl start Korvane),\n"
    "либо запустите Korvane от имени root.";

// Root, CAP_NET_ADMIN, or the simulated network (KORVANE_BACKEND=sim).
bool MaySwitchRoutes();

// A box that also stands on standard error (the box alone may be on nobody's screen).
void ShowStartError(platform::Messages& messages, bool onScreen, const std::string& text);

// Asks the copy that holds the wall to bring its window forward (or to show it where it has no
// tray icon); quietly nothing when it cannot be reached.
void BringRunningCopyForward(const std::filesystem::path& runtimeFolder);

// The lock of the wall in `runtimeFolder`; null when another copy holds it or it cannot be
// taken: "Копия программы уже запущена" has then been shown and the reason is on standard error.
// With `bringForward` the running copy is asked to show itself first.
std::unique_ptr<platform::SingleInstance> TakeWall(const std::filesystem::path& runtimeFolder,
                                                   platform::Messages& messages, bool onScreen,
                                                   bool bringForward = false);

// The persistent routes of the machine hive, once per boot (a marker in the runtime folder);
// each failure is one line on standard error.
void InstallBootRoutes(const std::filesystem::path& runtimeFolder, platform::IpHelper& ipHelper,
                       platform::Registry& registry);

}  // namespace korvane::app
