#include "event_loop/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace korvane::event_loop {

platform::PostToUiThread MakePostToUiThread() {
    return [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    };
}

}  // namespace korvane::event_loop
