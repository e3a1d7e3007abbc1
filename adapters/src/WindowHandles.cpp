// Handles for widgets: each widget gets one on first use, with the default procedure and a
// caption drag, and loses it when it is destroyed.
#include <map>

#include "CaptionDrag.h"
#include "WindowTable.h"

namespace encryptor {

namespace window_table {

namespace {

struct Tables {
    std::map<HWND, Window> windows;
    std::map<const QWidget*, HWND> handles;
    LONG nextHandle = 1;
};

// Process-wide, as handles are in the window system this stands in for; used on the window's
// thread only.
Tables& AllTables() {
    static Tables instance;
    return instance;
}

}  // namespace

Window* Find(HWND hwnd) {
    const auto found = AllTables().windows.find(hwnd);
    return found == AllTables().windows.end() ? nullptr : &found->second;
}

QWidget* WidgetOf(HWND hwnd) {
    const Window* window = Find(hwnd);
    return window ? window->widget.data() : nullptr;
}

LONG ProcedureOf(HWND hwnd) {
    const Window* window = Find(hwnd);
    return window ? window->procedure : 0;
}

HWND HandleOf(const QWidget& widget) {
    const auto found = AllTables().handles.find(&widget);
    return found == AllTables().handles.end() ? 0 : found->second;
}

LONG NewHandle() {
    return AllTables().nextHandle++;
}

}  // namespace window_table

HWND WindowHandle(QWidget* widget) {
    if (const HWND known = window_table::HandleOf(*widget)) {
        return known;
    }
    window_table::Tables& t = window_table::AllTables();
    const HWND hwnd = window_table::NewHandle();
    t.handles[widget] = hwnd;
    t.windows[hwnd] = window_table::Window{widget, AddressOf(DefWindowProcA), QRect()};
    new CaptionDrag(hwnd, widget);
    QObject::connect(widget, &QObject::destroyed, [widget, hwnd] {
        window_table::AllTables().handles.erase(widget);
        window_table::AllTables().windows.erase(hwnd);
    });
    return hwnd;
}

}  // namespace encryptor
