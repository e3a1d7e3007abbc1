/*
 * Converts twips to Qt's logical pixels with a scale read once from a widget's screen, and centres
 * windows on theirs.
 */
#include "adapters/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace encryptor {

namespace {
constexpr float kTwipsPerInch = 1440.0f;
}

Screen::Screen(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    devicePixelRatio_ = widget.devicePixelRatioF();
    // Twips per device pixel: at 96 logical dpi and a ratio of 2, 1440 / 192 = 7.5.
    twipsPerPixelX_ =
        kTwipsPerInch / static_cast<float>(screen->logicalDotsPerInchX() * devicePixelRatio_);
    twipsPerPixelY_ =
        kTwipsPerInch / static_cast<float>(screen->logicalDotsPerInchY() * devicePixelRatio_);
}

int Screen::LogicalX(float twips) const {
    // Device pixels, then logical ones: at that scale 1500 twips are 200 device pixels and 100
    // logical.
    return static_cast<int>(std::lround(twips / twipsPerPixelX_ / devicePixelRatio_));
}

int Screen::LogicalY(float twips) const {
    return static_cast<int>(std::lround(twips / twipsPerPixelY_ / devicePixelRatio_));
}

QRect Screen::FromTwips(int left, int top, int width, int height) const {
    return QRect(LogicalX(left), LogicalY(top), LogicalX(width), LogicalY(height));
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QRect frame = window.frameGeometry();
    // The frame is centred, title bar included, as move() also places the frame's corner.
    frame.moveCenter(screen->geometry().center());
    window.move(frame.topLeft());
}

}  // namespace encryptor
