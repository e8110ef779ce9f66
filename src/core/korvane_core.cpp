/*
 * Builds the core's subsystems over the platform pieces and runs start-up and the exit path. The
 * initializer list wires the members in declaration order; the body then makes the plug-in host,
 * the wall, the monitor and the list updater in an order where each later one takes references to
 * earlier ones. Start reads adapters and settings and picks the start-up state, and the exit path
 * ends with SaveSettings and a single ShellView::EndProgram.
 */
#include "core/korvane_core.h"

#include "lists/list_sources.h"
#include "platform/atomic_file.h"
#include "routing/wall_in_table.h"

namespace korvane::core {

KorvaneCore::KorvaneCore(const CorePlatform& platform)
    : platform_(platform),
      trayStatus_(platform.tray, controls_),
      persistentRoutes_(platform.registry),
      routes_(platform.ipHelper, platform.messages, persistentRoutes_, wallState_, controls_) {
    for (std::string_view url : lists::kListSourcePresets) {
        controls_.ComboBoxTarvelListURL.items.emplace_back(url);
    }
    controls_.comboBlockByLoopback.items = routing::BlockingMethodCaptions();
    // front() needs BlockingMethodCaptions to return at least one caption; the first becomes the
    // shown method.
    controls_.comboBlockByLoopback.text = controls_.comboBlockByLoopback.items.front();

    plugins::PluginRunner::Options runner;
    runner.program = platform.pluginRunner.empty()
                         ? platform.programFolder / plugins::kPluginRunnerFile
                         : platform.pluginRunner;
    runner.showsWindows = platform.pluginWindows;
    runner.listsFolder = ListsFolder();
    pluginHost_ = std::make_unique<plugins::PluginHost>(platform.programFolder, platform.registry,
                                                        platform.messages, controls_,
                                                        plugins::PluginRunner(runner));
    // updater_ is still null here and is made below; the check skips the write until it exists.
    listFirstPlugins_ = std::make_unique<ListFirstPlugins>(*pluginHost_, [this] {
        if (updater_) updater_->WriteUnsavedListFile();
    });
    // WallPartsOf dereferences listFirstPlugins_, so the wall and the monitor must come after it.
    wall_ = std::make_unique<routing::Wall>(WallPartsOf());
    monitor_ = std::make_unique<routing::GatewayMonitor>(WallPartsOf(), *wall_, log_);
    listHttp_ = platform.makeHttpGet();
    const lists::ListFiles files(ListsFolder());
    // The updater holds the wall by reference, hence it is made after wall_.
    updater_ = std::make_unique<lists::ListUpdater>(lists::ListUpdater::Parts{
        controls_, subnets_, log_, *listHttp_, platform.refreshListTimer, platform.renewPeriodTimer,
        platform.clock, *wall_, platform.tray, platform.messages, files.subnetList});
    // A list file that could not be written is written again at every monitor tick.
    platform.renewPeriodTimer.onTimer = [this] {
        updater_->WriteUnsavedListFile();
        monitor_->TimerRenewPeriodTimer();
    };
    addressLists_ = std::make_unique<lists::AddressLists>(
        controls_, platform.tray, platform.messages, platform.resolver, files);
    checkAddressForm_ = std::make_unique<lists::CheckAddressForm>(subnets_, platform.resolver);
    clipboardMonitor_ = std::make_unique<lists::ClipboardMonitor>(
        controls_, platform.tray, *checkAddressForm_, subnets_, platform.resolver);
}

KorvaneCore::~KorvaneCore() = default;

std::filesystem::path KorvaneCore::ListsFolder() const {
    // programFolder ends in '/', so "/opt/k/" gives "/opt/k/Lists/", keeping the trailing slash.
    return platform_.listsFolder.empty() ? platform_.programFolder / "Lists/"
                                         : platform_.listsFolder;
}

routing::WallParts KorvaneCore::WallPartsOf() {
    return routing::WallParts{platform_.ipHelper, routes_,
                              persistentRoutes_,  wallState_,
                              subnets_,           controls_,
                              platform_.tray,     trayStatus_,
                              platform_.messages, platform_.renewPeriodTimer,
                              *listFirstPlugins_};
}

bool KorvaneCore::Start() {
    controls_.LabelVersion = settings::kProgramVersion;
    updater_->ResetFailedTries();
    restartNeeded_ = false;

    RemoveStaleTemporaries();
    pluginHost_->ScanPlugins();
    try {
        wallState_.Adapters = routing::TAdapterList(platform_.ipHelper);
    } catch (const routing::EIpHlpError& error) {
        // The program goes on without adapters, as on a machine that has none; the wall
        // enumerates them again whenever it switches.
        platform_.messages.Error(error.what());
    }
    // Built from whatever adapters were read, possibly none.
    wallState_.LocalNetworks.Build(wallState_.Adapters);
    platform_.tray.SetPicture(tray::TrayPicture::IconOff);

    // A false LoadSettings ends start-up before the renew timer is enabled, so no monitor tick
    // runs.
    if (!LoadSettings()) return false;

    platform_.renewPeriodTimer.SetEnabled(true);
    // Auto-lock marks Activate at once and leaves the switch itself to the armed start-up
    // activation; otherwise the table is checked for a wall an earlier copy left.
    if (controls_.CheckBoxAutoLock) {
        platform_.tray.SetChecked(tray::TrayMenuItem::Activate, true);
        platform_.tray.SetChecked(tray::TrayMenuItem::Deactivate, false);
        updater_->ArmStartupActivation();
    } else if (routing::WallFoundInTable(platform_.ipHelper, wallState_,
                                         routing::BlockingMethod(controls_))) {
        ShowWallFoundAtStart();
    }
    if (!oldVersionFound_) platform_.shell.SelectFirstPage();
    return true;
}

// A copy before this one left the wall standing (a restart, a crash): the check mark follows
// the table, so that "Деактивировать" really deactivates.
void KorvaneCore::ShowWallFoundAtStart() {
    // The marks come first so that the picture set by the impossible-activation branch follows
    // Activate.
    platform_.tray.SetChecked(tray::TrayMenuItem::Activate, true);
    platform_.tray.SetChecked(tray::TrayMenuItem::Deactivate, false);
    log_.AddLogLine("Стена найдена в таблице маршрутизации: активирована", false);
    if (trayStatus_.ActivationImpossible()) {
        trayStatus_.ShowActivationImpossible();  // its picture follows the mark
        return;
    }
    trayStatus_.ShowStatusSummary(tray::kStateActivated);
    platform_.tray.SetPicture(tray::TrayPicture::IconOn);
}

// Writes of an earlier run that was killed leave their temporaries beside the files.
void KorvaneCore::RemoveStaleTemporaries() {
    // Both hives' folders, then the lists folder.
    for (platform::Hive hive : {platform::Hive::LocalMachine, platform::Hive::CurrentUser})
        platform::RemoveStaleTemporaries(platform_.registry.HiveFile(hive).parent_path());
    platform::RemoveStaleTemporaries(ListsFolder());
}

void KorvaneCore::ButtonExitClick() {
    // The password is asked only when the window is hidden, as for an exit from the tray.
    if (!platform_.shell.MainWindowVisible() && !PasswordCheck()) return;
    const std::string text =
        "Деактивировать ли Korvane при выходе?\n\r\r"
        "Нажмите \"Да\" чтобы выйти с деактивацией стены, \"Нет\" чтобы оставить забугор "
        "отключенным.\n\r"
        "\"Отмена\" - не закрывать Korvane\n\r\r";
    const platform::MessageAnswer answer =
        platform_.messages.Show({text, "Завершение работы Korvane", platform::MessageIcon::Question,
                                 platform::MessageButtons::YesNoCancel});
    if (answer == platform::MessageAnswer::Yes) {
        wall_->DeactivateWall();
    } else if (answer == platform::MessageAnswer::No) {
        // Foreign traffic stays off after the program has ended, whatever the wall was.
        wall_->ActivateWall();
    } else {
        // Cancel, or any other answer, keeps the program running with no switch and no save.
        return;
    }
    // Settings are saved only after the chosen switch.
    QuitProgram();
}

void KorvaneCore::QuitProgram() {
    SaveSettings();
    EndProgram();
}

void KorvaneCore::EndProgram() {
    // The guard runs the shell's EndProgram at most once and lets HandleControlRequest read ended_
    // afterwards.
    if (ended_) return;
    ended_ = true;
    platform_.shell.EndProgram();
}

}  // namespace korvane::core
