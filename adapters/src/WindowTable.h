// The windows that handles stand for, shared by the code that hands out handles, gives windows
// their regions and procedures, answers hit tests and drags windows by their caption.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "adapters/WindowFunctions.h"

namespace encryptor::window_table {

struct Window {
    QPointer<QWidget> widget;
    LONG procedure;
    QRect shapeBox;  // the box of the ellipse given to the window, in device pixels
};

// The window a handle stands for; nullptr for a handle that names none.
Window* Find(HWND hwnd);

// The widget of a handle; nullptr for a handle that names no window.
QWidget* WidgetOf(HWND hwnd);

// The window's procedure; 0 (none) for a handle that names no window.
LONG ProcedureOf(HWND hwnd);

// The handle a widget has been given; 0 while it has none.
HWND HandleOf(const QWidget& widget);

// A handle not yet given out. Windows and regions draw from the same numbers, so that a handle
// of one never names the other.
LONG NewHandle();

}  // namespace encryptor::window_table
