#pragma once
// Whatever the events just handled changed reaches the attached front-ends: the core's state is
// compared with what they were last sent each time the event loop is about to wait.
#include <QAbstractEventDispatcher>
#include <QObject>

#include "remote/front_ends.h"

namespace korvane::app {

class PublishAfterEvents {
  public:
    explicit PublishAfterEvents(remote::FrontEnds& frontEnds)
        : connection_(QObject::connect(QAbstractEventDispatcher::instance(),
                                       &QAbstractEventDispatcher::aboutToBlock,
                                       [&frontEnds] { frontEnds.Publish(); })) {}
    ~PublishAfterEvents() { QObject::disconnect(connection_); }
    PublishAfterEvents(const PublishAfterEvents&) = delete;
    PublishAfterEvents& operator=(const PublishAfterEvents&) = delete;

  private:
    QMetaObject::Connection connection_;
};

}  // namespace korvane::app
