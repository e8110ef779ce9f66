#pragma once
// Whether a copy holding the wall answers at a control socket, without talking to it.
#include <filesystem>

namespace korvane::remote {

enum class CoreProbe {
    Nobody,        // no socket, or nobody listens there
    Listening,     // a copy holds the wall: this one becomes its front-end
    AccessDenied,  // a copy runs, but this user may not open its socket
};

CoreProbe ProbeCore(const std::filesystem::path& socketFile);

}  // namespace korvane::remote
