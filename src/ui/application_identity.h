#pragma once
// Who the program's windows belong to: the desktop entry's name, by which Wayland compositors
// and docks match them to the menu launcher, and the window icon.
#include <QIcon>

namespace korvane::ui {

inline constexpr char kDesktopFileName[] = "example.korvane.Korvane";
inline constexpr char kIconName[] = "korvane";

// The icon theme's korvane (installed with the program), else the drawn tray globe.
QIcon ApplicationIcon();

// Sets both on the running QGuiApplication.
void SetApplicationIdentity();

}  // namespace korvane::ui
