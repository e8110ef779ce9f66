// The windows' actions by name, and the one dispatch both views go through.
#include "core/ui_commands.h"

#include <array>
#include <utility>

#include "core/korvane_core.h"
#include "routing/vpn_server.h"

namespace korvane::core {

namespace {

using enum UiCommand;

// Each command paired once with its name; the array's size must equal the number of entries.
constexpr std::array<std::pair<UiCommand, std::string_view>, 30> kNames{{
    {ButtonExitClick, "ButtonExitClick"},
    {ButtonApplyClick, "ButtonApplyClick"},
    {ButtonOKClick, "ButtonOKClick"},
    {CheckBoxClipboardMonitorClick, "CheckBoxClipboardMonitorClick"},
    {CheckBoxPasswordClick, "CheckBoxPasswordClick"},
    {CheckBoxEnableBalloonsClick, "CheckBoxEnableBalloonsClick"},
    {comboAdaptersSelect, "comboAdaptersSelect"},
    {comboBlockByLoopbackSelect, "comboBlockByLoopbackSelect"},
    {checkUseVPNClick, "checkUseVPNClick"},
    {btnCheckVPNServerClick, "btnCheckVPNServerClick"},
    {ComboBoxRefreshListChange, "ComboBoxRefreshListChange"},
    {CheckBoxTriesClick, "CheckBoxTriesClick"},
    {ButtonRefreshClick, "ButtonRefreshClick"},
    {CheckBoxUseWhiteListClick, "CheckBoxUseWhiteListClick"},
    {EditUrlChange, "EditUrlChange"},
    {ButtonAddUrlClick, "ButtonAddUrlClick"},
    {EditURL2Change, "EditURL2Change"},
    {ButtonAddUrl2Click, "ButtonAddUrl2Click"},
    {listboxPluginsClick, "listboxPluginsClick"},
    {btnPluginConfigClick, "btnPluginConfigClick"},
    {btnPluginHelpClick, "btnPluginHelpClick"},
    {TrayMenuItemClick, "TrayMenuItemClick"},
    {TrayIconDblClick, "TrayIconDblClick"},
    {EditAddressChange, "EditAddressChange"},
    {ButtonCheckClick, "ButtonCheckClick"},
    {CheckFormEscape, "CheckFormEscape"},
    {CheckFormEnter, "CheckFormEnter"},
    {CheckFormClose, "CheckFormClose"},
    {ClipboardChanged, "ClipboardChanged"},
    {None, "None"},
}};

}  // namespace

// Linear search of kNames; a command missing from the table gives an empty view.
std::string_view UiCommandName(UiCommand command) {
    for (const auto& [known, name] : kNames) {
        if (known == command) return name;
    }
    return {};
}

// Exact, case-sensitive match against the names in kNames; an unknown name gives nullopt.
std::optional<UiCommand> UiCommandFromName(std::string_view name) {
    for (const auto& [known, knownName] : kNames) {
        if (knownName == name) return known;
    }
    return std::nullopt;
}

// Names in table order, "None" last.
std::vector<std::string_view> UiCommandNames() {
    std::vector<std::string_view> names;
    for (const auto& [command, name] : kNames) names.push_back(name);
    return names;
}

void KorvaneCore::RunUiCommand(const UiCommandCall& call) {
    // After the program has ended, every command is dropped, including the dialogs' and the
    // clipboard's.
    if (ended_) return;
    switch (call.command) {
        case UiCommand::ButtonExitClick:
            return this->ButtonExitClick();
        case UiCommand::ButtonApplyClick:
            return this->ButtonApplyClick();
        case UiCommand::ButtonOKClick:
            return this->ButtonOKClick();
        case UiCommand::CheckBoxClipboardMonitorClick:
            return clipboardMonitor_->CheckBoxClipboardMonitorClick();
        case UiCommand::CheckBoxPasswordClick:
            return this->CheckBoxPasswordClick();
        case UiCommand::CheckBoxEnableBalloonsClick:
            return lists::CheckBoxEnableBalloonsClick(controls_);
        case UiCommand::comboAdaptersSelect:
            return this->comboAdaptersSelect();
        case UiCommand::comboBlockByLoopbackSelect:
            return this->comboBlockByLoopbackSelect();
        case UiCommand::checkUseVPNClick:
            return this->checkUseVPNClick();
        case UiCommand::btnCheckVPNServerClick:
            return routing::btnCheckVPNServerClick(controls_, platform_.resolver,
                                                   platform_.messages);
        case UiCommand::ComboBoxRefreshListChange:
            return updater_->ComboBoxRefreshListChange();
        case UiCommand::CheckBoxTriesClick:
            return updater_->CheckBoxTriesClick();
        case UiCommand::ButtonRefreshClick:
            return updater_->ButtonRefreshClick();
        case UiCommand::CheckBoxUseWhiteListClick:
            return addressLists_->CheckBoxUseWhiteListClick();
        case UiCommand::EditUrlChange:
            return addressLists_->EditUrlChange();
        case UiCommand::ButtonAddUrlClick:
            return addressLists_->ButtonAddUrlClick();
        case UiCommand::EditURL2Change:
            return addressLists_->EditURL2Change();
        case UiCommand::ButtonAddUrl2Click:
            return addressLists_->ButtonAddUrl2Click();
        case UiCommand::listboxPluginsClick:
            return pluginHost_->listboxPluginsClick();
        case UiCommand::btnPluginConfigClick:
            return pluginHost_->btnPluginConfigClick();
        case UiCommand::btnPluginHelpClick:
            return pluginHost_->btnPluginHelpClick();
        case UiCommand::TrayMenuItemClick: {
            // A missing argument is looked up as empty text; a name that maps to no menu item is
            // ignored.
            const std::optional<tray::TrayMenuItem> item =
                tray::TrayMenuItemFromName(call.argument.value_or(""));
            if (!item) return;
            // "Проверить URL..." shows the check window and needs no password.
            if (*item == tray::TrayMenuItem::N4) return checkAddressForm_->Show();
            return RunMenuCommand(*item);
        }
        case UiCommand::TrayIconDblClick:
            return this->TrayIconDblClick();
        case UiCommand::EditAddressChange:
            return checkAddressForm_->EditAddressChange();
        case UiCommand::ButtonCheckClick:
            return checkAddressForm_->ButtonCheckClick();
        case UiCommand::CheckFormEscape:
            // 27 is the ASCII Escape code.
            return checkAddressForm_->FormKeyPress(27);
        case UiCommand::CheckFormEnter:
            // Enter arrives as a carriage return, the same key the form receives from the
            // keyboard.
            return checkAddressForm_->FormKeyPress('\r');
        case UiCommand::CheckFormClose:
            return checkAddressForm_->Hide();
        case UiCommand::ClipboardChanged:
            // The lambda captures the call by reference, so the argument is valid only while this
            // call runs.
            return clipboardMonitor_->ClipboardChanged([&call] { return call.argument; });
        case UiCommand::None:
            return;
    }
}

}  // namespace korvane::core
