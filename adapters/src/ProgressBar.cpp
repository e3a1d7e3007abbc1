/*
 * Shows a float value as a share of a float maximum, on a bar of kSteps whole steps.
 */
#include "adapters/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace encryptor {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::Max(float max) {
    max_ = max;
    setValue(0);
}

void ProgressBar::Value(float value) {
    // A maximum of zero or less gives step 0 instead of a division; a value past the maximum stays
    // at kSteps.
    const int step = max_ > 0 ? static_cast<int>(std::lround(std::clamp(value / max_, 0.0f, 1.0f) *
                                                             static_cast<float>(kSteps)))
                              : 0;
    setValue(step);
}

void ProgressBar::Visible(bool visible) {
    setVisible(visible);
}

}  // namespace encryptor
