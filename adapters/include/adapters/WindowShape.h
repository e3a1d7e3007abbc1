// How a window cut to an ellipse looks on the display, and where it takes input.
#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRegion>

class QPainter;
class QWidget;

namespace encryptor {

// The pixels whose centres lie inside the ellipse inscribed in `box`.
QRegion EllipseRegion(const QRect& box);

// A box in device pixels, in logical pixels at `ratio` device pixels each (rounded).
QRect LogicalBox(const QRect& deviceBox, qreal ratio);

// The ellipse inscribed in a box given in device pixels, in logical pixels at `ratio` device
// pixels each: the outline that a smooth edge is drawn along.
QPainterPath EllipseOutline(const QRect& deviceBox, qreal ratio);

// Clears whatever was painted within `area` outside `outline`, smoothly along the outline.
void ClearOutside(QPainter& painter, const QRectF& area, const QPainterPath& outline);

// Gives a top-level window the shape of the ellipse inscribed in `deviceBox`. Where the display
// composites, the window is drawn with a smooth edge and transparent outside it, and only the
// ellipse's region takes input, so that a press outside it reaches the window beneath.
// Elsewhere the region, in device pixels, is the window's shape on the display. Called before
// the window is first shown, since its transparency is chosen when it is made.
void ShapeTopLevel(QWidget& window, const QRect& deviceBox);

}  // namespace encryptor
