#pragma once
// The post-to-UI-thread function handed to the HTTP components and the control socket, and the
// modal wait.
#include <functional>

#include "platform/http.h"

namespace korvane::event_loop {

// Queues each task on the event loop of the application object's thread; safe from any thread.
platform::PostToUiThread MakePostToUiThread();

// Handles the thread's events until `done` holds, as a modal box's own loop does.
void WaitUntil(const std::function<bool()>& done);

}  // namespace korvane::event_loop
