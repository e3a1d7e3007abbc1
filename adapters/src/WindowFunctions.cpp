// The window functions over what Qt keeps. A handle is a number kept on its widget, which is found
// again among the widgets Qt keeps; the widget's procedure and the box of its region are kept on it
// too, in a child object that also drags it by its caption. A region not yet given to a window is
// an object of its own, which the window takes over when it is given.
#include "adapters/WindowFunctions.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "adapters/Ellipse.h"
#include "adapters/WindowShape.h"

namespace encryptor {

namespace {

// Windows and regions draw from the same numbers, so that a handle of one never names the other.
// Used on the window's thread only.
LONG NewHandle() {
    static LONG next = 0;
    return ++next;
}

// What a window keeps: its handle, procedure and region, and the drag by its caption. A child of
// the widget, and gone with it.
class WindowData : public QObject {
  public:
    WindowData(QWidget& widget, HWND hwnd) : QObject(&widget), hwnd(hwnd), widget_(widget) {
        setObjectName(QStringLiteral("encryptor-window"));
        widget.installEventFilter(this);
    }

    const HWND hwnd;
    LONG procedure = AddressOf(DefWindowProcA);
    QRect shapeBox;  // the box of the region given to the window, in device pixels

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool CaptionAt(const QPoint& global) const {
        return CallWindowProcA(procedure, hwnd, WM_NCHITTEST, 0,
                               MakePointParam(global.x(), global.y())) == HTCAPTION;
    }
    void StartMove(const QPoint& global);
    void CancelSystemMove();

    QWidget& widget_;
    // A left press on the caption, held: the window moves once the pointer does.
    bool pressed_ = false;
    bool systemMove_ = false;
    bool following_ = false;
    QPoint grabOffset_;
};

// A region made and not yet given to a window: the box of its ellipse.
class RegionData : public QObject {
  public:
    RegionData(HRGN hrgn, const QRect& box) : QObject(qApp), hrgn(hrgn), box(box) {
        setObjectName(QStringLiteral("encryptor-region"));
    }
    const HRGN hrgn;
    const QRect box;
};

WindowData* DataOf(const QWidget& widget) {
    return widget.findChild<WindowData*>(QStringLiteral("encryptor-window"),
                                         Qt::FindDirectChildrenOnly);
}

WindowData* Find(HWND hwnd) {
    if (hwnd <= 0) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        WindowData* data = DataOf(*widget);
        if (data && data->hwnd == hwnd) {
            return data;
        }
    }
    return nullptr;
}

QWidget* OwnerOf(const WindowData* data) {
    return data ? static_cast<QWidget*>(data->parent()) : nullptr;
}

// The point from which procedures are counted: a number that stands for a procedure is its
// distance from here, which within one program fits in 32 bits.
LONG ProcedureOrigin(HWND, LONG, LONG, LONG) {
    return 0;
}

std::intptr_t CodeAddress(WNDPROC procedure) {
    return reinterpret_cast<std::intptr_t>(procedure);
}

}  // namespace

HWND WindowHandle(QWidget* widget) {
    if (const WindowData* data = DataOf(*widget)) {
        return data->hwnd;
    }
    return (new WindowData(*widget, NewHandle()))->hwnd;
}

LONG AddressOf(WNDPROC procedure) {
    const std::intptr_t distance = CodeAddress(procedure) - CodeAddress(ProcedureOrigin);
    if (!procedure || distance == 0 || distance < std::numeric_limits<LONG>::min() ||
        distance > std::numeric_limits<LONG>::max()) {
        return 0;
    }
    return static_cast<LONG>(distance);
}

LONG MakePointParam(int x, int y) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

LONG SetWindowLongA(HWND hwnd, LONG nIndex, LONG dwNewLong) {
    WindowData* window = Find(hwnd);
    if (nIndex != GWL_WNDPROC || !window) {
        return 0;
    }
    const LONG previous = window->procedure;
    window->procedure = dwNewLong;
    return previous;
}

LONG CallWindowProcA(LONG lpPrevWndFunc, HWND hwnd, LONG uMsg, LONG wParam, LONG lParam) {
    if (lpPrevWndFunc == 0) {
        return 0;
    }
    const auto procedure =
        reinterpret_cast<WNDPROC>(CodeAddress(ProcedureOrigin) + std::intptr_t{lpPrevWndFunc});
    return procedure(hwnd, uMsg, wParam, lParam);
}

