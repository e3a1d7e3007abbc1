// The program's entry: loads the main window, shows it in the centre of the screen and runs
// until the window is unloaded.
#include <QApplication>
#include <QDBusConnection>

#include "adapters/PreviousInstance.h"
#include "adapters/QtTranslations.h"
#include "adapters/Screen.h"
#include "adapters/ShowRequests.h"
#include "adapters/Taskbar.h"
#include "adapters/WindowSystem.h"
#include "window/frmEncrypt.h"

#include <thread>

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
