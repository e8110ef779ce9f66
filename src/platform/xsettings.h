#pragma once
// The X settings a desktop publishes to its programs (the XSETTINGS property of the settings
// manager's window: Xfce's xfsettingsd, GNOME's and MATE's settings daemons on X11), read from
// the property's bytes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::platform {

// The integer setting `name` ("Net/DoubleClickTime") of an _XSETTINGS_SETTINGS property;
// nullopt when it is absent, of another type, or the bytes are cut short.
std::optional<std::int32_t> XSettingsInteger(std::string_view property, std::string_view name);

}  // namespace korvane::platform
