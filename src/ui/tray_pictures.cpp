/*
 * Paints each tray picture at run time on a transparent 32×32 pixmap. Two flags derived from the
 * picture value choose the fill colour and whether a warning bar is drawn over the globe.
 */
#include "ui/tray_pictures.h"

#include <QPainter>
#include <QPixmap>

namespace korvane::ui {

QIcon TrayPictureIcon(tray::TrayPicture picture) {
    using tray::TrayPicture;
    // Only IconOn and UnavailableActivated are red; every other value is green.
    const bool activated =
        picture == tray::TrayPicture::IconOn || picture == tray::TrayPicture::UnavailableActivated;
    const bool unavailable = picture == tray::TrayPicture::UnavailableActivated ||
                             picture == tray::TrayPicture::UnavailableDeactivated;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(activated ? QColor(200, 40, 40) : QColor(60, 160, 60));
    // Outer circle, meridian line, central ellipse and equator make up the globe, all with the
    // dark 2-pixel outline.
    painter.drawEllipse(3, 3, 26, 26);
    painter.drawLine(16, 3, 16, 29);
    painter.drawEllipse(10, 3, 12, 26);
    painter.drawLine(3, 16, 29, 16);
    if (unavailable) {
        // A thick, round-capped yellow diagonal drawn last, so it lies over the globe.
        painter.setPen(QPen(QColor(230, 200, 0), 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(6, 26, 26, 6);
    }
    return QIcon(pixmap);
}

}  // namespace korvane::ui
