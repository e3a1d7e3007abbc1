/*
 * Carries a command's progress reports to the bar and the status line. The report methods change
 * nothing themselves: they queue a closure on receiver_, whose thread later runs the closures in
 * the order they were posted. The maximum, the value and the widgets are thus touched there, not
 * in the reporting thread.
 */
#include "window/CommandProgressBar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "adapters/ProgressBar.h"
#include "window/Texts.h"

namespace encryptor {

CommandProgressBar::CommandProgressBar(ProgressBar& bar, std::function<void(const QString&)> say,
                                       std::function<bool()> stopping)
    : bar_(bar), say_(std::move(say)), stopping_(std::move(stopping)) {
    bar_.setValue(bar_.minimum());
    bar_.show();
}

CommandProgressBar::~CommandProgressBar() {
    bar_.hide();
}

template <typename Change>
void CommandProgressBar::Post(Change change) {
    // Whether to stop is asked when the change runs, not when it is posted, so reports already
    // waiting are dropped too.
    QMetaObject::invokeMethod(
        &receiver_,
        [this, change] {
            if (!stopping_()) {
                change();
            }
        },
        Qt::QueuedConnection);
}

void CommandProgressBar::ShowValue() {
    // With max_ 200 and value_ 50 on a bar from 0 to 100, done is 0.25 and the bar shows 25. A
    // maximum of zero leaves the bar empty instead of dividing by it.
    const double done = max_ > 0 ? std::clamp(value_ / max_, 0.0, 1.0) : 0.0;
    const int span = bar_.maximum() - bar_.minimum();
    bar_.setValue(bar_.minimum() + static_cast<int>(std::lround(done * span)));
}

void CommandProgressBar::Began(Step step) {
    Post([this, step] {
        bar_.hide();
        say_(step == Step::CopyingBackup ? texts::kCopyingBackup : texts::kSaving);
    });
}

void CommandProgressBar::Max(float max) {
    Post([this, max] {
        max_ = max;
        value_ = 0;
        ShowValue();
    });
}

void CommandProgressBar::Value(float value) {
    Post([this, value] {
        value_ = value;
        ShowValue();
    });
}

void CommandProgressBar::Visible(bool visible) {
    Post([this, visible] {
        if (visible) {
            say_(QString());
        }
        bar_.setVisible(visible);
    });
}

}  // namespace encryptor
