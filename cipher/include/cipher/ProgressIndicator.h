// The progress indicator that the coder drives while it works.
//
// The coder does not receive the indicator as an argument: it reaches the main window's progress
// bar through one process-wide accessor. The window installs an indicator there: its bar itself
// between commands, and while a command runs on a thread of its own, an object of that command's
// that alone reaches the bar. Until the window installs one (and in programs without a window) a
// silent indicator stands in.
#pragma once

#include <cstddef>

namespace encryptor {

class ProgressIndicator {
  public:
    virtual ~ProgressIndicator() = default;

    virtual void Max(float max) = 0;
    virtual void Value(float value) = 0;
    virtual void Visible(bool visible) = 0;
};

// The indicator the coder reports to: the installed one, or a silent one when none is installed.
ProgressIndicator& MainProgressBar();

// Installs `indicator` as the process-wide indicator; nullptr uninstalls. The caller keeps
// ownership and must uninstall before destroying it. Answers the indicator installed before.
ProgressIndicator* SetMainProgressBar(ProgressIndicator* indicator);

// Installs an indicator for the life of this object, then puts back the one installed before.
class ScopedProgressIndicator {
  public:
    explicit ScopedProgressIndicator(ProgressIndicator& indicator)
        : previous_(SetMainProgressBar(&indicator)) {}
    ~ScopedProgressIndicator() { SetMainProgressBar(previous_); }
    ScopedProgressIndicator(const ScopedProgressIndicator&) = delete;
    ScopedProgressIndicator& operator=(const ScopedProgressIndicator&) = delete;

  private:
    ProgressIndicator* previous_;
};

// The coder's calls to the indicator around one text: `Max` and `Visible` when it starts, `Value`
// as it goes, and the indicator hidden again however the coding is left.
class ShownProgress {
  public:
    explicit ShownProgress(std::size_t max) : bar_(MainProgressBar()) {
        bar_.Max(static_cast<float>(max));
        bar_.Visible(true);
    }
    ~ShownProgress() { bar_.Visible(false); }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;

    void Value(std::size_t value) { bar_.Value(static_cast<float>(value)); }

  private:
    ProgressIndicator& bar_;
};

}  // namespace encryptor
