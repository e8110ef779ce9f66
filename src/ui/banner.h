#pragma once
// The advertising banner below the pages: our JPEG picture, decoded with libjpeg-turbo and
// stretched over a sunken panel; a click opens the advertiser's site.
#include <QFrame>
#include <QImage>
#include <functional>

namespace korvane::ui {

// The shipped banner picture; a null image when it cannot be decoded.
QImage BannerPicture();

class Banner : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 60;

    explicit Banner(QWidget* parent = nullptr);
    const QImage& picture() const { return picture_; }

    std::function<void()> onClick;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace korvane::ui
