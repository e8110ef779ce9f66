// The settings key: defaults written on first use, the load order at start, the save, and the
// "Применить" and "ОК" buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "core/korvane_core.h"
#include "lists/clipboard_monitor.h"
#include "lists/list_sources.h"
#include "net/ipv4.h"
#include "platform/atomic_file.h"
#include "platform/autostart.h"
#include "routing/vpn_server.h"

namespace korvane::core {
namespace {

using platform::Hive;
using platform::RegistryKey;

// Not a real provider's gateway: a documentation address until the real one is known.
constexpr char kDefaultGatewayAddress[] = "192.0.2.1";
// Default for ForeignGatewayAddress, written into the key when that value is missing at start.
constexpr char kDefaultForeignGateway[] = "192.168.0.1";
// Compared as text with std::string's operator<, character by character, so a stored "0.97" counts
// as older and "0.98" does not.
constexpr char kOldestCurrentVersion[] = "0.98";
// Upper bound in seconds for BalloonsShowTime, on reading and on saving: a stored 40 becomes 15,
// and the balloon timer then gets 15 * 1000 = 15000 ms.
constexpr int kBalloonShowTimeMax = 15;
// Upper bound in seconds for MonitorDefaultGatewayPeriod; the renew timer's interval is the
// clamped value times 1000, at most 3600000 ms.
constexpr int kRenewPeriodMax = 3600;
// Upper bound for ConnectTriesBeforeStop, on reading and on saving; the lower bound is 1.
constexpr int kRefreshTriesMax = 255;
// Item count of the list refresh combo: a stored ListAutoRefresh outside 0..3 loads as -1, no
// selection.
constexpr int kRefreshListItems = 4;
// Item count of the tray double-click combo: a stored TrayDoubleClick outside 0..3 loads as -1,
// which TrayIconDblClick treats like "do nothing".
constexpr int kTrayDoubleClickItems = 4;

// A value of the settings key, its default written first when it is missing. A value of the
// wrong type reads as its default and is left as it is.
class SettingsKey {
  public:
    // Holds a reference only: the RegistryKey must outlive this wrapper, which ReadSettingsKey's
    // local use keeps.
    explicit SettingsKey(RegistryKey& key) : key_(key) {}

    // A missing value is written with the fallback and then read back; a value that exists but
    // cannot be read as text returns the fallback without being overwritten.
    std::string Text(const std::string& name, const std::string& fallback) {
        if (!key_.ValueExists(name)) key_.WriteString(name, fallback);
        return key_.ReadString(name).value_or(fallback);
    }
    // Stored as a DWORD through static_cast<std::uint32_t> and read back through static_cast<int>,
    // so a negative int round-trips: -1 is stored as 4294967295 and reads as -1 again.
    int Integer(const std::string& name, int fallback) {
        if (!key_.ValueExists(name)) key_.WriteDword(name, static_cast<std::uint32_t>(fallback));
        const auto value = key_.ReadDword(name);
        return value ? static_cast<int>(*value) : fallback;
    }
    // The fallback is stored as 0 or 1; any nonzero DWORD reads as true.
    bool Boolean(const std::string& name, bool fallback) { return Integer(name, fallback) != 0; }

    // Callers pass std::string explicitly: a string literal would pick the bool overload, because
    // pointer-to-bool is a standard conversion and beats the user-defined conversion to
    // std::string.
    void Write(const std::string& name, const std::string& value) { key_.WriteString(name, value); }
    void Write(const std::string& name, int value) {
        key_.WriteDword(name, static_cast<std::uint32_t>(value));
    }
    void Write(const std::string& name, bool value) { key_.WriteDword(name, value ? 1 : 0); }

  private:
    // Writes go straight to the open key, unlike SettingsBatch, whose writes wait for the batch to
    // be applied.
    RegistryKey& key_;
};

// The values of the settings key as a save writes them: into the save's one batch.
class SettingsBatch {
  public:
    // Queues writes into the batch; nothing reaches the registry until SaveSettings applies the
    // batch to the machine hive.
    explicit SettingsBatch(platform::RegistryBatch& batch) : batch_(batch) {}

