#pragma once
// The four tray pictures, drawn rather than shipped: a globe, red while the wall blocks foreign
// traffic, green while it lets it pass, crossed by a yellow bar while activation is impossible.
#include <QIcon>

#include "tray/tray_view.h"

namespace korvane::ui {

QIcon TrayPictureIcon(tray::TrayPicture picture);

}  // namespace korvane::ui
