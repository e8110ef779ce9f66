/*
 * Reads the environment to tell whether a display is named and, before the QApplication exists,
 * sets QT_QPA_PLATFORM to a list ending in offscreen so Qt falls back instead of aborting.
 * OnScreen and PrepareWidgets read the platform Qt actually chose, so they only work after the
 * application is constructed.
 */
#include "app/display.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/application_identity.h"
#include "ui/translations.h"

namespace korvane::app {

namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset.
    return value && *value;
}

// Qt's offscreen platform reports every window operation it cannot do (raise, size hints);
// nobody sees its windows, so those notices are noise on every start.
void QuietOffscreenNotices(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support")) return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + '\n'), stderr);
}

}  // namespace

bool DisplayNamed() {
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM");
}

void FallBackToOffscreen() {
    if (Named("QT_QPA_PLATFORM")) return;
    // Qt tries the ';'-separated platforms in order; wayland is offered first only when
    // WAYLAND_DISPLAY is named.
    setenv("QT_QPA_PLATFORM", Named("WAYLAND_DISPLAY") ? "wayland;xcb;offscreen" : "xcb;offscreen",
           1);
}

bool OnScreen() {
    const QString platform = QGuiApplication::platformName();
    // The minimal platform shows nothing either.
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void PrepareWidgets(QCoreApplication& application) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qInstallMessageHandler(QuietOffscreenNotices);
    ui::SetApplicationIdentity();
    if (!ui::InstallRussianQtTranslations(application))
        std::fprintf(stderr,
                     "korvane: Qt's Russian translations are missing; Qt's own buttons "
                     "and dialogs stay in English\n");
}

}  // namespace korvane::app
