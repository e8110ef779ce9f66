/*
 * Builds the settings window as a set of tab pages. Each control helper ties a widget, by member
 * pointer, to a field of the settings::Controls reached through link_. A user change writes that
 * field and runs a handler through Run, and the helper also registers a refresher that copies the
 * field back into the widget. Refresh calls every refresher with refreshing_ set, so the signals
 * that the widgets' own setters emit are ignored. Until Attach supplies the link, edits are
 * dropped. The window also serves the shell: it shows itself centred, asks for passwords, opens
 * links, ends the program, and hides instead of closing or minimising where there is a tray.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "ui/layout_helpers.h"
#include "ui/password_dialogs.h"

namespace korvane::ui {

using namespace layout;

namespace {

// Nobody can type a password: the dialog counts as cancelled, and standard error says so.
std::optional<std::string> NoScreenPrompt(const char* caption) {
    // Used where noScreen_ is set: nothing is shown, and the caller gets the same result as a
    // cancelled dialog.
    std::fprintf(stderr, "%s: no screen to ask for the password on: cancelled\n", caption);
    return std::nullopt;
}

}  // namespace

// The pages are built in tab order. Their helpers only register refreshers, which do nothing until
// Attach sets link_.
MainWindow::MainWindow(platform::Messages& messages) : messages_(messages) {
    setObjectName("KorvaneMainForm");
    setWindowTitle("Korvane");
    // Fixed size, a system menu and a minimise button, never maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    pages_ = new QTabWidget;
    pages_->setObjectName("PageControl1");
    // Without scroll buttons, every tab stays visible in one row, and the fixed-size window grows
    // to fit them.
    pages_->setUsesScrollButtons(false);
    ParametersPage();
    AdaptersPage();
    SubnetListPage();
    WhiteListPage();
    PluginsPage();
    // Kept so that Refresh can show or hide this tab from blackListTabVisible.
    blackListPage_ = BlackListPage();
    AboutPage();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button("ButtonExit", "Выгрузить", Command(core::UiCommand::ButtonExitClick)));
    buttons->addStretch();
    buttons->addWidget(Button("ButtonApply", "Применить", Command(core::UiCommand::ButtonApplyClick)));
    QPushButton* ok = Button("ButtonOK", "ОК", Command(core::UiCommand::ButtonOKClick));
    // Button turns autoDefault off, so only OK reacts as the default button, whichever button has
    // focus.
    ok->setDefault(true);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    layout->addWidget(BannerPanel());
    // The window takes the size its contents need at the current font and scale, and keeps it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Requires Attach to have run: link_ is dereferenced without a check. Every caller here first
// checks link_ or runs from Refresh.
settings::Controls& MainWindow::controls() { return link_->controls(); }

// The returned handler carries the command and runs it with no argument.
MainWindow::Handler MainWindow::Command(core::UiCommand command) {
    return [this, command] { link_->Run({command, std::nullopt}); };
}

// The link's change notice refreshes the window, except during a refresh, which keeps Refresh from
// running inside itself.
void MainWindow::Attach(core::WindowLink& link) {
    link_ = &link;
    link.onChanged = [this] {
        if (!refreshing_) Refresh();
    };
    Refresh();
}

void MainWindow::Refresh() {
    if (!link_) return;
    refreshing_ = true;
    for (const Handler& refresh : refreshers_) refresh();
    // Done after the refreshers, so the tab follows the controls as they now are.
    pages_->setTabVisible(pages_->indexOf(blackListPage_), controls().blackListTabVisible);
    refreshing_ = false;
}

void MainWindow::Run(const Handler& handler) {
    // Actions that arrive during a refresh come from setters, not from the user, and before Attach
    // there is nothing to run them against.
    if (refreshing_ || !link_) return;
    // A plain edit runs nothing, but a core in another process still learns of it.
    handler ? handler() : link_->Run({core::UiCommand::None, std::nullopt});
    // Once the link reports that the program has ended, the widgets are no longer refreshed.
    if (!link_->Ended()) Refresh();
}

// ---- Bound controls ----

QCheckBox* MainWindow::Check(const char* name, const char* caption, bool settings::Controls::*tick,
                             bool settings::Controls::*enabled, Handler click) {
    auto* box = new QCheckBox(Q(caption));
    box->setObjectName(name);
    // clicked fires only on user action, unlike toggled, so setChecked in the refresher does not
    // write back.
    connect(box, &QCheckBox::clicked, this, [this, tick, click](bool checked) {
        if (refreshing_ || !link_) return;
        controls().*tick = checked;
        Run(click);
    });
    refreshers_.push_back([this, box, tick, enabled] {
        box->setChecked(controls().*tick);
        // A null enabled pointer leaves the widget's enabled state alone.
        if (enabled) box->setEnabled(controls().*enabled);
    });
    return box;
}

QSpinBox* MainWindow::Spin(const char* name, int minimum, int maximum,
                           int settings::Controls::*value, bool settings::Controls::*enabled,
                           Handler change) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    // valueChanged also fires from setValue and on every typed digit, so the guard matters, and
    // each digit runs the handler.
    connect(spin, &QSpinBox::valueChanged, this, [this, value, change](int number) {
        if (refreshing_ || !link_) return;
        controls().*value = number;
        Run(change);
    });
    refreshers_.push_back([this, spin, value, enabled] {
        spin->setValue(controls().*value);
        if (enabled) spin->setEnabled(controls().*enabled);
    });
    return spin;
}

QLineEdit* MainWindow::Line(const char* name, std::string settings::Controls::*text,
                            bool settings::Controls::*enabled, Handler change) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // textChanged also fires for setText, so without the refreshing_ guard a refresh would write
    // back and run the handler.
    connect(edit, &QLineEdit::textChanged, this, [this, text, change](const QString& typed) {
        if (refreshing_ || !link_) return;
        controls().*text = typed.toStdString();
        Run(change);
    });
    refreshers_.push_back([this, edit, text, enabled] {
        const QString shown = Q(controls().*text);
        // Setting only on a difference keeps the cursor in place while the user types.
        if (edit->text() != shown) edit->setText(shown);
        if (enabled) edit->setEnabled(controls().*enabled);
    });
    return edit;
}

QLineEdit* MainWindow::ReadOnly(const char* name, std::string settings::Controls::*text) {
    // Still bound like Line, but the user cannot type into it, so only refreshes change it.
    QLineEdit* edit = Line(name, text);
    edit->setReadOnly(true);
    return edit;
}

QComboBox* MainWindow::IndexCombo(const char* name, const std::vector<const char*>& items,
                                  int settings::Controls::*index, Handler select) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    for (const char* item : items) combo->addItem(Q(item));
    // addItem during construction already emits currentIndexChanged(0); link_ is still null then,
    // so the guard drops it.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, index, select](int chosen) {
        if (refreshing_ || !link_) return;
        controls().*index = chosen;
        Run(select);
    });
    refreshers_.push_back([this, combo, index] {
        const int chosen = controls().*index;
        // An index outside the items clears the selection. With three items, for example, an index
        // of 3 becomes -1.
        combo->setCurrentIndex(chosen >= 0 && chosen < combo->count() ? chosen : -1);
    });
    return combo;
}

QComboBox* MainWindow::StateCombo(const char* name, bool editable,
                                  settings::ComboState settings::Controls::*state, Handler select) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setEditable(editable);
    // Both the index and the visible text are stored, so an editable combo's text matches the
    // chosen item.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, state, select](int chosen) {
        if (refreshing_ || !link_) return;
        (controls().*state).itemIndex = chosen;
        (controls().*state).text = combo->currentText().toStdString();
        Run(select);
    });
    if (editable) {
        // Typed text is stored without running a handler; the core sees it with the next command.
        connect(combo, &QComboBox::editTextChanged, this, [this, state](const QString& typed) {
            if (refreshing_ || !link_) return;
            (controls().*state).text = typed.toStdString();
        });
    }
    refreshers_.push_back([this, combo, state, editable] {
        const settings::ComboState& s = controls().*state;
        QStringList items;
        for (const std::string& item : s.items) items << Q(item);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        // The list is rebuilt only when it differs, because clear and addItems reset the
        // selection.
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        combo->setCurrentIndex(s.itemIndex >= 0 && s.itemIndex < combo->count() ? s.itemIndex : -1);
        // Checked after the index is set, because setting the index replaces an editable combo's
        // text.
        if (editable && combo->currentText() != Q(s.text)) combo->setEditText(Q(s.text));
        combo->setEnabled(s.enabled);
    });
    return combo;
}

QPlainTextEdit* MainWindow::Memo(const char* name,
                                 std::vector<std::string> settings::Controls::*lines,
                                 bool settings::Controls::*enabled) {
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Memo edits only update the lines and run nothing. The core sees them on the next command.
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, lines] {
        if (refreshing_ || !link_) return;
        std::vector<std::string>& target = controls().*lines;
        target.clear();
        const QString text = memo->toPlainText();
        // Empty text gives no lines rather than one empty line. "a\nb" gives {"a","b"}, and "a\n"
        // gives {"a",""}.
        if (!text.isEmpty()) {
            for (const QString& line : text.split('\n')) target.push_back(line.toStdString());
        }
    });
    refreshers_.push_back([this, memo, lines, enabled] {
        QStringList text;
        for (const std::string& line : controls().*lines) text << Q(line);
        const QString joined = text.join('\n');
        // Comparing first avoids resetting the cursor and scroll position when nothing changed.
        if (memo->toPlainText() != joined) memo->setPlainText(joined);
        if (enabled) memo->setEnabled(controls().*enabled);
    });
    return memo;
}

QLabel* MainWindow::Label(const char* name, std::string settings::Controls::*text) {
    auto* label = new QLabel;
    label->setObjectName(name);
    // Display only: no signal is connected, and the text follows the controls on each refresh.
    refreshers_.push_back([this, label, text] { label->setText(Q(controls().*text)); });
    return label;
}

QPushButton* MainWindow::Button(const char* name, const char* caption, Handler click,
                                bool settings::Controls::*enabled) {
    auto* button = new QPushButton(Q(caption));
    button->setObjectName(name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, click] { Run(click); });
    // Without an enabled field, no refresher is registered, and the button stays enabled.
    if (enabled) {
        refreshers_.push_back([this, button, enabled] { button->setEnabled(controls().*enabled); });
    }
    return button;
}

// ---- ShellView ----

void MainWindow::ShowMainWindow() {
    // The widgets are brought up to date before the window appears.
    Refresh();
    // Only a hidden window is sized and centred on its screen; a visible one keeps its place.
    if (!isVisible()) {
        adjustSize();
        if (const QScreen* shown = screen()) {
            move(shown->availableGeometry().center() - rect().center());
        }
    }
    // showNormal also restores a minimised window.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::SelectFirstPage() { pages_->setCurrentIndex(0); }

// An answer set in trayAvailable_ wins. Otherwise the callback given through SetTrayAvailability
// is asked, and with neither the answer is false.
bool MainWindow::TrayAvailable() const {
    // Never Qt's own check: Qt answers it once per process, and an answer given before the
    // panel came would keep the icon off a StatusNotifierItem host for good.
    if (trayAvailable_) return *trayAvailable_;
    return trayAvailability_ && trayAvailability_();
}

void MainWindow::OpenUrl(const std::string& url) {
    QDesktopServices::openUrl(QUrl(Q(url), QUrl::StrictMode));
}

// Raises whichever application window is active, which can be a dialog, and falls back to this
// window. Nothing happens when that window is hidden.
void MainWindow::BringToFront() {
    QWidget* active = QApplication::activeWindow();
    if (!active) active = this;
    if (!active->isVisible()) return;
    active->raise();
    active->activateWindow();
}

std::optional<std::string> MainWindow::AskPassword() {
    if (noScreen_) return NoScreenPrompt("Korvane");
    return PasswordPrompt().Ask();
}

std::optional<std::string> MainWindow::AskNewPassword() {
    if (noScreen_) return NoScreenPrompt("Установка пароля");
    // The dialog is parented to this window only while the window is shown.
    return SetPasswordDialog(messages_, isVisible() ? this : nullptr).Ask();
}

// Queued, so the handler that ended the program returns before the event loop stops.
void MainWindow::EndProgram() {
    hide();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close is refused and the window only hidden, so the program keeps running.
    event->ignore();
    hide();
}

// Minimising hides the window to the tray, where there is one to bring it back from.
void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Deferred so the state change finishes first. The minimised flag is then cleared, so that the
    // next show does not come up minimised.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            hide();
            setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    }
}

}  // namespace korvane::ui
