#pragma once
// The post-to-UI-thread function handed to the HTTP components and the control socket.
#include "platform/http.h"

namespace korvane::event_loop {

// Queues each task on the event loop of the application object's thread; safe from any thread.
platform::PostToUiThread MakePostToUiThread();

}  // namespace korvane::event_loop