HRGN CreateEllipticRgn(LONG x1, LONG y1, LONG x2, LONG y2) {
    return (new RegionData(NewHandle(), QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1))))->hrgn;
}

LONG SetWindowRgn(HWND hwnd, HRGN hrgn, LONG bRedraw) {
    WindowData* window = Find(hwnd);
    RegionData* region = nullptr;
    for (RegionData* made : qApp->findChildren<RegionData*>(QStringLiteral("encryptor-region"),
                                                            Qt::FindDirectChildrenOnly)) {
        if (made->hrgn == hrgn) {
            region = made;
        }
    }
    QWidget* widget = OwnerOf(window);
    if (!widget || !region) {
        return 0;
    }
    window->shapeBox = region->box;
    delete region;  // the window keeps its box from now on
    if (widget->isWindow()) {
        ShapeTopLevel(*widget, window->shapeBox);
    } else {
        // Within a window, the mask decides which presses reach the widget; the region is in
        // device pixels, the mask in logical ones. A widget that draws itself smoothly draws
        // within its outline (WindowOutline).
        widget->setMask(EllipseRegion(LogicalBox(window->shapeBox, widget->devicePixelRatioF())));
    }
    if (bRedraw) {
        widget->update();
    }
    return 1;
}

QPainterPath WindowOutline(const QWidget& widget) {
    const WindowData* window = DataOf(widget);
    if (!window || window->shapeBox.isNull()) {
        return QPainterPath();
    }
    return EllipseOutline(window->shapeBox, widget.devicePixelRatioF());
}

LONG DefWindowProcA(HWND hwnd, LONG uMsg, LONG, LONG lParam) {
    const WindowData* window = Find(hwnd);
    const QWidget* widget = OwnerOf(window);
    if (uMsg != WM_NCHITTEST || !widget) {
        return 0;
    }
    const QPoint global(static_cast<std::int16_t>(lParam & 0xFFFF),
                        static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
    const QPoint local = widget->mapFromGlobal(global);
    // The device pixel at the middle of the logical one.
    const double ratio = widget->devicePixelRatioF();
    const QPoint device(static_cast<int>(std::floor((local.x() + 0.5) * ratio)),
                        static_cast<int>(std::floor((local.y() + 0.5) * ratio)));
    const bool onSurface =
        widget->rect().contains(local) &&
        (window->shapeBox.isNull() || EllipseRegion(window->shapeBox).contains(device));
    return onSurface ? HTCLIENT : HTNOWHERE;
}

// A left press that the procedure calls one on the caption moves the window, but only once the
// pointer moves with the button held, and never past the button's release: a click alone moves
// nothing. The window manager moves it where it offers a move; otherwise the window follows the
// pointer itself.
bool WindowData::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &widget_) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    switch (type) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton || !CaptionAt(global)) {
                return false;
            }
            pressed_ = true;
            systemMove_ = following_ = false;
            grabOffset_ = global - widget_.window()->pos();
            return true;
        case QEvent::MouseMove:
            if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) {
                return false;
            }
            if (following_) {
                widget_.window()->move(global - grabOffset_);
            } else if (!systemMove_) {
                StartMove(global);
            }
            return true;
        default:  // release
            if (!pressed_ || mouse->button() != Qt::LeftButton) {
                return false;
            }
            // A release that reaches the window came before the window manager took the move
            // over, if it ever did: a move it starts now would carry on with no button held.
            if (systemMove_) {
                CancelSystemMove();
            }
            pressed_ = systemMove_ = following_ = false;
            return true;
    }
}

void WindowData::StartMove(const QPoint& global) {
    QWindow* window = widget_.window()->windowHandle();
    if (window && window->startSystemMove()) {
        systemMove_ = true;
        return;
    }
    // No window manager to move it: the window follows the pointer until release.
    following_ = true;
    widget_.window()->move(global - grabOffset_);
}

// Asks the window manager to drop a move it has been asked for and may not have started yet.
void WindowData::CancelSystemMove() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWidget* window = widget_.window();
    if (!x11 || !x11->connection() || !window->windowHandle()) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    constexpr char kName[] = "_NET_WM_MOVERESIZE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (!atom) {
        return;
    }
    constexpr std::uint32_t kMoveResizeCancel = 11;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = atom->atom;
    message.data.data32[2] = kMoveResizeCancel;
    message.data.data32[3] = 1;  // the left button
    message.data.data32[4] = 1;  // asked by a normal program
    std::free(atom);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

}  // namespace encryptor
