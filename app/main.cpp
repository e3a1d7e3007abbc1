// The program's entry: loads the main window, shows it in the centre of the screen and runs
// until the window is unloaded.
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QDBusConnection>

#include <thread>

#include "adapters/PreviousInstance.h"
#include "adapters/QtTranslations.h"
#include "adapters/Screen.h"
#include "adapters/ShowRequests.h"
#include "adapters/Taskbar.h"
#include "adapters/WindowSystem.h"
#include "window/frmEncrypt.h"

namespace {

// The window's font needs the system's font configuration, whose reading takes longer than any
// other step of the window's start. Read on a thread of its own while Qt connects to the display,
// it is there when the window asks for it; should it fail, Qt's own reading fails the same way
// later, as it would have. Left to Qt where the desktop handed the program a start-up id: Qt takes
// that out of the environment as it connects, and the environment must not change while another
// thread reads it.
std::jthread ReadFontConfigurationAhead() {
    if (qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID") ||
        qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) {
        return {};
    }
    return std::jthread([] { FcInit(); });
}

}  // namespace

int main(int argc, char* argv[]) {
    // Asked before Qt starts, so that a second copy ends without a word from Qt either (it warns
    // about a missing runtime folder); the window's load handler gets the same answer. The
    // running copy, which the user may have lost behind other windows, comes to the front.
    if (encryptor::PrevInstance()) {
        encryptor::AskPreviousInstanceToShow();
        return 0;
    }
    // The program takes no arguments: Qt sees none either, so none can change its behaviour.
    int qtArgc = argc > 0 ? 1 : 0;
    encryptor::PreferXWayland();
    const std::jthread fontConfiguration = ReadFontConfigurationAhead();
    QApplication app(qtArgc, argv);
    // The window's first control wakes Qt's accessibility bridge, which connects to the session
    // bus and waits for it: milliseconds, more where no bus runs and the bus library tries to
    // start one. Connected meanwhile on a thread of its own, while the window loads its font,
    // the bus is there when the bridge asks for it.
    const std::jthread sessionBus([] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationName(QStringLiteral("text-encryptor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.text_encryptor"));
    encryptor::UseChineseQtTexts(app);

    encryptor::frmEncrypt window;
    if (!window.Form_Load()) {
        return 0;
    }
    encryptor::CentreOnScreen(window);
    encryptor::KeepOutOfTaskbar(window);
    window.show();
    // Takes the keyboard focus even where no window manager hands it out.
    window.activateWindow();
    // A message box or the file dialog open meanwhile comes to the front above the window, with
    // the keyboard: the window takes none while it is open.
    const encryptor::ShowRequests secondStarts([&window] {
        encryptor::BringToFront(window);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            encryptor::BringToFront(*modal);
        }
    });
    return QApplication::exec();
}
