// The main window's elliptical shape and its dragging by the background.
//
// The window and its image buttons are cut to the ellipses inscribed in their rectangles. The
// window's procedure is replaced by WindowProc, which calls a press on the window's own surface
// (the background picture and the label included) a press on a caption, so that dragging there
// moves the window; the buttons, the name box and the progress bar keep their own behaviour.
#pragma once

#include "adapters/WindowFunctions.h"

namespace encryptor::WindowRgn {

// The window procedure the main window had before WindowProc took its place.
extern LONG PrevWndProc;

LONG WindowProc(HWND hw, LONG uMsg, LONG wParam, LONG lParam);

// A size in twips, in whole device pixels: rounded to the nearest, ties to even.
LONG TwipsToPixels(float twips, float twipsPerPixel);

// Cuts a window of the given size in twips to its inscribed ellipse.
void ShapeToEllipse(HWND hwnd, float widthTwips, float heightTwips, float twipsPerPixelX,
                    float twipsPerPixelY);

// Puts WindowProc on the window, keeping the procedure it replaces in PrevWndProc.
void Install(HWND hwnd);

// Puts the saved procedure back.
void Restore(HWND hwnd);

}  // namespace encryptor::WindowRgn
