/*
 * Shows the address check form that a core::WindowLink holds in its checkControls, as a small
 * always-on-top dialog. Typing, the button and the Escape, Return and Enter keys first write into
 * those controls where needed, then run a UiCommand through the link. Refresh then copies the
 * controls back into the widgets, and hides the dialog when the core has cleared visible. On its
 * first show the dialog places itself in the bottom-right corner of the work area, trying again on
 * timers until the window frame is known. It stops doing so once moveEvent sees the user move it.
 */
#include "ui/check_address_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace korvane::ui {

namespace {

// A frameless, read-only line edit for showing a result; the layout it is added to takes ownership
// of it.
QLineEdit* ReadOnlyField(const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

// The text is decoded as UTF-8 because the captions are non-ASCII literals.
QLabel* Caption(const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setObjectName(name);
    return label;
}

}  // namespace

// Draws a circle filled with the category's colour and a white mark on top of it. An index outside
// 0..2 gets the grey fill and the question mark: index 5, for example, takes colours[0] and the
// default case.
QPixmap CategoryPixmap(int index) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(150, 150, 150), QColor(60, 160, 60), QColor(200, 40, 40)};
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    // Out-of-range indices are clamped to 0 here, so colours[] is never read past its three
    // entries.
    painter.setBrush(colours[index >= 0 && index <= 2 ? index : 0]);
    // Inset by 2 with a diameter of 36, so the 2-pixel outline stays inside the 40 x 40 pixmap.
    painter.drawEllipse(2, 2, 36, 36);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (index) {
        case 1:  // a tick: stays reachable
            painter.drawPolyline(QPolygon({QPoint(11, 21), QPoint(17, 28), QPoint(29, 13)}));
            break;
        case 2:  // a cross: cut off by the wall
            painter.drawLine(13, 13, 27, 27);
            painter.drawLine(27, 13, 13, 27);
            break;
        default:  // a question mark: not resolved
            painter.setFont(QFont("Sans", 20, QFont::Bold));
            painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, "?");
            break;
    }
    return pixmap;
}

