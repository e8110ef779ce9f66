/*
 * Gives the application its desktop entry name and a themed icon, falling back to the off-state
 * tray picture.
 */
#include "ui/application_identity.h"

#include <QGuiApplication>

#include "ui/tray_pictures.h"

namespace korvane::ui {

QIcon ApplicationIcon() {
    return QIcon::fromTheme(kIconName, TrayPictureIcon(tray::TrayPicture::IconOff));
}

void SetApplicationIdentity() {
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QGuiApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace korvane::ui
