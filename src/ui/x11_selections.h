#pragma once
// Selections of the X server the program's display belongs to, read through Qt's own xcb
// connection: who owns the tray manager's selection, the settings manager's settings. Empty
// answers off X11.
#include <optional>
#include <string>

namespace korvane::ui {

// The selection's name for this display's screen: "_NET_SYSTEM_TRAY_S" → "_NET_SYSTEM_TRAY_S0".
std::string ScreenSelection(const std::string& prefix);
// Whether a client owns the selection.
bool SelectionOwned(const std::string& selection);
// The bytes of `property` on the selection owner's window; nullopt without an owner.
std::optional<std::string> SelectionOwnerProperty(const std::string& selection,
                                                  const std::string& property);

}  // namespace korvane::ui
