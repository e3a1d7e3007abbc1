/*
 * Turns a left press on one widget into a move of its whole window. The filter sends the press's
 * global position to the window's procedure, and HTCAPTION starts a move, by the window system if
 * it accepts, otherwise by hand. By hand, following_ and grabOffset_ carry the drag from the press
 * through the pointer's moves to the left button's release. Events outside a drag go on to the
 * widget.
 */
#include "CaptionDrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "WindowTable.h"

namespace encryptor {

CaptionDrag::CaptionDrag(HWND hwnd, QWidget* widget)
    : QObject(widget), hwnd_(hwnd), widget_(widget) {
    widget->installEventFilter(this);
}

bool CaptionDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_) {
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove &&
        event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const QPoint global = mouse->globalPosition().toPoint();
            // The procedure is looked up at each press, so one replaced since the last press is
            // not asked.
            const LONG answer =
                CallWindowProcA(window_table::ProcedureOf(hwnd_), hwnd_, WM_NCHITTEST, 0,
                                MakePointParam(global.x(), global.y()));
            if (answer != HTCAPTION) {
                return false;
            }
            QWindow* window = widget_->window()->windowHandle();
            if (window && window->startSystemMove()) {
                return true;
            }
            // No window manager to move it: the window follows the pointer until release.
            following_ = true;
            // Pressed at (130, 90) in a window at (100, 50), this is (30, 40); a pointer at (150,
            // 100) then puts the window at (120, 60).
            grabOffset_ = global - widget_->window()->pos();
            return true;
        }
        case QEvent::MouseMove:
            if (following_) {
                widget_->window()->move(mouse->globalPosition().toPoint() - grabOffset_);
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (following_ && mouse->button() == Qt::LeftButton) {
                following_ = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace encryptor
