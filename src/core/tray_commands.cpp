// The tray menu's commands, the double-click actions and the settings password guard.
#include "core/korvane_core.h"
#include "core/password.h"

namespace korvane::core {

using tray::TrayMenuItem;

// Ignored after the program has ended and for disabled menu items; the double-click actions come
// through here too, so they follow the menu's enabled state.
void KorvaneCore::RunMenuCommand(tray::TrayMenuItem item) {
    if (ended_ || !platform_.tray.Enabled(item)) return;
    switch (item) {
        case tray::TrayMenuItem::Activate:
            ActivateClick();
            break;
        case tray::TrayMenuItem::Deactivate:
            DeactivateClick();
            break;
        case tray::TrayMenuItem::Settings:
            SettingsClick();
            break;
        case tray::TrayMenuItem::WhiteListOn:
        case tray::TrayMenuItem::WhiteListOff:
            WhiteListOnClick(item);
            break;
        case tray::TrayMenuItem::PauseRefreshing:
            updater_->PauseRefreshingClick();
            break;
        case tray::TrayMenuItem::MenuExit:
            ButtonExitClick();
            break;
        // The separator does nothing here; RunUiCommand shows the check window for this item
        // before reaching here.
        case tray::TrayMenuItem::N4:
            break;  // a separator
    }
}

void KorvaneCore::ActivateClick() {
    // Asks for no password; the activated balloon is shown even when activation is impossible.
    if (!trayStatus_.ActivationImpossible()) wall_->ActivateWall();
    trayStatus_.ShowStatusBalloon(tray::kStateActivated);
}

void KorvaneCore::DeactivateClick() {
    // A cancelled or wrong password leaves the wall as it is and shows no balloon.
    if (!PasswordCheck()) return;
    wall_->DeactivateWall();
    trayStatus_.ShowStatusBalloon(tray::kStateDeactivated);
}

void KorvaneCore::SettingsClick() {
    if (!PasswordCheck()) return;
    platform_.shell.SelectFirstPage();
    platform_.shell.ShowMainWindow();
}

// The two items act as a radio pair; the white-list handler runs only when the box's tick really
// changes.
void KorvaneCore::WhiteListOnClick(tray::TrayMenuItem clicked) {
    const bool on = clicked == tray::TrayMenuItem::WhiteListOn;
    platform_.tray.SetChecked(tray::TrayMenuItem::WhiteListOn, on);
    platform_.tray.SetChecked(tray::TrayMenuItem::WhiteListOff, !on);
    if (controls_.CheckBoxUseWhiteList != on) {
        controls_.CheckBoxUseWhiteList = on;
        addressLists_->CheckBoxUseWhiteListClick();
    }
    // An active wall is activated again so that it follows the white-list choice.
    if (wall_->ActivateChecked()) wall_->ActivateWall();
}

void KorvaneCore::TrayIconDblClick() {
    // 1 shows the check window, 2 the settings and 3 toggles the wall; 0 and -1 do nothing.
    switch (controls_.ComboBoxTrayDoubleClick) {
        case 1:
            checkAddressForm_->Show();
            break;
        case 2:
            // A visible window is only brought forward, with no password prompt.
            if (platform_.shell.MainWindowVisible()) {
                platform_.shell.BringToFront();
            } else {
                RunMenuCommand(tray::TrayMenuItem::Settings);
            }
            break;
        case 3:
            RunMenuCommand(wall_->ActivateChecked() ? tray::TrayMenuItem::Deactivate
                                                    : tray::TrayMenuItem::Activate);
            break;
        default:
            break;  // "Ничего не делать", or no choice
    }
}

bool KorvaneCore::PasswordCheck() {
    if (passwordDigest_.empty()) return true;
    const std::optional<std::string> typed = platform_.shell.AskPassword();
    // A cancelled prompt fails the check, like a wrong password.
    return typed && PasswordDigestText(*typed) == passwordDigest_;
}

// The program changes the box's tick without raising its click, so no click has to be ignored.
void KorvaneCore::CheckBoxPasswordClick() {
    if (controls_.CheckBoxPassword) {
        const std::optional<std::string> password = platform_.shell.AskNewPassword();
        // Ticking asks for a new password; a cancelled dialog or an empty text unticks the box and
        // keeps the old digest.
        if (password && !password->empty()) {
            passwordDigest_ = PasswordDigestText(*password);
        } else {
            controls_.CheckBoxPassword = false;
        }
        return;
    }
    platform::Message question{"Вы уверены что хотите сбросить текущий пароль?", "Сброс пароля",
                               platform::MessageIcon::Question, platform::MessageButtons::YesNo};
    question.defaultButton = platform::MessageAnswer::No;
    const platform::MessageAnswer answer = platform_.messages.Show(question);
    // Unticking resets the password only after Yes; any other answer ticks the box again.
    if (answer == platform::MessageAnswer::Yes) {
        passwordDigest_.clear();
    } else {
        controls_.CheckBoxPassword = true;
    }
}

}  // namespace korvane::core
