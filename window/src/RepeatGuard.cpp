/*
 * Keeps Space, Return and Enter from one widget while armed, so that a key meant for a button does
 * not act there after the focus has moved. It disarms itself on another key press, a mouse press
 * or the loss of focus, and lets those events through.
 */
#include "window/RepeatGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace encryptor {

namespace {

bool PressesAButton(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

RepeatGuard::RepeatGuard(QWidget& widget) : QObject(&widget) {
    widget.installEventFilter(this);
}

bool RepeatGuard::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (!armed_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (PressesAButton(static_cast<QKeyEvent*>(event)->key())) {
                // Armed stays set here, so every repeat of a held key is swallowed, and its
                // release too.
                return true;
            }
            // Only another key pressed disarms: the release of one pressed before comes late.
            if (event->type() == QEvent::KeyPress) {
                armed_ = false;
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            armed_ = false;
            return false;
        default:
            return false;
    }
}

}  // namespace encryptor
