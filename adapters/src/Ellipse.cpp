/*
 * Describes one ellipse in two ways: as whole device pixels, built row by row, and as a path in
 * logical coordinates for smooth painting. LogicalBox rounds to whole logical pixels, while
 * EllipseOutline keeps the fractions, so its edge still fits the device box. A box without width
 * or height gives an empty region.
 */
#include "adapters/Ellipse.h"

#include <QPainter>

#include <cmath>

namespace encryptor {

QRegion EllipseRegion(const QRect& box) {
    QRegion region;
    const double a = box.width() / 2.0;
    const double b = box.height() / 2.0;
    if (a <= 0 || b <= 0) {
        return region;
    }
    for (int row = 0; row < box.height(); ++row) {
        const double dy = (row + 0.5 - b) / b;
        if (dy * dy > 1) {
            continue;
        }
        // The columns whose centres lie within the ellipse on this row.
        const double half = a * std::sqrt(1 - dy * dy);
        // Column c has its centre at c + 0.5, hence the 0.5 taken off both bounds. In a 4 by 4
        // box, row 0 has dy = -0.75 and half about 1.32, which gives columns 1 to 2.
        const int first = static_cast<int>(std::ceil(a - half - 0.5));
        const int last = static_cast<int>(std::floor(a + half - 0.5));
        if (first <= last) {
            region += QRect(box.x() + first, box.y() + row, last - first + 1, 1);
        }
    }
    return region;
}

QRect LogicalBox(const QRect& deviceBox, qreal ratio) {
    return QRect(static_cast<int>(std::lround(deviceBox.x() / ratio)),
                 static_cast<int>(std::lround(deviceBox.y() / ratio)),
                 static_cast<int>(std::lround(deviceBox.width() / ratio)),
                 static_cast<int>(std::lround(deviceBox.height() / ratio)));
}

QPainterPath EllipseOutline(const QRect& deviceBox, qreal ratio) {
    QPainterPath outline;
    outline.addEllipse(QRectF(deviceBox.x() / ratio, deviceBox.y() / ratio,
                              deviceBox.width() / ratio, deviceBox.height() / ratio));
    return outline;
}

void ClearOutside(QPainter& painter, const QRectF& area, const QPainterPath& outline) {
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    // Under the odd-even rule the outline cuts a hole in the rectangle, provided it lies within
    // `area`; a part beyond it would be cleared too.
    outside.addRect(area);
    outside.addPath(outline);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(outside, Qt::black);
    painter.restore();
}

}  // namespace encryptor
