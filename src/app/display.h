#pragma once
// Whether anybody can see a window. Qt aborts when its platform cannot reach the display; the
// program asks first and falls back to the offscreen platform, where its boxes go to standard
// error instead.
class QCoreApplication;

namespace korvane::app {

// The environment names a display (X11 or Wayland) or a Qt platform.
bool DisplayNamed();

// Before the QApplication: unless a platform is chosen, try the display's and then offscreen.
void FallBackToOffscreen();

// With the QApplication made: its platform shows windows to somebody.
bool OnScreen();

// With the QApplication made: Qt Widgets' texts in Russian, and off screen no notice about
// window operations the platform cannot do (nobody sees its windows).
void PrepareWidgets(QCoreApplication& application);

}  // namespace korvane::app