    // Every write targets kSettingsKey inside the batch, so the same names land in the key
    // LoadSettings opens.
    void Write(const std::string& name, const std::string& value) {
        batch_.WriteString(kSettingsKey, name, value);
    }
    void Write(const std::string& name, int value) {
        batch_.WriteDword(kSettingsKey, name, static_cast<std::uint32_t>(value));
    }
    void Write(const std::string& name, bool value) {
        batch_.WriteDword(kSettingsKey, name, value ? 1 : 0);
    }
    // Queues removal of the value; used for Password when no digest is set.
    void Delete(const std::string& name) { batch_.DeleteValue(kSettingsKey, name); }

  private:
    platform::RegistryBatch& batch_;
};

// Puts the separator before each part except while the text is still empty: {"a", "b"} with "\n\n"
// gives "a\n\nb".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// A combo box's item index as stored: outside the items means no selection.
int ItemIndex(int stored, int itemCount) { return stored >= 0 && stored < itemCount ? stored : -1; }

// The adapter at a combo box's selected position, or none.
routing::AdapterRef SelectedAdapter(const routing::TAdapterList& adapters,
                                    const settings::ComboState& combo) {
    // A -1 itemIndex (no selection) and an index past the adapter list both give no adapter, so a
    // combo holding more items than the list returns nothing rather than reading past it.
    if (combo.itemIndex < 0 || static_cast<std::size_t>(combo.itemIndex) >= adapters.Count()) {
        return nullptr;
    }
    return adapters.Items()[combo.itemIndex];
}

}  // namespace

// Returns false only when the program has been ended here or in ReadSettingsKey; the caller is
// then expected to do nothing more.
bool KorvaneCore::LoadSettings() {
    platform::Registry& registry = platform_.registry;
    // Taken before Open so that a settings key missing at start counts as a first run, not as an
    // old version, even though it then has no Version value.
    bool keyExisted = false;
    std::optional<RegistryKey> opened;
    try {
        keyExisted = registry.KeyExists(Hive::LocalMachine, kSettingsKey);
        opened = RegistryKey::Open(registry, Hive::LocalMachine, kSettingsKey, true);
    } catch (const platform::RegistryError&) {
        // Without the settings key the controls keep their initial states.
    }
    // Without the key, ReadSettingsKey is skipped, but autostart and the plug-in flags are still
    // loaded.
    if (opened) {
        const std::optional<std::string> version = opened->ReadString("Version");
        // An existing key with no Version value, or one that compares below kOldestCurrentVersion,
        // counts as old.
        oldVersionFound_ = keyExisted && (!version || *version < kOldestCurrentVersion);
        // The question defaults to No; only a Yes deletes the settings and ends the program, while
        // No goes on to read the old key.
        if (oldVersionFound_ &&
            platform_.messages.Show(
                {"Найдена старая версия Korvane. Рекоммендуется удаление установок и перегрузка "
                 "компьютера (перезагрузить необходимо самостоятельно). Удалить настройки и "
                 "закрыть программу?",
                 "Найдена старая версия Korvane", platform::MessageIcon::None,
                 platform::MessageButtons::YesNo, std::nullopt, platform::MessageAnswer::No}) ==
                platform::MessageAnswer::Yes) {
            // Deletes the settings key with its whole subtree, then ends the program before
            // anything is read from it.
            registry.DeleteKeyTree(Hive::LocalMachine, kSettingsKey);
            EndProgram();
            return false;
        }
        // False here means ReadSettingsKey has already ended the program over an invalid gateway.
        if (!ReadSettingsKey(*opened)) return false;
    }
    LoadAutostart();
    try {
        // A failure to load the plug-in flags is shown, but start continues and LoadSettings still
        // returns true.
        pluginHost_->LoadEnableFlags();
    } catch (const platform::RegistryError& error) {
        platform_.messages.Error(error.what());
    }
    return true;
}

// Reads each value into the state and the window controls together, in an order that later reads
// depend on.
bool KorvaneCore::ReadSettingsKey(RegistryKey& key) {
    SettingsKey settings(key);
    // Marks the key as current before anything else is read.
    settings.Write("Version", std::string(settings::kProgramVersion));

    wallState_.ExchangeGateway = settings.Text("GatewayAddress", kDefaultGatewayAddress);
    controls_.editGateway = wallState_.ExchangeGateway;
    wallState_.ForeignGateway = settings.Text("ForeignGatewayAddress", kDefaultForeignGateway);
    controls_.editForeignGateway = wallState_.ForeignGateway;
    // Only the exchange gateway is checked, after both are read; an invalid one ends the program
    // at once and stops every later read.
    if (!net::IsValidIPv4Text(wallState_.ExchangeGateway)) {
        platform_.messages.Error(
            "Основной шлюз имеет неверный формат (процесс настройки шлюза описан в "
            "документации)\n\nПрограмма будет завершена.");
        EndProgram();
        return false;
    }

    updater_->SetCurrentListURL(
        settings.Text("TarvelListURL", std::string(lists::kDefaultListURL)));
    // Shows the URL as the updater holds it after SetCurrentListURL, not the raw stored text.
    controls_.ComboBoxTarvelListURL.text = updater_->CurrentListURL();
    wallState_.UseVpn = settings.Boolean("UseVPN", false);
    controls_.checkUseVPN = wallState_.UseVpn;
    // Setting the tick raises no click, so the handler is called by hand to enable or disable the
    // VPN server controls; it runs again after the server is resolved.
    checkUseVPNClick();
    wallState_.LanMode = settings.Boolean("LanMode", false);
    controls_.checkBoxLanMode = wallState_.LanMode;
    controls_.checkBoxEnablePopupsOnUpdate = settings.Boolean("EnablePopupsOnUpdate", true);

    // Read straight from the key with no default written, so a missing Loopback_Adapter stays
    // missing and reads as empty.
    wallState_.SecondAdapterName = key.ReadString("Loopback_Adapter").value_or("");
    wallState_.SecondAdapter = wallState_.Adapters.FindByName(wallState_.SecondAdapterName);
    // A stored method below kBlockDoNotManage with no second adapter found is rewritten as
    // kBlockRemoveDefaultRoute; the read just below sees the rewritten value.
    const int method = settings.Integer("BlockByLoopback", routing::kBlockRemoveDefaultRoute);
    if (method < routing::kBlockDoNotManage && !wallState_.SecondAdapter) {
        settings.Write("BlockByLoopback", static_cast<int>(routing::kBlockRemoveDefaultRoute));
    }
    settings::ComboState& blocking = controls_.comboBlockByLoopback;
    // The value exists by now, so the 0 fallback applies only to a value of the wrong type.
    blocking.itemIndex =
        ItemIndex(settings.Integer("BlockByLoopback", 0), static_cast<int>(blocking.items.size()));
    // A -1 index leaves the combo's text as it was.
    if (blocking.itemIndex >= 0) blocking.text = blocking.items[blocking.itemIndex];
    // Sets which of the loopback adapter combo, the foreign gateway edit and the black-list tab
    // are usable for the loaded method.
    comboBlockByLoopbackSelect();

    updater_->LoadListFileAtStart();
    routing::ResolveVpnServerAtStart(wallState_, controls_, platform_.resolver,
                                     key.ReadString("VPNServer").value_or(""),
                                     key.ReadString("VPNServerAddress").value_or(""));
    checkUseVPNClick();
    addressLists_->LoadLists();
    // Taken only after LoadLists, so it reflects the lists just loaded.
    wallState_.UntouchedDestinations = addressLists_->UntouchedDestinations();

    if (!key.ValueExists("Tarvel_Adapter")) {
        if (wallState_.Adapters.Count() == 0) {
            platform_.messages.Notice("Ни одного адаптера не найдено");
        } else if (!platform_.serviceMode) {
            // Written straight to the key, so the read of Tarvel_Adapter below already sees the
            // first adapter in tray mode.
            key.WriteString("Tarvel_Adapter", wallState_.Adapters[0].AdapterName);
        }
        // A service started before anybody configured it would wall in the machine through
        // whichever adapter came first: it waits for a person's choice and touches no route.
    }
    controls_.CheckBoxAutoLock = settings.Boolean("ActivateOnStartup", false);

    // Cleared first so that only the adapter check below decides the activation-impossible line.
    trayStatus_.ClearActivationImpossible();
    // Empty when no adapter was ever chosen: no adapters at all, or a service's first run; the
    // tray then shows kStateAdapterNotChosen until AdoptFirstChoice clears it.
    wallState_.ExchangeAdapterName = key.ReadString("Tarvel_Adapter").value_or("");
    trayStatus_.SetActivationImpossibleLine(
        wallState_.ExchangeAdapterName.empty() ? tray::kStateAdapterNotChosen : "");
    wallState_.ExchangeAdapter = wallState_.Adapters.FindByName(wallState_.ExchangeAdapterName);
    routing::FillAdapterCombos(controls_, wallState_.Adapters, wallState_.ExchangeAdapter,
                               wallState_.SecondAdapter);
    // Runs after both adapters are found and the combos filled.
    monitor_->StartupAdapterCheck();

    controls_.CheckBoxClipboardMonitor = settings.Boolean("MonitorClipboard", false);
    // Called by hand because setting the tick raises no click; the same pattern follows for
    // balloons, the white list and the tries box.
    clipboardMonitor_->CheckBoxClipboardMonitorClick();
    controls_.checkUseStaticRoutes = settings.Boolean("UseStaticRoutes", true);
    controls_.checkDontDeleteStaticRoutes = settings.Boolean("DontDeleteStaticRoutes", false);
    controls_.CheckBoxEnableBalloons = settings.Boolean("EnableBalloons", false);
    lists::CheckBoxEnableBalloonsClick(controls_);
    // A stored 0 becomes 1 and a stored 40 becomes 15.
    controls_.EditBaloonShowTime = std::clamp(
        settings.Integer("BalloonsShowTime", kBalloonShowTimeMax), 1, kBalloonShowTimeMax);
    platform_.balloonShowTimer.SetInterval(controls_.EditBaloonShowTime * 1000);

    controls_.CheckBoxRoundTime = settings.Boolean("RoundTimeRefresh", false);
    // A stored 7 loads as -1, no selection.
    controls_.ComboBoxRefreshList =
        ItemIndex(settings.Integer("ListAutoRefresh", lists::kRefreshDaily), kRefreshListItems);
    controls_.ComboBoxTrayDoubleClick =
        ItemIndex(settings.Integer("TrayDoubleClick", 0), kTrayDoubleClickItems);
    controls_.CheckBoxUseWhiteList = settings.Boolean("EnableWhiteList", false);
    addressLists_->CheckBoxUseWhiteListClick();

    controls_.CheckBoxGatewayMonitor = settings.Boolean("MonitorDefaultGateway", true);
    // The default of 10 gives a renew timer interval of 10000 ms; a stored 0 becomes 1.
    controls_.editRenewPeriod =
        std::clamp(settings.Integer("MonitorDefaultGatewayPeriod", 10), 1, kRenewPeriodMax);
    platform_.renewPeriodTimer.SetInterval(controls_.editRenewPeriod * 1000);
    controls_.CheckBoxTries = settings.Boolean("DisableAutorefreshOnErrors", true);
    updater_->CheckBoxTriesClick();
    controls_.EditRefreshTries =
        std::clamp(settings.Integer("ConnectTriesBeforeStop", 10), 1, kRefreshTriesMax);

    // A stored empty text ticks the box but sets no password; the next save removes it.
    controls_.CheckBoxPassword = key.ValueExists("Password");
    // PasswordCheck compares this text with the digest of what the user types; an empty text means
    // no password is asked.
    passwordDigest_ = key.ReadString("Password").value_or("");
    return true;
}

// Service mode shows the box ticked and greyed; otherwise a configured autostart entry file
// decides, and failing that the Run value in the current user's hive.
void KorvaneCore::LoadAutostart() {
    if (platform_.serviceMode) {
        controls_.CheckBoxAutorun = true;
        controls_.CheckBoxAutorunEnabled = false;
        return;
    }
    if (!platform_.autostartEntry.empty()) {
        controls_.CheckBoxAutorun = platform::AutostartEntry(platform_.autostartEntry).Exists();
        return;
    }
    try {
        const auto run = RegistryKey::Open(platform_.registry, Hive::CurrentUser, kRunKey, false);
        // A missing Run key leaves run empty and the box unticked.
        controls_.CheckBoxAutorun = run && run->ValueExists(kRunValue);
    } catch (const platform::RegistryError&) {
        // An unreadable Run key is neither read nor written.
    }
}

// WriteSettingsKey is outside the try: the state and timers it changes keep their new values even
// if applying the batch fails.
void KorvaneCore::SaveSettings() {
    // The machine hive's part (settings key, interface metrics, plug-in flags) is one batch: one
    // rewrite of the hive, all or nothing. Whatever cannot be saved is told in one message.
    std::vector<std::string> problems;
    platform::RegistryBatch machine;
    // Queued first so that the values below have a key to land in when none exists yet.
    machine.CreateKey(kSettingsKey);
    WriteSettingsKey(machine);
    try {
        routing::WriteInterfaceMetrics(platform_.registry, controls_, wallState_.ExchangeAdapter,
                                       wallState_.SecondAdapter, machine);
        pluginHost_->WriteEnableFlags(machine);
        // The only point where the machine hive is written; an error from the metrics, the flags
        // or the apply drops the whole batch and is reported once.
        platform_.registry.Apply(Hive::LocalMachine, machine);
    } catch (const platform::RegistryError& error) {
        problems.push_back(std::string("Настройки не сохранены: ") + error.what());
    }
    // Only the autostart entry file path returns a problem text; a Run key failure adds none.
    if (std::string problem = SaveAutostart(); !problem.empty()) problems.push_back(problem);
    for (std::string& problem : addressLists_->SaveLists()) problems.push_back(std::move(problem));
    // Its result adds nothing to the problems shown below.
    updater_->WriteUnsavedListFile();
    // Two problems "A" and "B" show as one message "A\n\nB".
    if (!problems.empty()) platform_.messages.Error(Join(problems, "\n\n"));
}

// Besides queueing values, copies the controls into the state and resets the two timers, so the
// running program follows the saved settings before the batch is applied.
void KorvaneCore::WriteSettingsKey(platform::RegistryBatch& batch) {
    SettingsBatch settings(batch);
    settings.Write("ActivateOnStartup", controls_.CheckBoxAutoLock);
    settings.Write("ListAutoRefresh", controls_.ComboBoxRefreshList);
    settings.Write("TrayDoubleClick", controls_.ComboBoxTrayDoubleClick);
    settings.Write("MonitorDefaultGateway", controls_.CheckBoxGatewayMonitor);
    // The renew timer is disabled, given the new interval and enabled again, so it counts the new
    // period from now: an edit of 0 saves and runs as 1 second.
    const int renewPeriod = std::clamp(controls_.editRenewPeriod, 1, kRenewPeriodMax);
    settings.Write("MonitorDefaultGatewayPeriod", renewPeriod);
    platform_.renewPeriodTimer.SetEnabled(false);
    platform_.renewPeriodTimer.SetInterval(renewPeriod * 1000);
    platform_.renewPeriodTimer.SetEnabled(true);

    settings.Write("EnableWhiteList", controls_.CheckBoxUseWhiteList);
    settings.Write("MonitorClipboard", controls_.CheckBoxClipboardMonitor);
    settings.Write("EnableBalloons", controls_.CheckBoxEnableBalloons);
    settings.Write("UseStaticRoutes", controls_.checkUseStaticRoutes);
    settings.Write("DontDeleteStaticRoutes", controls_.checkDontDeleteStaticRoutes);
    // Only the interval changes here; the balloon timer is not restarted.
    const int balloonTime = std::clamp(controls_.EditBaloonShowTime, 1, kBalloonShowTimeMax);
    settings.Write("BalloonsShowTime", balloonTime);
    platform_.balloonShowTimer.SetInterval(balloonTime * 1000);

    settings.Write("UseVPN", controls_.checkUseVPN);
    wallState_.LanMode = controls_.checkBoxLanMode;
    settings.Write("LanMode", wallState_.LanMode);
    settings.Write("EnablePopupsOnUpdate", controls_.checkBoxEnablePopupsOnUpdate);
    // No selection (-1) is stored as 4294967295, which loads back through ItemIndex as -1.
    settings.Write("BlockByLoopback", controls_.comboBlockByLoopback.itemIndex);
    wallState_.UseVpn = controls_.checkUseVPN;

    wallState_.ExchangeGateway = controls_.editGateway;
    settings.Write("GatewayAddress", wallState_.ExchangeGateway);
    wallState_.ForeignGateway = controls_.editForeignGateway;
    settings.Write("ForeignGatewayAddress", wallState_.ForeignGateway);
    // Resolved from the controls before both the server's name and its address are written.
    routing::ResolveVpnServerOnSave(wallState_, controls_, platform_.resolver);
    settings.Write("VPNServer", wallState_.VpnServerName);
    settings.Write("VPNServerAddress", wallState_.VpnServerAddress);
    // An explicit std::string, for the same overload reason as in ReadSettingsKey.
    settings.Write("Version", std::string(settings::kProgramVersion));

    // The value written is what the updater keeps after adopting the combo's text.
    updater_->AdoptListURL(controls_.ComboBoxTarvelListURL.text);
    settings.Write("TarvelListURL", updater_->CurrentListURL());

    // With no valid selection the stored adapter name and the state are left as they were.
    if (auto adapter = SelectedAdapter(wallState_.Adapters, controls_.comboAdapters)) {
        wallState_.ExchangeAdapter = adapter;
        settings.Write("Tarvel_Adapter", adapter->AdapterName);
    }
    if (auto adapter = SelectedAdapter(wallState_.Adapters, controls_.comboLoopbackAdapter)) {
        wallState_.SecondAdapter = adapter;
        settings.Write("Loopback_Adapter", adapter->AdapterName);
    }
    // A first adapter choice, made when none was configured at start, takes effect now instead of
    // needing the restart that comboAdaptersSelect asks for.
    if (wallState_.ExchangeAdapterName.empty() && wallState_.ExchangeAdapter) AdoptFirstChoice();
    settings.Write("RoundTimeRefresh", controls_.CheckBoxRoundTime);
    // An empty digest removes the value, so a password reset in CheckBoxPasswordClick ends up as a
    // missing Password value.
    if (!passwordDigest_.empty()) {
        settings.Write("Password", passwordDigest_);
    } else {
        settings.Delete("Password");
    }
    settings.Write("DisableAutorefreshOnErrors", controls_.CheckBoxTries);
    settings.Write("ConnectTriesBeforeStop",
                   std::clamp(controls_.EditRefreshTries, 1, kRefreshTriesMax));
}

// Returns the problem text for SaveSettings' message, or empty; in service mode wanted is false,
// so the entry or Run value is removed.
std::string KorvaneCore::SaveAutostart() {
    const bool wanted = controls_.CheckBoxAutorun && !platform_.serviceMode;
    if (!platform_.autostartEntry.empty()) {
        const platform::AutostartEntry entry(platform_.autostartEntry);
        try {
            if (wanted) {
                entry.Write(platform_.programFile);
            } else {
                entry.Remove();
            }
        } catch (const platform::FileError& error) {
            // An autostart entry file error is returned as the problem text.
            return error.what();
        }
        return {};
    }
    try {
        if (!wanted) {
            if (auto run =
                    RegistryKey::Open(platform_.registry, Hive::CurrentUser, kRunKey, false)) {
                run->DeleteValue(kRunValue);
            }
        } else if (auto run =
                       RegistryKey::Open(platform_.registry, Hive::CurrentUser, kRunKey, true)) {
            // Stores the program's path as text under kRunValue.
            run->WriteString(kRunValue, platform_.programFile.string());
        }
    } catch (const platform::RegistryError&) {
        // An unwritable Run key is left alone, as an unopenable one would be.
    }
    return {};
}

// Returns false without saving when the gateway edit is empty or not a valid IPv4 text; on
// success, saves and then reschedules and re-arms.
bool KorvaneCore::ApplySettings() {
    if (controls_.editGateway.empty()) {
        platform_.messages.Notice("Не введен шлюз по умолчанию");
        return false;
    }
    if (!net::IsValidIPv4Text(controls_.editGateway)) {
        // Saved, it would end every later start of the program.
        platform_.messages.Error(
            "Основной шлюз имеет неверный формат (процесс настройки шлюза описан в "
            "документации)");
        return false;
    }
    SaveSettings();
    // Runs after the save, so it sees the saved refresh choices.
    updater_->ScheduleNextUpdate(true);
    // An active wall is activated again with the saved state, unless activation is impossible.
    if (wall_->ActivateChecked() && !trayStatus_.ActivationImpossible()) wall_->ActivateWall();
    return true;
}

// The result is not needed: a refused apply has already shown its message.
void KorvaneCore::ButtonApplyClick() { ApplySettings(); }

void KorvaneCore::ButtonOKClick() {
    // After an adapter change this saves and ends the program; neither the gateway checks nor the
    // wall reactivation of ApplySettings run.
    if (restartNeeded_) {
        SaveSettings();
        platform_.messages.Notice("Вам необходимо перезапустить korvane");
        EndProgram();
        return;
    }
    // An empty gateway returns with no message and the window left open.
    if (controls_.editGateway.empty()) return;
    // The window hides only after a successful apply.
    if (ApplySettings()) platform_.shell.HideMainWindow();
}

void KorvaneCore::checkUseVPNClick() {
    controls_.comboVPNServer.enabled = controls_.checkUseVPN;
    controls_.btnCheckVPNServerEnabled = controls_.checkUseVPN;
}

// Only a choice that replaces one needs the restart: a first one is taken at the save.
void KorvaneCore::comboAdaptersSelect() {
    if (!wallState_.ExchangeAdapterName.empty()) restartNeeded_ = true;
}

// The first adapter choice of a copy nobody had configured counts at once: the gateway
// monitor's next tick finds the adapter and switches the wall as requested.
void KorvaneCore::AdoptFirstChoice() {
    // Needs ExchangeAdapter set; SaveSettings' only call checks it first.
    wallState_.ExchangeAdapterName = wallState_.ExchangeAdapter->AdapterName;
    if (wallState_.SecondAdapterName.empty() && wallState_.SecondAdapter)
        wallState_.SecondAdapterName = wallState_.SecondAdapter->AdapterName;
    // Clears the "adapter not chosen" line that ReadSettingsKey set.
    trayStatus_.SetActivationImpossibleLine("");
}

void KorvaneCore::comboBlockByLoopbackSelect() {
    // Higher methods need more controls: above kBlockRemoveDefaultRoute the loopback adapter combo
    // is usable, and above kBlockVirtualAdapter so are the foreign gateway edit and the black-list
    // tab.
    const int method = routing::BlockingMethod(controls_);
    controls_.comboLoopbackAdapter.enabled = method > routing::kBlockRemoveDefaultRoute;
    controls_.editForeignGatewayEnabled = method > routing::kBlockVirtualAdapter;
    controls_.blackListTabVisible = controls_.editForeignGatewayEnabled;
}

}  // namespace korvane::core
