#pragma once
// The control socket of the copy that holds the wall: the old one-line requests go to the core's
// control handler, front-end connections to the session server and the front-ends' view.
#include <filesystem>
#include <functional>

#include "platform/control_socket.h"
#include "remote/front_ends.h"
#include "remote/session_server.h"

namespace korvane::core {
class KorvaneCore;
}

namespace korvane::remote {

class ControlEndpoint {
  public:
    // `afterRequest` runs after each one-line request (the windows of this process refresh).
    ControlEndpoint(const std::filesystem::path& socketFile, platform::PostToUiThread post,
                    core::KorvaneCore& core, FrontEnds& frontEnds, platform::AccessRule access,
                    std::function<void()> afterRequest = {});
    ~ControlEndpoint();

    SessionServer& sessions() { return sessions_; }

  private:
    FrontEnds& frontEnds_;
    SessionServer sessions_;
    platform::ControlServer control_;
};

}  // namespace korvane::remote
