// The window's progress bar, driven by the coder through the ProgressIndicator interface.
//
// The coder runs inside a click handler and does not return to the event loop, so the bar
// repaints itself at once, a few times a second, whenever its value moves.
#pragma once

#include <QElapsedTimer>
#include <QProgressBar>

#include "cipher/ProgressIndicator.h"

class ProgressBar : public QProgressBar, public encryptor::ProgressIndicator {
  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void Max(float max) override;
    void Value(float value) override;
    void Visible(bool visible) override;

    // Steps of the underlying bar: fine enough for a smooth bar, and within int for any file size.
    static constexpr int kSteps = 1000;

  private:
    float max_ = 0;
    QElapsedTimer sinceRepaint_;
};
