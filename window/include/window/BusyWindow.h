// BusyWindow: keeps a window alive, but deaf to the user, while a long piece of work runs.
//
// The work runs on a thread of its own. The window's thread meanwhile goes on with the window's
// events -- repaints, the window manager's requests, a drag by the background -- and drops every
// click, key, wheel turn and drop aimed at the window's controls, so that none of them is acted
// on, neither while the work runs nor after it, but for Esc, which asks the work to stop. A
// request to close the window is held back and remembered, and asks the work to stop too. A busy
// cursor shows over the window meanwhile.
#pragma once

#include <QObject>

#include <functional>
#include <stop_token>
#include <system_error>

class QWidget;

namespace encryptor {

// Thrown by BusyWindow::Run when the system gives no thread to run the work on.
class WorkNotStarted : public std::system_error {
  public:
    using std::system_error::system_error;
};

class BusyWindow : public QObject {
  public:
    // Owned by `window`.
    explicit BusyWindow(QWidget& window);

    // Runs `work` on a thread of its own and returns once it has ended, rethrowing what it threw;
    // throws WorkNotStarted, with nothing run, where no thread can be started.
    // `work` must not touch any widget; it hears through its stop token when the user asks it to
    // stop, and may end early then.
    void Run(const std::function<void(std::stop_token)>& work);

    // Whether the window was asked to close while the last work ran.
    bool CloseRequested() const { return closeRequested_; }
    // Whether the user asked the last work to stop, by Esc or by closing the window.
    bool StopRequested() const { return stop_.stop_requested(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    bool closeRequested_ = false;
    std::stop_source stop_;
};

}  // namespace encryptor
