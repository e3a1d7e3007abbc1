// The window's progress bar as the coder's indicator, between commands: the calls it takes are
// made on the bar's own thread.
#pragma once

#include "adapters/ProgressBar.h"
#include "cipher/ProgressIndicator.h"

namespace encryptor {

class BarIndicator final : public ProgressIndicator {
  public:
    explicit BarIndicator(ProgressBar& bar) : bar_(bar) {}

    void Max(float max) override { bar_.Max(max); }
    void Value(float value) override { bar_.Value(value); }
    void Visible(bool visible) override { bar_.Visible(visible); }

  private:
    ProgressBar& bar_;
};

}  // namespace encryptor
