#pragma once
// Every action a window or the tray can ask of the core, by name: the in-process window and a
// front-end attached over the control socket run the same handler through RunUiCommand.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::core {

enum class UiCommand {
    // Settings window
    ButtonExitClick,
    ButtonApplyClick,
    ButtonOKClick,
    CheckBoxClipboardMonitorClick,
    CheckBoxPasswordClick,
    CheckBoxEnableBalloonsClick,
    comboAdaptersSelect,
    comboBlockByLoopbackSelect,
    checkUseVPNClick,
    btnCheckVPNServerClick,
    ComboBoxRefreshListChange,
    CheckBoxTriesClick,
    ButtonRefreshClick,
    CheckBoxUseWhiteListClick,
    EditUrlChange,
    ButtonAddUrlClick,
    EditURL2Change,
    ButtonAddUrl2Click,
    listboxPluginsClick,
    btnPluginConfigClick,
    btnPluginHelpClick,
    // Tray: the argument is the menu item's name (tray::TrayMenuItemName)
    TrayMenuItemClick,
    TrayIconDblClick,
    // Address check window
    EditAddressChange,
    ButtonCheckClick,
    CheckFormEscape,
    CheckFormEnter,
    CheckFormClose,
    // The session's clipboard changed: the argument is its text, none when it holds no text
    ClipboardChanged,
    // Only the working copy changed (an edit): nothing to run
    None,
};

struct UiCommandCall {
    UiCommand command = UiCommand::None;
    std::optional<std::string> argument;
};

std::string_view UiCommandName(UiCommand command);
std::optional<UiCommand> UiCommandFromName(std::string_view name);
// Every command's name, in the order of the enum: what a front-end may send.
std::vector<std::string_view> UiCommandNames();

}  // namespace korvane::core
