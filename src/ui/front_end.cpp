#include "ui/front_end.h"

#include <QApplication>
#include <QClipboard>
#include <cstdio>

#include "event_loop/ui_thread.h"
#include "platform/http.h"
#include "ui/shell.h"

namespace korvane::ui {

FrontEnd::FrontEnd(const FrontEndOptions& options)
    : options_(options),
      messages_(options.messages ? *options.messages : qtMessages_),
      mainWindow_(messages_) {
    qtMessages_.SetParent(&mainWindow_);
    mirror_ = std::make_unique<remote::CoreMirror>(
        remote::MirrorViews{tray_, messages_, mainWindow_},
        [this](const remote::Json& message) { Send(message); });
    checkWindow_ = std::make_unique<CheckAddressWindow>(*mirror_);
    checkUpdateHttp_ = std::make_unique<platform::CurlHttpGet>(event_loop::MakePostToUiThread());
    updateCheck_ = std::make_unique<core::UpdateCheck>(core::UpdateCheck::Parts{
        *checkUpdateHttp_, checkUpdateTimer_, messages_, mainWindow_, mirror_->controls()});
    mainWindow_.SetTrayAvailability([this] { return tray_.TrayAvailable(); });
    // The core's balloons leave the screen after the display time configured there.
    tray_.balloonDisplaySeconds = [this] { return mirror_->controls().EditBaloonShowTime; };
    tray_.onNoTray = [this] { OfferWindowWithoutTray(); };
    mainWindow_.Attach(*mirror_);
    mainWindow_.AttachLinks(*updateCheck_);
    mirror_->onChanged = [this] { Refresh(); };
    mirror_->onShowCheckWindow = [this] { checkWindow_->ShowFromCore(); };
    mirror_->onEnded = [this] {
        finished_ = true;
        mainWindow_.EndProgram();
    };
    mirror_->onRefused = [this](const std::string& reason) {
        finished_ = true;
        std::fprintf(stderr, "korvane: %s\n", reason.c_str());
        // Without a screen nobody could close the box: standard error says it already.
        if (options_.messages || QGuiApplication::platformName() != QLatin1String("offscreen"))
            messages_.Error(reason);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
    };

    tray_.onMenuItem = [this](tray::TrayMenuItem item) {
        if (!mirror_->Attached()) {
            if (item == tray::TrayMenuItem::MenuExit) QCoreApplication::quit();
            return;
        }
        mirror_->Run(
            {core::UiCommand::TrayMenuItemClick, std::string(tray::TrayMenuItemName(item))});
    };
    tray_.onDoubleClick = [this] {
        if (mirror_->Attached()) mirror_->Run({core::UiCommand::TrayIconDblClick, std::nullopt});
    };

    connect(&socket_, &QLocalSocket::connected, this, [this] {
        decoder_ = remote::FrameDecoder(remote::kMaxEventPayload);
        Send(mirror_->Hello());
    });
    connect(&socket_, &QLocalSocket::readyRead, this, [this] { Read(); });
    connect(&socket_, &QLocalSocket::disconnected, this, [this] { Lost(); });
    // A failed connection attempt may report its error while the socket still says it is
    // connecting; the state's own change is what counts.
    connect(&socket_, &QLocalSocket::stateChanged, this,
            [this](QLocalSocket::LocalSocketState state) {
                if (state == QLocalSocket::UnconnectedState) Lost();
            });
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this] {
        if (socket_.state() == QLocalSocket::UnconnectedState) Lost();
    });
    // Tried again every period until a core answers; an attempt still hanging is given up.
    retry_.setSingleShot(false);
    retry_.setInterval(options_.retryMilliseconds);
    connect(&retry_, &QTimer::timeout, this, [this] { Connect(); });
}

FrontEnd::~FrontEnd() {
    finished_ = true;
    tray_.onMenuItem = nullptr;
    tray_.onDoubleClick = nullptr;
    tray_.onNoTray = nullptr;
    tray_.onTrayDecided = nullptr;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->disconnect(this);
    socket_.abort();
}

void FrontEnd::Start() {
    updateCheck_->Start();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        Connect();
        return;
    }
    // The hello tells the core whether this session has a tray: attached once that is known
    // (at login the panel may come a few seconds after the program).
    tray_.onTrayDecided = [this] { Connect(); };
    tray_.Show();
}

void FrontEnd::Connect() {
    if (finished_ || mirror_->Attached()) return retry_.stop();
    if (socket_.state() == QLocalSocket::ConnectedState) return;  // the snapshot is on its way
    if (socket_.state() != QLocalSocket::UnconnectedState) socket_.abort();
    socket_.connectToServer(QString::fromStdString(options_.socketFile.string()));
}

void FrontEnd::Send(const remote::Json& message) {
    const std::string frame = remote::EncodeFrame(message);
    socket_.write(frame.data(), static_cast<qint64>(frame.size()));
}

void FrontEnd::Read() {
    const QByteArray bytes = socket_.readAll();
    decoder_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    try {
        while (std::optional<remote::Json> message = decoder_.Next()) {
            const bool wasAttached = mirror_->Attached();
            mirror_->Received(*message);
            if (!wasAttached && mirror_->Attached()) {
                lostTold_ = false;
                retry_.stop();
                ShowDetached(false);
                // This session's clipboard at attach time, as the core would look at its own.
                ClipboardChanged();
                OfferWindowWithoutTray();
            }
            if (finished_) return;
        }
    } catch (const remote::Json::exception&) {
        socket_.abort();  // a core that speaks nonsense is treated as gone
        return;
    }
    if (decoder_.Broken()) socket_.abort();
}

// Without a notification area the window is the only way in, behind the password: once the
// tray's start wait found none (at once offscreen) and the core is there to open it.
void FrontEnd::OfferWindowWithoutTray() {
    const bool noTray =
        QGuiApplication::platformName() == QLatin1String("offscreen") || tray_.NoTray();
    if (windowOffered_ || !noTray || !mirror_->Attached() || mainWindow_.TrayAvailable()) return;
    windowOffered_ = true;
    mirror_->Run({core::UiCommand::TrayMenuItemClick,
                  std::string(tray::TrayMenuItemName(tray::TrayMenuItem::Settings))});
}

// The core stopped or restarts: said once, then tried again until it is back.
void FrontEnd::Lost() {
    if (finished_) return;
    if (!lostTold_) {
        lostTold_ = true;
        tray_.SetHint(kCoreLostHint);
        tray_.SetPicture(tray::TrayPicture::UnavailableDeactivated);
    }
    ShowDetached(true);
    mirror_->Hello();  // forgets the connection's state
    if (!retry_.isActive()) retry_.start();
}

void FrontEnd::ShowDetached(bool detached) {
    // On attaching, the snapshot has set the menu as the core has it.
    for (const auto& [item, name] : tray::kTrayMenuItemNames) {
        if (detached && item != tray::TrayMenuItem::MenuExit) tray_.SetEnabled(item, false);
    }
    mainWindow_.setEnabled(!detached);
    checkWindow_->setEnabled(!detached);
}

void FrontEnd::Refresh() {
    if (mirror_->Ended()) return;
    mainWindow_.Refresh();
    checkWindow_->Refresh();
}

// Only while the core monitors the clipboard: other texts never leave the session.
void FrontEnd::ClipboardChanged() {
    if (!mirror_->Attached() || !mirror_->controls().CheckBoxClipboardMonitor) return;
    mirror_->Run({core::UiCommand::ClipboardChanged, ClipboardText()});
}

}  // namespace korvane::ui
