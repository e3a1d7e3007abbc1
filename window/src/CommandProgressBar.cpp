#include "window/CommandProgressBar.h"

#include <algorithm>
#include <cmath>

#include "adapters/ProgressBar.h"

namespace encryptor {

CommandProgressBar::CommandProgressBar(ProgressBar& bar) : bar_(bar) {
    bar_.setValue(bar_.minimum());
    bar_.show();
}

CommandProgressBar::~CommandProgressBar() {
    bar_.hide();
}

template <typename Change>
void CommandProgressBar::Post(Change change) {
    QMetaObject::invokeMethod(
        &receiver_,
        [this, change] {
            change();
            const int span = bar_.maximum() - bar_.minimum();
            const int value = bar_.minimum() + static_cast<int>(std::lround(Done() * span));
            // The bar never falls back within a command.
            if (value > bar_.value()) {
                bar_.setValue(value);
            }
        },
        Qt::QueuedConnection);
}

double CommandProgressBar::Done() const {
    if (total_) {
        // A command with nothing to move is done once it says so.
        return *total_ == 0 ? 1.0
                            : std::min(1.0, (static_cast<double>(moved_) + pieceValue_) /
                                                static_cast<double>(*total_));
    }
    return pieceMax_ > 0 ? std::clamp(pieceValue_ / pieceMax_, 0.0, 1.0) : 0.0;
}

void CommandProgressBar::Started(std::uint64_t total) {
    Post([this, total] {
        total_ = total;
        moved_ = 0;
        pieceValue_ = 0;
    });
}

void CommandProgressBar::Moved(std::uint64_t done) {
    Post([this, done] {
        moved_ = std::max(moved_, done);
        pieceValue_ = 0;
    });
}

void CommandProgressBar::Max(float max) {
    Post([this, max] {
        pieceMax_ = max;
        pieceValue_ = 0;
    });
}

void CommandProgressBar::Value(float value) {
    Post([this, value] { pieceValue_ = std::max(0.0, static_cast<double>(value)); });
}

void CommandProgressBar::Visible(bool) {}

}  // namespace encryptor
