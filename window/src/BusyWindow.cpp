#include "window/BusyWindow.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace encryptor {

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// What a press, move or release on the window's own surface does: it may drag the window.
bool IsDragInput(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
           type == QEvent::MouseButtonRelease;
}

template <typename Work>
std::jthread Started(Work work) {
    try {
        return std::jthread(std::move(work));
    } catch (const std::system_error& error) {
        throw WorkNotStarted(error.code(), "no thread for the work");
    }
}

}  // namespace

BusyWindow::BusyWindow(QWidget& window, std::function<void()> onStopAsked)
    : QObject(&window), window_(window), onStopAsked_(std::move(onStopAsked)) {}

void BusyWindow::AskToStop() {
    if (stop_.request_stop() && onStopAsked_) {
        onStopAsked_();
    }
}

bool BusyWindow::TakenByWindow(QEvent* event) {
    const auto type = event->type();
    if (!IsDragInput(type)) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        // The window's own surface is where no control is: the background and the label, which
        // take no presses of their own.
        surfacePressed_ = window_.childAt(mouse->position().toPoint()) == nullptr;
        return surfacePressed_;
    }
    const bool taken = surfacePressed_;
    if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
        surfacePressed_ = false;
    }
    return taken;
}

void BusyWindow::Run(const std::function<void(std::stop_token)>& work) {
    closeRequested_ = false;
    surfacePressed_ = false;
    stop_ = std::stop_source();
    QCoreApplication::instance()->installEventFilter(this);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([this] {
        QGuiApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(this);
    });

    std::exception_ptr failure;
    QEventLoop loop;
    {
        const std::jthread worker = Started([&] {
            try {
                work(stop_.get_token());
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued behind everything the work posted to this thread, so that all of it has
            // been seen when the loop ends.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
    }
    // Input made while the work ran may still be on its way from the window system: it is
    // dropped as well, so that nothing is replayed.
    QGuiApplication::sync();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool BusyWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close) {
        // Closing now would end the program in the middle of the work: it stops first.
        closeRequested_ = true;
        AskToStop();
        event->ignore();
        return true;
    }
    if (!IsUserInput(event->type())) {
        return false;
    }
    // Input reaches the platform window first, which hands it to the control beneath and, for a
    // press, gives that control the keyboard focus before the control itself sees the press: it
    // is dropped here already, but for what the window's own surface takes.
    if (watched == window_.windowHandle()) {
        if (TakenByWindow(event)) {
            return false;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            AskToStop();
        }
        event->ignore();
        return true;
    }
    if (!watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == &window_ && IsDragInput(event->type())) {
        return false;
    }
    if (widget != &window_ && !window_.isAncestorOf(widget)) {
        return false;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        AskToStop();
    }
    // A dropped mouse event counts as taken, so that it does not reach the window beneath the
    // control, where it would start a drag; a dropped drag is refused.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop) {
        event->ignore();
    } else {
        event->accept();
    }
    return true;
}

}  // namespace encryptor
