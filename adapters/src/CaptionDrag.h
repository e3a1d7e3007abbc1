// Moving a window with the pointer when its procedure calls a press one on its caption.
#pragma once

#include <QObject>
#include <QPoint>

#include "adapters/WindowFunctions.h"

class QWidget;

namespace encryptor {

// Watches the presses on one window's widget, lives as long as it, and asks the window's
// procedure where each left press landed (WM_NCHITTEST). On HTCAPTION the window manager moves
// the window; without one, the window follows the pointer until the button is released.
class CaptionDrag : public QObject {
  public:
    CaptionDrag(HWND hwnd, QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HWND hwnd_;
    QWidget* widget_;
    bool following_ = false;
    QPoint grabOffset_;
};

}  // namespace encryptor
