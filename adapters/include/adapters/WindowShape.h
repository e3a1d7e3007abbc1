// How a top-level window cut to an ellipse looks on the display, and where it takes input.
#pragma once

#include <QRect>

class QWidget;

namespace encryptor {

// Gives a top-level window the shape of the ellipse inscribed in `deviceBox`. Where the display
// composites, the window is drawn with a smooth edge and transparent outside it, and only the
// ellipse's region takes input, so that a press outside it reaches the window beneath.
// Elsewhere the region, in device pixels, is the window's shape on the display. Called before
// the window is first shown, since its transparency is chosen when it is made.
void ShapeTopLevel(QWidget& window, const QRect& deviceBox);

}  // namespace encryptor
