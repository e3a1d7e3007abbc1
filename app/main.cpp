// The program's entry: loads the main window, shows it in the centre of the screen and runs
// until the window is unloaded. Command-line arguments are ignored.
#include <QApplication>

#include "platform/Screen.h"
#include "window/frmEncrypt.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("text-encryptor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("text-encryptor"));

    frmEncrypt window;
    if (!window.Form_Load()) {
        return 0;
    }
    CentreOnScreen(window);
    window.show();
    return QApplication::exec();
}
