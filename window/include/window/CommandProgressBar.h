// CommandProgressBar: the window's progress bar through one encrypt or decrypt command.
//
// While the coder codes the file's text, it drives the bar itself: the bar runs from 0 to the
// whole text, as the coder's Max and Value say, shown from the command's start and hidden as the
// coding ends. Before and after the coding, where a step can take long (CommandSteps: the backup
// being copied, the new text being saved), the window says what it waits for instead. Once the user
// has asked the command to stop, the window says that itself, and the bar shows no more.
//
// While it lives, it is the coder's installed indicator. The calls come from the thread that
// runs the command and reach the bar as queued calls: the bar is only ever touched on its own
// thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "cipher/ProgressIndicator.h"
#include "commands/FileCommands.h"

namespace encryptor {

class ProgressBar;

class CommandProgressBar final : public CommandSteps, public ProgressIndicator {
  public:
    // Shows the bar at its start and installs itself as the coder's indicator. `say` shows what
    // the command waits for, in the window; `stopping` tells whether the user has asked the
    // command to stop. Made and destroyed on the bar's thread, while no coder runs.
    CommandProgressBar(ProgressBar& bar, std::function<void(const QString&)> say,
                       std::function<bool()> stopping);
    // Puts back the indicator installed before and hides the bar. The command's thread must have
    // ended: calls still queued are dropped.
    ~CommandProgressBar() override;
    CommandProgressBar(const CommandProgressBar&) = delete;
    CommandProgressBar& operator=(const CommandProgressBar&) = delete;

    void Began(Step step) override;
    void Max(float max) override;
    void Value(float value) override;
    void Visible(bool visible) override;

  private:
    // Runs `change` on the bar's thread, unless the command is being stopped.
    template <typename Change>
    void Post(Change change);
    void ShowValue();

    ProgressBar& bar_;
    std::function<void(const QString&)> say_;
    std::function<bool()> stopping_;
    // Lives on the bar's thread; the queued calls go to it, and go with it.
    QObject receiver_;
    // Touched on the bar's thread only.
    double max_ = 0;
    double value_ = 0;
    // Last, so that the coder reaches this object only while all of it lives.
    ScopedProgressIndicator installed_{*this};
};

}  // namespace encryptor
