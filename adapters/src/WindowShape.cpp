#include "adapters/WindowShape.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "adapters/Ellipse.h"
#include "adapters/WindowSystem.h"

namespace encryptor {

namespace {

// Sets one of an X window's shapes to a region in device pixels.
void SetX11Shape(QWidget& window, xcb_shape_kind_t kind, const QRegion& region) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return;
    }
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& r : region) {
        rectangles.push_back({static_cast<std::int16_t>(r.x()), static_cast<std::int16_t>(r.y()),
                              static_cast<std::uint16_t>(r.width()),
                              static_cast<std::uint16_t>(r.height())});
    }
    xcb_connection_t* connection = x11->connection();
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0,
                         static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

// Lies over all of a transparent window's other children and clears what they painted outside
// the window's ellipse, leaving its edge smooth.
class OutlineCut : public QWidget {
  public:
    OutlineCut(QWidget& window, const QRect& deviceBox) : QWidget(&window), deviceBox_(deviceBox) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(window.rect());
        raise();
        show();
    }

    void SetBox(const QRect& deviceBox) {
        deviceBox_ = deviceBox;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ClearOutside(painter, rect(), EllipseOutline(deviceBox_, devicePixelRatioF()));
    }

  private:
    QRect deviceBox_;
};

// Keeps a top-level window's shape on the display: applied each time the window is shown, once
// it exists and before it is mapped.
class TopLevelShape : public QObject {
  public:
    explicit TopLevelShape(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

    void Set(const QRect& deviceBox) {
        deviceBox_ = deviceBox;
        // A window already made without transparency cannot gain it; it gets the plain shape.
        smooth_ = DisplayComposites() && (!window_.testAttribute(Qt::WA_WState_Created) ||
                                          window_.testAttribute(Qt::WA_TranslucentBackground));
        if (smooth_) {
            window_.setAttribute(Qt::WA_TranslucentBackground);
            if (cut_) {
                cut_->SetBox(deviceBox);
            } else {
                cut_ = new OutlineCut(window_, deviceBox);
            }
        }
        if (window_.testAttribute(Qt::WA_WState_Created)) {
            Apply();
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_) {
            if (event->type() == QEvent::Show) {
                Apply();
            } else if (event->type() == QEvent::Resize && cut_) {
                cut_->setGeometry(window_.rect());
            }
        }
        return false;
    }

  private:
    void Apply() {
        const qreal ratio = window_.devicePixelRatioF();
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            // On Wayland a window's mask is the part of its surface that takes input.
            if (QWindow* handle = window_.windowHandle()) {
                handle->setMask(EllipseRegion(LogicalBox(deviceBox_, ratio)));
            }
            return;
        }
        // Without its own input shape, an X window takes input within its bounding shape.
        SetX11Shape(window_, smooth_ ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING,
                    EllipseRegion(deviceBox_));
    }

    QWidget& window_;
    QRect deviceBox_;
    bool smooth_ = false;
    OutlineCut* cut_ = nullptr;
};

}  // namespace

void ShapeTopLevel(QWidget& window, const QRect& deviceBox) {
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland")) {
        // A display of no known kind: the widget's own mask, in logical pixels.
        window.setMask(EllipseRegion(LogicalBox(deviceBox, window.devicePixelRatioF())));
        return;
    }
    TopLevelShape* shape = nullptr;
    for (QObject* child : window.children()) {
        if (!shape) {
            shape = dynamic_cast<TopLevelShape*>(child);
        }
    }
    if (!shape) {
        shape = new TopLevelShape(window);
    }
    shape->Set(deviceBox);
}

}  // namespace encryptor
