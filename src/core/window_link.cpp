/*
 * Binds the windows to a core in the same process. Each accessor returns the core's own objects by
 * reference, so the windows edit the core's working copies directly, and Run hands each command
 * straight to the core's handler.
 */
#include "core/window_link.h"

#include "core/korvane_core.h"

namespace korvane::core {

LocalWindowLink::LocalWindowLink(KorvaneCore& core) : core_(core) {
    // The core's log keeps this callback, which captures this link, so log changes reach the
    // windows through onChanged.
    core_.log().onChanged = [this] { Changed(); };
}

settings::Controls& LocalWindowLink::controls() { return core_.controls(); }

lists::CheckAddressControls& LocalWindowLink::checkControls() {
    return core_.checkAddressForm().controls;
}

const std::vector<std::string>& LocalWindowLink::LogLines() const { return core_.log().Lines(); }

int LocalWindowLink::LogSelectedIndex() const { return core_.log().SelectedIndex(); }

void LocalWindowLink::Run(const UiCommandCall& call) { core_.RunUiCommand(call); }

bool LocalWindowLink::Ended() const { return core_.Ended(); }

}  // namespace korvane::core
