// The korvane program: the routing backend and settings store named by the environment (the
// sandbox sets a simulated network and a private registry), the settings window in the tray,
// one copy per runtime folder, other programs' requests on the control socket.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "message_box/qt_messages.h"
#include "platform/autostart.h"
#include "platform/control_socket.h"
#include "platform/instance.h"
#include "platform/iphelper.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/runtime_folder.h"
#include "platform/service.h"
#include "platform/termination_signals.h"
#include "ui/shell.h"
#include "ui/translations.h"
#include "ui/ui_thread.h"

namespace {

std::filesystem::path RunningProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

// Qt's offscreen platform reports every window operation it cannot do (raise, size hints);
// nobody sees its windows, so those notices are noise on every start.
void QuietOffscreenNotices(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support")) return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + '\n'), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane;
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qInstallMessageHandler(QuietOffscreenNotices);
    QApplication::setApplicationName("Korvane");
    // The program lives in the tray: hiding its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!ui::InstallRussianQtTranslations(application))
        std::fprintf(stderr,
                     "korvane: Qt's Russian translations are missing; Qt's own buttons "
                     "and dialogs stay in English\n");

    try {
        const std::filesystem::path programFile = RunningProgram();
        const platform::ServiceSwitches switches =
            platform::ParseServiceSwitches(std::vector<std::string>(argv + 1, argv + argc));
        platform::SystemdService service(platform::kServiceDisplayName, platform::SystemdFolder(),
                                         platform::FindSystemctl());
        message_box::QtMessages switchMessages;
        if (platform::RunServiceSwitches(switches, service, programFile, switchMessages)) return 0;
        const bool serviceMode =
            platform::DetectServiceMode(switches, service, platform::CurrentUserName());

        const std::filesystem::path runtimeFolder = platform::RuntimeFolder();
        platform::EnsureRuntimeFolder(runtimeFolder);
        const platform::SingleInstance instance(runtimeFolder);
        if (!instance.IsOnlyCopy()) {
            std::fprintf(stderr, "korvane: %s\n", instance.Problem().c_str());
            // The running copy brings its window forward, or shows it where it has no tray icon.
            try {
                platform::SendControlRequest(platform::ControlSocketPath(runtimeFolder),
                                             platform::kInstanceName, std::chrono::seconds(2));
            } catch (const platform::ControlSocketError&) {
                // Not answering (or not ours to reach): the box below still says why we stop.
            }
            // Without a screen nobody could close the box: standard error says it already.
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::critical(nullptr, QString::fromUtf8("Ошибка"),
                                      QString::fromUtf8("Копия программы уже запущена"));
            return 1;
        }

        // A stop request, even one that comes during the start, ends the program in order once
        // the loop runs: the control socket goes with its server.
        platform::TerminationSignals termination;
        QSocketNotifier onTermination(termination.ReadFd(), QSocketNotifier::Read);
        QObject::connect(&onTermination, &QSocketNotifier::activated, [&termination] {
            termination.Take();
            QApplication::quit();
        });

        auto ipHelper = platform::CreateIpHelperFromEnvironment();
        platform::Registry registry = platform::Registry::FromEnvironment();
        platform::SystemResolver resolver;
        ui::Shell shell({.ipHelper = *ipHelper,
                         .registry = registry,
                         .resolver = resolver,
                         .programFolder = programFile.parent_path() / "",
                         .programFile = programFile,
                         .serviceMode = serviceMode,
                         .autostartEntry = platform::AutostartEntryFile()});
        if (!shell.Start()) return 0;

        platform::ControlServer control(
            platform::ControlSocketPath(runtimeFolder), ui::MakePostToUiThread(),
            [&shell](const std::string& request) {
                if (shell.core().Ended()) return std::string();
                std::string answer = shell.core().HandleControlRequest(request);
                if (!shell.core().Ended()) shell.mainWindow().Refresh();
                return answer;
            });

        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane: %s\n", error.what());
        return 1;
    }
}
