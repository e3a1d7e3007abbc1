#include "Progress.h"

namespace encryptor {

namespace {

// What the last steps of a command, putting the new file on disk and in the file's place, weigh
// in its progress: what is still on its way to the disk by then, a few pieces at most.
constexpr std::uint64_t kSaveShare = std::uint64_t{16} << 20;

}  // namespace

void Progress::Start(std::uint64_t copied, std::uint64_t rewritten) {
    total_ = copied + rewritten + std::min(rewritten, kSaveShare);
    if (listener_) {
        listener_->Started(total_);
    }
}

void Progress::MoveTo(std::uint64_t done) {
    done = std::min(done, total_);
    if (done > done_) {
        done_ = done;
        if (listener_) {
            listener_->Moved(done_);
        }
    }
}

}  // namespace encryptor
