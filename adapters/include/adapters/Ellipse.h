// The ellipse inscribed in a box of device pixels: the pixels it covers, its outline in logical
// pixels, and clearing what was painted outside that outline.
#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRegion>

class QPainter;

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

}  // namespace encryptor
