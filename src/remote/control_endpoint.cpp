/*
 * Listens on the control socket and splits its clients: one-line requests are answered through the
 * core, while connections that become front-end sessions are handed to the session server, whose
 * peer events feed the FrontEnds view. The constructor links FrontEnds to the session server and
 * the destructor unlinks it.
 */
#include "remote/control_endpoint.h"

#include "core/korvane_core.h"

namespace korvane::remote {

ControlEndpoint::ControlEndpoint(const std::filesystem::path& socketFile,
                                 platform::PostToUiThread post, core::KorvaneCore& core,
                                 FrontEnds& frontEnds, platform::AccessRule access,
                                 std::function<void()> afterRequest)
    : frontEnds_(frontEnds),
      sessions_(post,
                {.onPeer =
                     [&frontEnds](PeerId peer, const platform::PeerCredentials& who) {
                         frontEnds.PeerArrived(peer, who);
                     },
                 .onMessage = [&frontEnds](PeerId peer,
                                           Json message) { frontEnds.Received(peer, message); },
                 .onGone = [&frontEnds](PeerId peer) { frontEnds.PeerGone(peer); }}),
      control_(
          socketFile, post,
          [&core, &frontEnds, access,
           afterRequest = std::move(afterRequest)](const platform::ControlRequest& request) {
              // Once the core has ended, each request is closed unanswered.
              if (core.Ended()) return request.Close();
              // Told so, that its client can say how to join rather than "no answer".
              if (!access.Allows(request.Peer()))
                  return request.Answer(platform::kControlRefusedAnswer);
              const std::string answer = core.HandleControlRequest(request.Text());
              // afterRequest runs only while the core still runs; Publish runs either way, so
              // front-ends see what the request changed.
              if (!core.Ended() && afterRequest) afterRequest();
              frontEnds.Publish();
              // An empty answer from the core closes the connection without a reply.
              answer.empty() ? request.Close() : request.Answer(answer);
          },
          {},
          [this](int fd, const platform::PeerCredentials& who, std::string_view received) {
              // Captures this: sessions_ is declared before control_, so it is built before any
              // handoff can reach it.
              sessions_.Adopt(fd, who, received);
          }) {
    frontEnds_.SetLink(&sessions_);
}

// Unlinks in the destructor body, before the members are destroyed, so FrontEnds keeps no pointer
// to the session server once it is gone.
ControlEndpoint::~ControlEndpoint() { frontEnds_.SetLink(nullptr); }

}  // namespace korvane::remote
