// BusyWindow: keeps a window alive, but deaf to the user, while a long piece of work runs.
//
// The work runs on a thread of its own. The window's thread meanwhile goes on with the window's
// events -- repaints, the window manager's requests, a drag by the background -- and drops every
// click, key, wheel turn and drop aimed at the window's controls, so that none of them is acted
// on, neither while the work runs nor after it, but for Esc, which asks the work to stop. Nothing
// of such input takes effect at all: a click on a control does not even move the keyboard focus to
// it. A request to close the window is held back and remembered, and asks the work to stop too. A
// busy cursor shows over the window meanwhile.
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
    // Owned by `window`. `onStopAsked` is called on the window's thread when the user first asks
    // the running work to stop, so that the window can show at once that it is stopping.
    BusyWindow(QWidget& window, std::function<void()> onStopAsked);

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
    void AskToStop();
    // Whether an event the window's platform window receives is one the window takes while busy:
    // a press on the window's own surface and what follows it until release, which may drag it.
    bool TakenByWindow(QEvent* event);

    QWidget& window_;
    std::function<void()> onStopAsked_;
    bool surfacePressed_ = false;
    bool closeRequested_ = false;
    std::stop_source stop_;
};

}  // namespace encryptor
