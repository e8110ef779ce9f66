/*
 * Loads the banner JPEG from the Qt resources, decodes it to RGB and keeps it as an owned QImage.
 * The frame paints it scaled into its contents and calls onClick on a left-button release. A
 * missing or undecodable picture leaves a plain sunken panel.
 */
#include "ui/banner.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>

#include "platform/jpeg_image.h"

namespace korvane::ui {

QImage BannerPicture() {
    QFile file(":/pictures/banner.jpg");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    try {
        const platform::RgbImage rgb =
            platform::DecodeJpeg(std::string_view(data.constData(), data.size()));
        // QImage only borrows the bytes; copy() makes it own them.
        return QImage(rgb.pixels.data(), rgb.width, rgb.height, rgb.width * 3,
                      QImage::Format_RGB888)
            .copy();
    } catch (const platform::JpegError& error) {
        // A decode failure is written to stderr and yields a null image, so the exception never
        // leaves the constructor.
        std::fprintf(stderr, "korvane: banner: %s\n", error.what());
        return {};
    }
}

Banner::Banner(QWidget* parent) : QFrame(parent), picture_(BannerPicture()) {
    setObjectName("Banner");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(Qt::PointingHandCursor);
    // The content height of 60 plus the frame on both sides; the Ignored width lets the layout
    // stretch or squeeze it.
    setFixedHeight(kHeight + 2 * frameWidth());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void Banner::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(contentsRect(), picture_);
}

void Banner::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the rectangle counts, so dragging off the banner cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
        onClick();
    }
    QFrame::mouseReleaseEvent(event);
}

}  // namespace korvane::ui
