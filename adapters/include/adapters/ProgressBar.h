// The window's progress bar, set by its range, value and visibility.
//
// A widget like any other: touched on its own thread only.
#pragma once

#include <QProgressBar>

namespace encryptor {

class ProgressBar : public QProgressBar {
  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void Max(float max);
    void Value(float value);
    void Visible(bool visible);

    // Steps of the underlying bar: fine enough for a smooth bar, and within int for any file size.
    static constexpr int kSteps = 1000;

  private:
    float max_ = 0;
};

}  // namespace encryptor
