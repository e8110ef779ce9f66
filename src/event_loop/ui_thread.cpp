/*
 * Qt helpers for work on the UI thread: a poster that queues tasks on the application object's
 * loop, and a wait that keeps handling events.
 */
#include "event_loop/ui_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace korvane::event_loop {

platform::PostToUiThread MakePostToUiThread() {
    return [](std::function<void()> task) {
        // A queued call defers the task to the loop, even when the caller is already on that
        // thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    };
}

void WaitUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace korvane::event_loop
