/*
 * Picks how a plug-in message reaches the user. A Qt box is used when the calling thread owns a Qt
 * Widgets application on a real screen. Otherwise the host's exported KorvaneShowMessage is used
 * when it can be found, and failing that a headless line.
 */
#include "grouplink/plugin_messages.h"

#include <dlfcn.h>

#include <QApplication>
#include <QThread>

#include "message_box/qt_messages.h"
#include "platform/headless_messages.h"
#include "plugins/contract_messages.h"

namespace korvane::grouplink {

bool HasDisplay() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A box may only be built on the application's own thread, so another thread or a non-widget
    // application counts as no display.
    if (!app || QThread::currentThread() != app->thread()) return false;
    // On the offscreen platform nobody could close the box.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

platform::MessageAnswer PluginMessages::Show(const platform::Message& message) {
    if (!HasDisplay()) {
        if (auto hostShow =
                reinterpret_cast<KorvaneShowMessageFn>(dlsym(RTLD_DEFAULT, "KorvaneShowMessage"))) {
            const auto answer = hostShow(
                message.text.c_str(), message.caption.c_str(), plugins::ContractIcon(message.icon),
                plugins::ContractButtons(message.buttons),
                message.defaultButton ? plugins::ContractAnswer(*message.defaultButton) : 0);
            // An answer that the contract does not know is read as Ok.
            return plugins::AnswerFromContract(answer).value_or(platform::MessageAnswer::Ok);
        }
        platform::Message line = message;
        // Nobody can choose an answer on a headless line, so only Ok is offered.
        line.buttons = platform::MessageButtons::Ok;
        return platform::HeadlessMessages().Show(line);
    }
    // The plug-in's texts are in the locale's 8-bit charset; the program's boxes take UTF-8.
    platform::Message box = message;
    box.caption = QString::fromLocal8Bit(message.caption).toStdString();
    box.text = QString::fromLocal8Bit(message.text).toStdString();
    // The box shows Ok alone and the result is Ok, whatever buttons the caller asked for.
    box.buttons = platform::MessageButtons::Ok;
    message_box::QtMessages().Show(box);
    return platform::MessageAnswer::Ok;
}

}  // namespace korvane::grouplink
