// RepeatGuard: keeps a widget from taking one key meant for a button that is gone.
//
// When a command disables the button that had the keyboard focus, the focus moves on to the
// widget, and a further Space or Enter the user meant for the button would land there. Armed, the
// guard swallows Space and Enter until any other key, a click, or the focus leaving the widget.
#pragma once

#include <QObject>

class QWidget;

namespace encryptor {

class RepeatGuard : public QObject {
  public:
    // Owned by `widget`, and watching it.
    explicit RepeatGuard(QWidget& widget);

    void Arm() { armed_ = true; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool armed_ = false;
};

}  // namespace encryptor
