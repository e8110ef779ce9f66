/*
 * Shows platform messages as modal QMessageBox dialogs. The ToQt overloads map the platform's
 * icon, button-set and answer enums to Qt values. Show builds a box from them, parents it only to
 * a visible widget, sets any requested default button and runs it modally. FromQt maps the pressed
 * button back, and it falls back to the box's cancelling answer when the result matches no
 * standard button.
 */
#include "message_box/qt_messages.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace korvane::message_box {

namespace {

QMessageBox::Icon ToQt(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Information:
            return QMessageBox::Information;
        case platform::MessageIcon::Warning:
            return QMessageBox::Warning;
        case platform::MessageIcon::Error:
            return QMessageBox::Critical;
        case platform::MessageIcon::Question:
            return QMessageBox::Question;
        case platform::MessageIcon::None:
            // None, and any value outside the listed cases, falls through to NoIcon.
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(platform::MessageButtons buttons) {
    switch (buttons) {
        case platform::MessageButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case platform::MessageButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case platform::MessageButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case platform::MessageButtons::Ok:
            // Ok, and any value the switch does not list, gives a box with a single Ok button.
            break;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ToQt(platform::MessageAnswer answer) {
    switch (answer) {
        case platform::MessageAnswer::Ok:
            return QMessageBox::Ok;
        case platform::MessageAnswer::Cancel:
            return QMessageBox::Cancel;
        case platform::MessageAnswer::Yes:
            return QMessageBox::Yes;
        case platform::MessageAnswer::No:
            return QMessageBox::No;
    }
    // An answer outside the listed cases yields NoButton.
    return QMessageBox::NoButton;
}

// Closing a box with its close button or Esc counts as its cancelling answer.
platform::MessageAnswer FromQt(int button, platform::MessageButtons buttons) {
    // exec returns the pressed StandardButton as an int, so it is compared against Qt's button
    // values.
    switch (button) {
        case QMessageBox::Ok:
            return platform::MessageAnswer::Ok;
        case QMessageBox::Yes:
            return platform::MessageAnswer::Yes;
        case QMessageBox::No:
            return platform::MessageAnswer::No;
        case QMessageBox::Cancel:
            return platform::MessageAnswer::Cancel;
        default:
            break;
    }
    // No recognised button: a lone Ok box answers Ok, Yes/No answers No, and Ok/Cancel and
    // Yes/No/Cancel answer Cancel.
    switch (buttons) {
        case platform::MessageButtons::Ok:
            return platform::MessageAnswer::Ok;
        case platform::MessageButtons::YesNo:
            return platform::MessageAnswer::No;
        default:
            return platform::MessageAnswer::Cancel;
    }
}

}  // namespace

platform::MessageAnswer QtMessages::Show(const platform::Message& message) {
    // A parent that exists but is hidden is treated as no parent, so the box stands alone.
    QWidget* parent = parent_ && parent_->isVisible() ? parent_ : nullptr;
    QMessageBox box(ToQt(message.icon), QString::fromStdString(message.caption),
                    QString::fromStdString(message.text), ToQt(message.buttons), parent);
    if (message.defaultButton) box.setDefaultButton(ToQt(*message.defaultButton));
    // exec blocks in a local event loop until the box closes; its result goes through FromQt
    // together with the button set, which handles the close-without-button case.
    return FromQt(box.exec(), message.buttons);
}

}  // namespace korvane::message_box
