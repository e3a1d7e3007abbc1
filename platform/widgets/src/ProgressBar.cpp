/*
 * Maps the coder's progress onto the bar's range of 0 to kSteps and repaints directly, limiting
 * how often moves of the value do so. Max has to come before Value, which shows 0 until then.
 */
#include "platform/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 kRepaintIntervalMs = 50;
}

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
    // With a max of 400, a value of 100 gives step 250. A max of 0 gives step 0 without a
    // division.
    const int step = max_ > 0 ? static_cast<int>(std::lround(std::clamp(value / max_, 0.0f, 1.0f) *
                                                             static_cast<float>(kSteps)))
                              : 0;
    if (step == this->value()) {
        return;
    }
    setValue(step);
    if (isVisible() &&
        (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kRepaintIntervalMs)) {
        repaint();
        sinceRepaint_.restart();
    }
}

void ProgressBar::Visible(bool visible) {
    setVisible(visible);
    if (visible) {
        repaint();
        sinceRepaint_.restart();
    } else if (parentWidget()) {
        // The command goes on writing the file: what lies beneath is shown again at once.
        parentWidget()->repaint(geometry());
    }
}
