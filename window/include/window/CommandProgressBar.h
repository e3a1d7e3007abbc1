// CommandProgressBar: the window's progress bar through one encrypt or decrypt command.
//
// The bar shows from the command's first step (the backup) to its end (the file in place), its
// value rising with the bytes the command has moved. It hears the command's steps
// (CommandProgress) and, while a piece of text is coded, the coder's own calls
// (ProgressIndicator), whose Value counts the bytes of that piece from the last step. Where the
// command tells no steps, the coder's own range is the command's.
//
// While it lives, it is the coder's installed indicator. The calls come from the thread that
// runs the command and reach the bar as queued calls: the bar is only ever touched on its own
// thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

#include "cipher/ProgressIndicator.h"
#include "commands/FileCommands.h"

namespace encryptor {

class ProgressBar;

class CommandProgressBar final : public CommandProgress, public ProgressIndicator {
  public:
    // Shows the bar at its start and installs itself as the coder's indicator. Made and destroyed
    // on the bar's thread, while no coder runs.
    explicit CommandProgressBar(ProgressBar& bar);
    // Puts back the indicator installed before and hides the bar. The command's thread must have
    // ended: calls still queued are dropped.
    ~CommandProgressBar() override;
    CommandProgressBar(const CommandProgressBar&) = delete;
    CommandProgressBar& operator=(const CommandProgressBar&) = delete;

    void Started(std::uint64_t total) override;
    void Moved(std::uint64_t done) override;
    void Max(float max) override;
    void Value(float value) override;
    // The bar stays shown until the command ends, whatever the coder asks after each piece.
    void Visible(bool visible) override;

  private:
    // Runs `change` on the bar's thread, then shows where the command has got.
    template <typename Change>
    void Post(Change change);
    // How much of the command is done, 0 to 1.
    double Done() const;

    ProgressBar& bar_;
    // Lives on the bar's thread; the queued calls go to it, and go with it.
    QObject receiver_;
    // Touched on the bar's thread only.
    std::optional<std::uint64_t> total_;
    std::uint64_t moved_ = 0;
    double pieceMax_ = 0;
    double pieceValue_ = 0;
    // Last, so that the coder reaches this object only while all of it lives.
    ScopedProgressIndicator installed_{*this};
};

}  // namespace encryptor
