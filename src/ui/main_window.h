#pragma once
// The settings window TKorvaneMainForm: a thin view over the core, reached through a
// core::WindowLink (in this process or in the service). Every control is bound to its field of
// settings::Controls; an edit writes the field, runs the core's handler and then every widget is
// refreshed from the fields. In the process of the core it is also the core's ShellView.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/shell_view.h"
#include "core/window_link.h"
#include "platform/messages.h"
#include "settings/controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace korvane::core {
class UpdateCheck;
}  // namespace korvane::core

namespace korvane::ui {

class MainWindow : public QWidget, public core::ShellView {
    Q_OBJECT

  public:
    explicit MainWindow(platform::Messages& messages);

    // The core is built over this window (as its ShellView), so it is attached afterwards.
    void Attach(core::WindowLink& link);
    // The links of "О программе" and the banner open through it.
    void AttachLinks(core::UpdateCheck& links) { links_ = &links; }
    // Where TrayAvailable's answer comes from: the tray icon's view of the session.
    void SetTrayAvailability(std::function<bool()> available) {
        trayAvailability_ = std::move(available);
    }
    // Fixes what TrayAvailable answers (tests).
    void SetTrayAvailable(bool available) { trayAvailable_ = available; }
    // Every widget takes its field's current state.
    void Refresh();
    // With no screen nobody could answer the password dialogs: they count as cancelled.
    void SetNoScreen(bool noScreen) { noScreen_ = noScreen; }

    bool MainWindowVisible() const override { return isVisible(); }
    void ShowMainWindow() override;
    void HideMainWindow() override { hide(); }
    void SelectFirstPage() override;
    void BringToFront() override;
    bool TrayAvailable() const override;
    void OpenUrl(const std::string& url) override;
    std::optional<std::string> AskPassword() override;
    std::optional<std::string> AskNewPassword() override;
    void EndProgram() override;

  protected:
    // Closing the window hides it to the tray; the program goes on.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    using Handler = std::function<void()>;

    // Runs a core handler on the UI's behalf, then refreshes every widget.
    void Run(const Handler& handler);
    Handler Command(core::UiCommand command);

    QCheckBox* Check(const char* name, const char* caption, bool settings::Controls::*tick,
                     bool settings::Controls::*enabled = nullptr, Handler click = {});
    QSpinBox* Spin(const char* name, int minimum, int maximum, int settings::Controls::*value,
                   bool settings::Controls::*enabled = nullptr, Handler change = {});
    QLineEdit* Line(const char* name, std::string settings::Controls::*text,
                    bool settings::Controls::*enabled = nullptr, Handler change = {});
    QLineEdit* ReadOnly(const char* name, std::string settings::Controls::*text);
    QComboBox* IndexCombo(const char* name, const std::vector<const char*>& items,
                          int settings::Controls::*index, Handler select = {});
    QComboBox* StateCombo(const char* name, bool editable,
                          settings::ComboState settings::Controls::*state, Handler select = {});
    QPlainTextEdit* Memo(const char* name, std::vector<std::string> settings::Controls::*lines,
                         bool settings::Controls::*enabled = nullptr);
    QLabel* Label(const char* name, std::string settings::Controls::*text);
    QPushButton* Button(const char* name, const char* caption, Handler click,
                        bool settings::Controls::*enabled = nullptr);

    QWidget* ParametersPage();
    QWidget* AdaptersPage();
    QWidget* SubnetListPage();
    QWidget* WhiteListPage();
    QWidget* PluginsPage();
    QWidget* BlackListPage();
    QWidget* AboutPage();
    QWidget* BannerPanel();
    QListWidget* LogList();
    QListWidget* PluginList();

    settings::Controls& controls();

    platform::Messages& messages_;
    core::WindowLink* link_ = nullptr;
    core::UpdateCheck* links_ = nullptr;
    std::optional<bool> trayAvailable_;
    std::function<bool()> trayAvailability_;
    QTabWidget* pages_;
    QWidget* blackListPage_ = nullptr;
    std::vector<Handler> refreshers_;
    bool refreshing_ = false;
    bool noScreen_ = false;
};

}  // namespace korvane::ui
