// The default window procedure, whose one message is the hit test: whether a press landed on the
// window's visible surface.
#include <cmath>
#include <cstdint>

#include "WindowTable.h"
#include "adapters/Ellipse.h"

namespace encryptor {

LONG DefWindowProcA(HWND hwnd, LONG uMsg, LONG, LONG lParam) {
    const window_table::Window* window = window_table::Find(hwnd);
    QWidget* widget = window ? window->widget.data() : nullptr;
    if (uMsg != WM_NCHITTEST || !widget) {
        return 0;
    }
    const QPoint global(static_cast<std::int16_t>(lParam & 0xFFFF),
                        static_cast<std::int16_t>((lParam >> 16) & 0xFFFF));
    const QPoint local = widget->mapFromGlobal(global);
    const QRect box = window->shapeBox;
    // The device pixel at the middle of the logical one.
    const double ratio = widget->devicePixelRatioF();
    const QPoint device(static_cast<int>(std::floor((local.x() + 0.5) * ratio)),
                        static_cast<int>(std::floor((local.y() + 0.5) * ratio)));
    const bool onSurface =
        widget->rect().contains(local) && (box.isNull() || EllipseRegion(box).contains(device));
    return onSurface ? HTCLIENT : HTNOWHERE;
}

}  // namespace encryptor
