/*
 * Service-side views with no screen: the tray keeps hint, picture and menu marks in memory for
 * control requests to read back, balloons and window requests become lines on standard error, and
 * the password dialogs answer as cancelled.
 */
#include "app/service_views.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>

#include "platform/headless_messages.h"

namespace korvane::app {

void ServiceTrayView::ShowBalloon(const tray::Balloon& balloon) {
    // An empty balloon only removes the one shown, so nothing is written.
    if (balloon.title.empty() && balloon.text.empty()) return;  // taking a balloon away
    std::fprintf(stderr, "%s\n", platform::OneLine({balloon.text, balloon.title}).c_str());
}

bool ServiceTrayView::Checked(tray::TrayMenuItem item) const {
    auto it = checked_.find(item);
    // An item never set reads unchecked; only Deactivate is marked by the constructor.
    return it != checked_.end() && it->second;
}

bool ServiceTrayView::Enabled(tray::TrayMenuItem item) const {
    auto it = enabled_.find(item);
    // An item never set reads enabled.
    return it == enabled_.end() || it->second;
}

void ServiceShellView::ShowMainWindow() {
    std::fprintf(stderr, "Korvane: the service has no window to show\n");
}

void ServiceShellView::OpenUrl(const std::string& url) {
    std::fprintf(stderr, "Korvane: no browser to open %s in\n", url.c_str());
}

std::optional<std::string> ServiceShellView::AskPassword() {
    std::fprintf(stderr, "Korvane: nobody to ask for the password: cancelled\n");
    return std::nullopt;
}

std::optional<std::string> ServiceShellView::AskNewPassword() {
    std::fprintf(stderr, "Установка пароля: nobody to ask for the new password: cancelled\n");
    return std::nullopt;
}

void ServiceShellView::EndProgram() {
    // Queued, so quit runs from the event loop after the current handler has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

}  // namespace korvane::app
