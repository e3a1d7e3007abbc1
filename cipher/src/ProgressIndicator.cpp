/*
 * Holds the one indicator that the program reports its progress to; while none is installed,
 * reports go to a silent one.
 */
#include "cipher/ProgressIndicator.h"

#include <utility>

namespace encryptor {

namespace {

class SilentIndicator final : public ProgressIndicator {
  public:
    void Max(float) override {}
    void Value(float) override {}
    void Visible(bool) override {}
};

ProgressIndicator* installed = nullptr;

}  // namespace

ProgressIndicator& MainProgressBar() {
    static SilentIndicator silent;
    return installed ? *installed : silent;
}

// Hands back the former pointer, so that a caller can restore it; null uninstalls.
ProgressIndicator* SetMainProgressBar(ProgressIndicator* indicator) {
    return std::exchange(installed, indicator);
}

}  // namespace encryptor
