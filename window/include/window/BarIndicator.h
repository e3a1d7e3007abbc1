// The window's progress bar as the coder's indicator between commands, when no command's own
// indicator stands in (CommandProgressBar): the coder is then called on the window's own thread,
// if at all.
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
