/*
 * Holds one process-wide pointer, which the setter overwrites and the accessor reads afresh on
 * each call.
 */
#include "ProgressIndicator.h"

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
    // Built on first use, so calls made during static initialisation also get a live object.
    static SilentIndicator silent;
    return installed ? *installed : silent;
}

void SetMainProgressBar(ProgressIndicator* indicator) {
    installed = indicator;
}
