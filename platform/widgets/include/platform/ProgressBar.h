// The window's progress bar, which the coder drives through the ProgressIndicator interface.
//
// The bar is touched on its own thread only. While a command runs the coder on another thread,
// the coder's calls go on to that command's progress instead (ReportTo), which brings them to the
// bar by queued calls.
#pragma once

#include <QProgressBar>

#include "cipher/ProgressIndicator.h"

class ProgressBar : public QProgressBar, public encryptor::ProgressIndicator {
  public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void Max(float max) override;
    void Value(float value) override;
    void Visible(bool visible) override;

    // Passes the coder's calls on to `progress` from now on; nullptr takes them back. Changed
    // only while no coder reports to the bar.
    void ReportTo(encryptor::ProgressIndicator* progress) { reportTo_ = progress; }

    // Steps of the underlying bar: fine enough for a smooth bar, and within int for any file size.
    static constexpr int kSteps = 1000;

  private:
    float max_ = 0;
    encryptor::ProgressIndicator* reportTo_ = nullptr;
};
