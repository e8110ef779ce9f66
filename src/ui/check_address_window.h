#pragma once
// The address check window TFormCheckAddress: a thin view over the core's lists::CheckAddressForm,
// reached through a core::WindowLink. Edits and keys run the form's handlers; after each call the
// widgets are refreshed from its controls.
#include <QDialog>

#include "core/window_link.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane::ui {

class CheckAddressWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 345;
    static constexpr int kClientHeight = 138;
    // The window's first place: the bottom-right corner of the work area, this far from its
    // edges with the frame included.
    static constexpr int kScreenMargin = 20;

    explicit CheckAddressWindow(core::WindowLink& link, QWidget* parent = nullptr);

    // The widgets take the form's current controls.
    void Refresh();
    // The form's Show (from the tray or the clipboard monitor): refreshed and raised.
    void ShowFromCore();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    QPoint ScreenCornerPosition() const;
    void Run(core::UiCommand command);
    void PlaceInScreenCorner();
    void ShowOnTop();

    core::WindowLink& link_;
    QLineEdit* editAddress_;
    QPushButton* buttonCheck_;
    QLabel* image_;
    QLineEdit* editDomain_;
    QLineEdit* editIP_;
    QLabel* labelResult_;
    bool placedOnce_ = false;
    bool placedByUser_ = false;
    bool placing_ = false;
};

// The three 40 x 40 category pictures: 0 not resolved, 1 exchange (also local), 2 foreign.
QPixmap CategoryPixmap(int index);

}  // namespace korvane::ui
