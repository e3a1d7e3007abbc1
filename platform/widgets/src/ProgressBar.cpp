#include "platform/ProgressBar.h"

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, kSteps);
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::Max(float max) {
    if (reportTo_) {
        reportTo_->Max(max);
        return;
    }
    max_ = max;
    setValue(0);
}

void ProgressBar::Value(float value) {
    if (reportTo_) {
        reportTo_->Value(value);
        return;
    }
    const int step = max_ > 0 ? static_cast<int>(std::lround(std::clamp(value / max_, 0.0f, 1.0f) *
                                                             static_cast<float>(kSteps)))
                              : 0;
    setValue(step);
}

void ProgressBar::Visible(bool visible) {
    if (reportTo_) {
        reportTo_->Visible(visible);
        return;
    }
    setVisible(visible);
}
