#include "adapters/WindowFunctions.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <map>
#include <vector>

#include "adapters/WindowShape.h"

namespace encryptor {

namespace {

// Moves a window with the pointer when its procedure calls a press one on its caption.
class CaptionDrag : public QObject {
  public:
    CaptionDrag(HWND hwnd, QWidget* widget) : QObject(widget), hwnd_(hwnd), widget_(widget) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HWND hwnd_;
    QWidget* widget_;
    bool following_ = false;
    QPoint grabOffset_;
};

struct Window {
    QPointer<QWidget> widget;
    LONG procedure;
    QRect shapeBox;  // the box of the ellipse given to the window, in device pixels
};

struct Tables {
    std::map<HWND, Window> windows;
    std::map<QWidget*, HWND> handles;
    std::vector<WNDPROC> procedures{nullptr};  // index 0 is no procedure
    std::map<HRGN, QRect> regions;
    LONG nextHandle = 1;
};

Tables& AllTables() {
    static Tables instance;
    return instance;
}

QWidget* WidgetOf(HWND hwnd) {
    const auto found = AllTables().windows.find(hwnd);
    return found == AllTables().windows.end() ? nullptr : found->second.widget.data();
}

// The window's procedure; 0 (none) for a handle that names no window.
LONG ProcedureOf(HWND hwnd) {
    const auto found = AllTables().windows.find(hwnd);
    return found == AllTables().windows.end() ? 0 : found->second.procedure;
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
            const LONG answer = CallWindowProcA(ProcedureOf(hwnd_), hwnd_, WM_NCHITTEST, 0,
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

}  // namespace

HWND WindowHandle(QWidget* widget) {
    Tables& t = AllTables();
    if (const auto found = t.handles.find(widget); found != t.handles.end()) {
        return found->second;
    }
    const HWND hwnd = t.nextHandle++;
    t.handles[widget] = hwnd;
    t.windows[hwnd] = Window{widget, AddressOf(DefWindowProcA), QRect()};
    new CaptionDrag(hwnd, widget);
    QObject::connect(widget, &QObject::destroyed, [widget, hwnd] {
        AllTables().handles.erase(widget);
        AllTables().windows.erase(hwnd);
    });
    return hwnd;
}

LONG AddressOf(WNDPROC procedure) {
    std::vector<WNDPROC>& procedures = AllTables().procedures;
    for (std::size_t i = 1; i < procedures.size(); ++i) {
        if (procedures[i] == procedure) {
            return static_cast<LONG>(i);
        }
    }
    procedures.push_back(procedure);
    return static_cast<LONG>(procedures.size() - 1);
}

LONG MakePointParam(int x, int y) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

HRGN CreateEllipticRgn(LONG x1, LONG y1, LONG x2, LONG y2) {
    const HRGN hrgn = AllTables().nextHandle++;
    AllTables().regions[hrgn] = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    return hrgn;
}

LONG SetWindowRgn(HWND hwnd, HRGN hrgn, LONG bRedraw) {
    QWidget* widget = WidgetOf(hwnd);
    const auto region = AllTables().regions.find(hrgn);
    if (!widget || region == AllTables().regions.end()) {
        return 0;
    }
    const QRect box = region->second;
    AllTables().regions.erase(region);
    AllTables().windows[hwnd].shapeBox = box;
    if (widget->isWindow()) {
        encryptor::ShapeTopLevel(*widget, box);
    } else {
        // Within a window, the mask decides which presses reach the widget; the region is in
        // device pixels, the mask in logical ones. A widget that draws itself smoothly draws
        // within its outline (WindowOutline).
        widget->setMask(
            encryptor::EllipseRegion(encryptor::LogicalBox(box, widget->devicePixelRatioF())));
    }
    if (bRedraw) {
        widget->update();
    }
    return 1;
}

LONG SetWindowLongA(HWND hwnd, LONG nIndex, LONG dwNewLong) {
    const auto found = AllTables().windows.find(hwnd);
    if (nIndex != GWL_WNDPROC || found == AllTables().windows.end()) {
        return 0;
    }
    const LONG previous = found->second.procedure;
    found->second.procedure = dwNewLong;
    return previous;
}

LONG CallWindowProcA(LONG lpPrevWndFunc, HWND hwnd, LONG uMsg, LONG wParam, LONG lParam) {
    const std::vector<WNDPROC>& procedures = AllTables().procedures;
    if (lpPrevWndFunc <= 0 || static_cast<std::size_t>(lpPrevWndFunc) >= procedures.size()) {
        return 0;
    }
    return procedures[static_cast<std::size_t>(lpPrevWndFunc)](hwnd, uMsg, wParam, lParam);
}

LONG DefWindowProcA(HWND hwnd, LONG uMsg, LONG, LONG lParam) {
    QWidget* widget = WidgetOf(hwnd);
    if (uMsg != WM_NCHITTEST || !widget) {
        return 0;
    }
    const QPoint global(static_cast<std::int16_t>(lParam & 0xFFFF),
                        static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
    const QPoint local = widget->mapFromGlobal(global);
    const QRect box = AllTables().windows[hwnd].shapeBox;
    // The device pixel at the middle of the logical one.
    const double ratio = widget->devicePixelRatioF();
    const QPoint device(static_cast<int>(std::floor((local.x() + 0.5) * ratio)),
                        static_cast<int>(std::floor((local.y() + 0.5) * ratio)));
    const bool onSurface = widget->rect().contains(local) &&
                           (box.isNull() || encryptor::EllipseRegion(box).contains(device));
    return onSurface ? HTCLIENT : HTNOWHERE;
}

QPainterPath WindowOutline(const QWidget& widget) {
    const auto found = AllTables().handles.find(const_cast<QWidget*>(&widget));
    if (found == AllTables().handles.end()) {
        return QPainterPath();
    }
    const QRect box = AllTables().windows[found->second].shapeBox;
    return box.isNull() ? QPainterPath()
                        : encryptor::EllipseOutline(box, widget.devicePixelRatioF());
}

}  // namespace encryptor
