#include "adapters/ImageButton.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "adapters/Ellipse.h"
#include "adapters/WindowFunctions.h"

namespace encryptor {

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void ImageButton::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void ImageButton::SetDisabledPicture(const QPixmap& picture) {
    disabledPicture_ = picture;
    update();
}

void ImageButton::SetToolTipText(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

QSize ImageButton::sizeHint() const {
    return picture_.deviceIndependentSize().toSize();
}

QPixmap ImageButton::ShownPicture() const {
    if (isEnabled()) {
        return picture_;
    }
    if (!disabledPicture_.isNull()) {
        return disabledPicture_;
    }
    QStyleOption option;
    option.initFrom(this);
    return style()->generatedIconPixmap(QIcon::Disabled, picture_, &option);
}

void ImageButton::paintEvent(QPaintEvent*) {
    const QPainterPath outline = WindowOutline(*this);
    QPainter painter(this);
    if (outline.isEmpty()) {
        PaintFace(painter);
        return;
    }
    // Painted aside first, so that clearing it outside the outline leaves the window's own
    // background beneath the button untouched, and the edge smooth.
    const qreal ratio = devicePixelRatioF();
    QImage face(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    {
        QPainter facePainter(&face);
        PaintFace(facePainter);
        encryptor::ClearOutside(facePainter, rect(), outline);
    }
    painter.drawImage(QPointF(0, 0), face);
}

void ImageButton::PaintFace(QPainter& painter) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap shown = ShownPicture();
    QRectF target(QPointF(0, 0), shown.deviceIndependentSize());
    target.moveCenter(QRectF(rect()).center());
    if (isDown()) {
        // A pressed button's picture moves down and right, as on a real key.
        target.translate(1, 1);
    }
    painter.drawPixmap(target, shown, QRectF(shown.rect()));

    if (hasFocus()) {
        // A dotted ellipse just inside the edge marks the button the keyboard acts on; drawn
        // without smoothing, so that its dots stay crisp and white on any picture.
        painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
        painter.drawEllipse(QRectF(rect()).adjusted(3, 3, -4, -4));
    }
}

void ImageButton::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace encryptor
