// The screen's twips per pixel: 1440 divided by the device pixels per inch of the screen a widget
// is on (15 at 96 DPI, 12 at 120 DPI or at a scale factor of 1.25), and conversions from twips to
// the logical pixels that widgets are placed in.
#pragma once

#include <QRect>

class QWidget;

namespace encryptor {

class Screen {
  public:
    explicit Screen(const QWidget& widget);

    float TwipsPerPixelX() const { return twipsPerPixelX_; }
    float TwipsPerPixelY() const { return twipsPerPixelY_; }

    // A rectangle given in twips, in logical pixels.
    QRect FromTwips(int left, int top, int width, int height) const;

  private:
    int LogicalX(float twips) const;
    int LogicalY(float twips) const;

    float twipsPerPixelX_;
    float twipsPerPixelY_;
    double devicePixelRatio_;
};

// Places a window in the centre of its screen.
void CentreOnScreen(QWidget& window);

}  // namespace encryptor
