#pragma once
// The wall as the list download, the tray commands and the settings call it.
#include <string>

#include "tray/tray_status.h"

namespace korvane::lists {

class WallHooks {
  public:
    virtual ~WallHooks() = default;
    virtual void ActivateWall() = 0;
    virtual void DeactivateWall() = 0;
    // The check mark of the tray item Activate: the requested wall state.
    virtual bool ActivateChecked() const = 0;
    virtual bool ActivationImpossible() const = 0;
    // The tray's line for the requested state; it says so where the table falls short of it
    // or nobody has chosen the exchange adapter yet.
    virtual std::string StateLine() const {
        return std::string(ActivateChecked() ? tray::kStateActivated : tray::kStateDeactivated);
    }
};

}  // namespace korvane::lists
