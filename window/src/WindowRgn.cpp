/*
 * Cuts windows to an ellipse and lets one be dragged by its client area, by putting WindowProc in
 * front of its own procedure.
 */
#include "window/WindowRgn.h"

#include <cmath>

namespace encryptor::WindowRgn {

// One value for the whole program, so one window at a time: installing twice without Restore would
// lose the first procedure.
LONG PrevWndProc = 0;

LONG WindowProc(HWND hw, LONG uMsg, LONG wParam, LONG lParam) {
    if (uMsg == WM_NCHITTEST) {
        const LONG answer = DefWindowProcA(hw, uMsg, wParam, lParam);
        // The system moves a window pressed on its caption, so the client area answers as one.
        return answer == HTCLIENT ? HTCAPTION : answer;
    }
    return CallWindowProcA(PrevWndProc, hw, uMsg, wParam, lParam);
}

LONG TwipsToPixels(float twips, float twipsPerPixel) {
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    return static_cast<LONG>(std::nearbyint(twips / twipsPerPixel));
}

void ShapeToEllipse(HWND hwnd, float widthTwips, float heightTwips, float twipsPerPixelX,
                    float twipsPerPixelY) {
    const LONG w = TwipsToPixels(widthTwips, twipsPerPixelX);
    const LONG h = TwipsToPixels(heightTwips, twipsPerPixelY);
    // By Win32 convention the window owns the region once set, so it is not deleted here.
    SetWindowRgn(hwnd, CreateEllipticRgn(0, 0, w, h), 1);
}

void Install(HWND hwnd) {
    PrevWndProc = SetWindowLongA(hwnd, GWL_WNDPROC, AddressOf(WindowProc));
}

void Restore(HWND hwnd) {
    SetWindowLongA(hwnd, GWL_WNDPROC, PrevWndProc);
}

}  // namespace encryptor::WindowRgn
