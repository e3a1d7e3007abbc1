// Regions: made as elliptic boxes, given to a window as its shape or to a widget within one as
// its mask, and the outline a window with a smooth edge draws within.
#include <map>

#include "WindowTable.h"
#include "adapters/Ellipse.h"
#include "adapters/WindowShape.h"

namespace encryptor {

namespace {

// The regions made and not yet given to a window, by handle; process-wide, as handles are.
std::map<HRGN, QRect>& Regions() {
    static std::map<HRGN, QRect> instance;
    return instance;
}

}  // namespace

HRGN CreateEllipticRgn(LONG x1, LONG y1, LONG x2, LONG y2) {
    const HRGN hrgn = window_table::NewHandle();
    Regions()[hrgn] = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    return hrgn;
}

LONG SetWindowRgn(HWND hwnd, HRGN hrgn, LONG bRedraw) {
    window_table::Window* window = window_table::Find(hwnd);
    QWidget* widget = window ? window->widget.data() : nullptr;
    const auto region = Regions().find(hrgn);
    if (!widget || region == Regions().end()) {
        return 0;
    }
    const QRect box = region->second;
    Regions().erase(region);
    window->shapeBox = box;
    if (widget->isWindow()) {
        ShapeTopLevel(*widget, box);
    } else {
        // Within a window, the mask decides which presses reach the widget; the region is in
        // device pixels, the mask in logical ones. A widget that draws itself smoothly draws
        // within its outline (WindowOutline).
        widget->setMask(EllipseRegion(LogicalBox(box, widget->devicePixelRatioF())));
    }
    if (bRedraw) {
        widget->update();
    }
    return 1;
}

QPainterPath WindowOutline(const QWidget& widget) {
    const window_table::Window* window = window_table::Find(window_table::HandleOf(widget));
    if (!window || window->shapeBox.isNull()) {
        return QPainterPath();
    }
    return EllipseOutline(window->shapeBox, widget.devicePixelRatioF());
}

}  // namespace encryptor