// Builds the widgets, then connects them so that each user action goes through Run. The initial
// Refresh shows whatever the controls hold at construction.
CheckAddressWindow::CheckAddressWindow(core::WindowLink& link, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      link_(link) {
    setObjectName("FormCheckAddress");
    setWindowTitle(QString::fromUtf8("Проверка адреса"));
    setFixedSize(kClientWidth, kClientHeight);

    editAddress_ = new QLineEdit;
    editAddress_->setObjectName("EditAddress");
    buttonCheck_ = new QPushButton(QString::fromUtf8("Проверить"));
    buttonCheck_->setObjectName("ButtonCheck");
    // Return and Enter that reach the dialog go to keyPressEvent, which runs CheckFormEnter rather
    // than passing them on to QDialog.
    buttonCheck_->setDefault(true);

    image_ = new QLabel;
    image_->setObjectName("Image");
    // One pixel larger than the 40 x 40 category pixmap, so the picture fits without scaling.
    image_->setFixedSize(41, 41);
    image_->setAttribute(Qt::WA_TranslucentBackground);
    editDomain_ = ReadOnlyField("EditDomain");
    editIP_ = ReadOnlyField("EditIP");
    // Empty until Refresh fills it from LabelResult.
    labelResult_ = Caption("LabelResult", "");
    QFont bold = labelResult_->font();
    bold.setBold(true);
    labelResult_->setFont(bold);

    auto* fields = new QGridLayout;
    fields->addWidget(Caption("Label3", "Домен:"), 0, 0);
    fields->addWidget(editDomain_, 0, 1);
    fields->addWidget(Caption("Label2", "IP адрес:"), 1, 0);
    fields->addWidget(editIP_, 1, 1);
    fields->addWidget(labelResult_, 2, 0, 1, 2);
    auto* group = new QGroupBox(QString::fromUtf8("Информация"));
    group->setObjectName("GroupBox1");
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(image_, 0, Qt::AlignTop);
    groupLayout->addLayout(fields, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(editAddress_, 1);
    top->addWidget(buttonCheck_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(group);
    // Never smaller than its design, larger where the font needs it; the user does not resize.
    setMinimumSize(kClientWidth, kClientHeight);
    // With this constraint the dialog takes the layout's size hint, and the minimum above keeps it
    // from ever going below the design size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // textEdited fires only on user input, not on the setText in Refresh, so refreshing never
    // feeds back into another EditAddressChange.
    connect(editAddress_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The text is written into the controls before the command runs, so the handler sees the
        // new address.
        link_.checkControls().EditAddress = text.toStdString();
        Run(core::UiCommand::EditAddressChange);
    });
    connect(buttonCheck_, &QPushButton::clicked, this,
            [this] { Run(core::UiCommand::ButtonCheckClick); });

    Refresh();
}

// The single path for commands: the widgets are refreshed after each call so they show whatever
// the handler changed.
void CheckAddressWindow::Run(core::UiCommand command) {
    link_.Run({command, std::nullopt});
    Refresh();
}

void CheckAddressWindow::ShowFromCore() {
    Refresh();
    ShowOnTop();
}

void CheckAddressWindow::Refresh() {
    const lists::CheckAddressControls& c = link_.checkControls();
    const QString address = QString::fromStdString(c.EditAddress);
    // Compared first because setText moves the cursor to the end, which would disturb the user in
    // the middle of typing.
    if (editAddress_->text() != address) editAddress_->setText(address);
    buttonCheck_->setEnabled(c.ButtonCheckEnabled);
    editDomain_->setText(QString::fromStdString(c.EditDomain));
    editIP_->setText(QString::fromStdString(c.EditIP));
    labelResult_->setText(QString::fromStdString(c.LabelResult));
    image_->setPixmap(CategoryPixmap(c.Image));
    // Only hides. Showing is left to ShowFromCore, so a core that clears visible closes the dialog
    // on the next refresh.
    if (!c.visible && isVisible()) hide();
}

// Returns the frame's top-left corner. Example: a work area of 1920 x 1040 at 0,0, with frame
// margins of 1,30,1,1, grows 345 x 138 to 347 x 169. That gives x = 1920 - 20 - 347 = 1553 and y =
// 1040 - 20 - 169 = 851.
QPoint CheckAddressWindow::ScreenCornerPosition() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the current position is returned, so PlaceInScreenCorner makes no
    // move.
    if (!screen) return pos();
    const QRect area = screen->availableGeometry();
    // Before the window has a native handle, the margins count as zero, and the corner is
    // recomputed later.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(frame);
    // pos() is where the frame starts.
    return {area.right() + 1 - kScreenMargin - outer.width(),
            area.bottom() + 1 - kScreenMargin - outer.height()};
}

// The frame's size is known only once the window manager has framed the window, so the corner
// is found after showing and again when the frame arrives, until the user moves the window.
void CheckAddressWindow::PlaceInScreenCorner() {
    if (placedByUser_) return;
    // Brings the size up to date with the layout before the corner is computed from it.
    adjustSize();
    const QPoint corner = ScreenCornerPosition();
    if (pos() != corner) {
        // Marks the move as the program's own, so moveEvent does not count it as the user's.
        placing_ = true;
        move(corner);
        placing_ = false;
    }
}

// Brought forward without being moved or resized; the application comes to the front with it.
void CheckAddressWindow::ShowOnTop() {
    setEnabled(true);
    show();
    raise();
    activateWindow();
}

// Escape and Return or Enter become form commands instead of QDialog's reject and default-button
// handling. All other keys go to the base class.
void CheckAddressWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Run(core::UiCommand::CheckFormEscape);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Run(core::UiCommand::CheckFormEnter);
            break;
        default:
            QDialog::keyPressEvent(event);
            return;
    }
}

// Closing only hides: the window lives as long as the program.
void CheckAddressWindow::closeEvent(QCloseEvent* event) {
    // The close is reported only while the controls say visible, so a form the core has already
    // hidden is not told to close again.
    if (link_.checkControls().visible) link_.Run({core::UiCommand::CheckFormClose, std::nullopt});
    event->accept();
}

void CheckAddressWindow::showEvent(QShowEvent* event) {
    // Set before any refresh can run, so Refresh does not hide the dialog as it appears.
    link_.checkControls().visible = true;
    // Selects the previous address, so typing replaces it.
    editAddress_->selectAll();
    QDialog::showEvent(event);
    // Placement happens on the first show only; later shows keep the position the dialog already
    // has.
    if (!placedOnce_) {
        placedOnce_ = true;
        PlaceInScreenCorner();
        // Repeated at 0, 100 and 500 ms, because the frame margins may arrive from the window
        // manager only after showing.
        for (int delay : {0, 100, 500}) {
            QTimer::singleShot(delay, this, [this] { PlaceInScreenCorner(); });
        }
    }
}

void CheckAddressWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // A move the program did not make, after the window was framed, is the user's.
    if (!placing_ && placedOnce_ && isVisible() && event->spontaneous() &&
        pos() != ScreenCornerPosition()) {
        // From now on PlaceInScreenCorner returns at once, and the user's position is kept.
        placedByUser_ = true;
    }
}

}  // namespace korvane::ui
