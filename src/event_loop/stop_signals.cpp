/*
 * Turns a termination signal into the end of the Qt event loop: the signal's descriptor wakes a
 * socket notifier, whose handler records the signal and quits.
 */
#include "event_loop/stop_signals.h"

#include <QCoreApplication>

namespace korvane::event_loop {

QuitOnStopSignals::QuitOnStopSignals(std::function<void()> beforeQuit)
    : beforeQuit_(std::move(beforeQuit)), notifier_(signals_.ReadFd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
        while (const int number = signals_.Take()) received_ = number;
        // Runs before the quit so that a nested wait can end first.
        if (beforeQuit_) beforeQuit_();
        QCoreApplication::quit();
    });
}

}  // namespace korvane::event_loop
