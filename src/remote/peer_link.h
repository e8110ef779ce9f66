#pragma once
// Where the core's messages to its front-ends go: the session server, or a test's recorder.
#include "remote/protocol.h"

namespace korvane::remote {

using PeerId = int;

class PeerLink {
  public:
    virtual ~PeerLink() = default;
    virtual void Send(PeerId peer, const Json& message) = 0;
    // Closes the connection once what is queued for it is written.
    virtual void CloseAfterSending(PeerId peer) = 0;
};

}  // namespace korvane::remote
