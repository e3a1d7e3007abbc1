// The progress indicator that the coder drives while it works.
//
// The coder does not receive the indicator as an argument: it reaches the main window's progress
// bar through one process-wide accessor. The window installs its bar there; until it does (and in
// programs without a window) a silent indicator stands in.
#pragma once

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
// ownership and must uninstall before destroying it.
void SetMainProgressBar(ProgressIndicator* indicator);
