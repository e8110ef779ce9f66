#pragma once
// The service's views of the core: no tray icon and no windows to show them on (the front-end
// brings them to a user's desktop). The tray keeps its marks for the control requests and
// writes each balloon to the journal; the windows are never visible, their dialogs count as
// cancelled, and the end of the program ends the event loop.
#include <map>
#include <string>

#include "core/shell_view.h"
#include "tray/tray_view.h"

namespace korvane::app {

class ServiceTrayView : public tray::TrayView {
  public:
    ServiceTrayView() { checked_[tray::TrayMenuItem::Deactivate] = true; }
    void SetHint(const std::string& hint) override { hint_ = hint; }
    std::string Hint() const override { return hint_; }
    void SetPicture(tray::TrayPicture picture) override { picture_ = picture; }
    tray::TrayPicture Picture() const override { return picture_; }
    void ShowBalloon(const tray::Balloon& balloon) override;
    void SetChecked(tray::TrayMenuItem item, bool checked) override { checked_[item] = checked; }
    bool Checked(tray::TrayMenuItem item) const override;
    void SetEnabled(tray::TrayMenuItem item, bool enabled) override { enabled_[item] = enabled; }
    bool Enabled(tray::TrayMenuItem item) const override;

  private:
    std::string hint_ = "Korvane (деактивирована)";
    tray::TrayPicture picture_ = tray::TrayPicture::IconOff;
    std::map<tray::TrayMenuItem, bool> checked_;
    std::map<tray::TrayMenuItem, bool> enabled_;
};

class ServiceShellView : public core::ShellView {
  public:
    bool MainWindowVisible() const override { return false; }
    void ShowMainWindow() override;
    void HideMainWindow() override {}
    void SelectFirstPage() override {}
    void BringToFront() override {}
    // No icon and no window here: a request to show the window only brings forward what a
    // front-end shows, and nothing is opened in its stead.
    bool TrayAvailable() const override { return true; }
    void OpenUrl(const std::string& url) override;
    std::optional<std::string> AskPassword() override;
    std::optional<std::string> AskNewPassword() override;
    // Ends the event loop once the handler that asked has returned.
    void EndProgram() override;
};

}  // namespace korvane::app
