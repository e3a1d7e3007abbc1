// A small window-system interface in the classic style: windows and regions are 32-bit handles,
// each window has a replaceable window procedure, and a press on a window asks that procedure
// where it landed (WM_NCHITTEST). Underneath, windows are Qt widgets; a region given to a widget
// within a window becomes its mask, and one given to a window becomes its shape on the display. An
// answer of HTCAPTION to a press lets the window be dragged: it moves with the pointer while the
// button is held, through the window manager's move where it offers one, and a release ends it.
// Handles, procedures and regions are kept on the widgets themselves (WindowFunctions.cpp).
#pragma once

#include <QPainterPath>

#include <cstdint>

class QWidget;

namespace encryptor {

using LONG = std::int32_t;
using HWND = LONG;
using HRGN = LONG;
using WNDPROC = LONG (*)(HWND hwnd, LONG uMsg, LONG wParam, LONG lParam);

constexpr LONG GWL_WNDPROC = -4;
constexpr LONG WM_NCHITTEST = 0x84;
constexpr LONG HTNOWHERE = 0;
constexpr LONG HTCLIENT = 1;
constexpr LONG HTCAPTION = 2;

// The handle of a widget, made on first use; it stays valid while the widget lives.
HWND WindowHandle(QWidget* widget);

// The 32-bit value that stands for a window procedure of the program.
LONG AddressOf(WNDPROC procedure);

// Packs a point into a message parameter: x in the low 16 bits, y in the high 16, both signed.
LONG MakePointParam(int x, int y);

// An elliptic region inscribed in the box from (x1, y1) to (x2, y2), in device pixels.
HRGN CreateEllipticRgn(LONG x1, LONG y1, LONG x2, LONG y2);

// Gives the region to the window, which owns it from then on. Answers 0 on a bad handle.
LONG SetWindowRgn(HWND hwnd, HRGN hrgn, LONG bRedraw);

// With GWL_WNDPROC, installs a new window procedure and answers the previous one.
LONG SetWindowLongA(HWND hwnd, LONG nIndex, LONG dwNewLong);

// Calls the procedure that `lpPrevWndFunc` stands for, which AddressOf gave or a window held; 0,
// none, answers 0.
LONG CallWindowProcA(LONG lpPrevWndFunc, HWND hwnd, LONG uMsg, LONG wParam, LONG lParam);

// The outline of the region given to the window, in its logical pixels; empty while it has none.
// A window that draws itself with a smooth edge draws within it.
QPainterPath WindowOutline(const QWidget& widget);

// The default handling: WM_NCHITTEST answers HTCLIENT for a point (lParam, in global
// coordinates) on the window's visible surface and HTNOWHERE elsewhere; other messages answer 0.
LONG DefWindowProcA(HWND hwnd, LONG uMsg, LONG wParam, LONG lParam);

}  // namespace encryptor
