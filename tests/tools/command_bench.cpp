// command-bench [--seconds] encrypt|decrypt FILE
//
// Runs the main window's real encrypt or decrypt command on FILE, on Qt's offscreen platform,
// exactly as a click on the button does. Exits 0 when the command succeeded; otherwise prints
// the message the window showed to standard error and exits 1. Usage errors exit 2. With
// --seconds it prints how long the click took (what a user of the window waits for, without the
// program's start and end) to standard output.
#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adapters/CommonDialog.h"
#include "adapters/MessageBox.h"
#include "window/Command.h"
#include "window/frmEncrypt.h"

using namespace encryptor;

namespace {

class ReportingMessageBox : public MessageBox {
  public:
    explicit ReportingMessageBox(bool& shown) : shown_(shown) {}
    void MsgBox(QWidget*, const QString& prompt, MsgBoxStyle, const QString&) override {
        std::fprintf(stderr, "%s\n", prompt.toLocal8Bit().constData());
        shown_ = true;
    }

  private:
    bool& shown_;
};

// A runtime folder of this tool's own, so that a running copy of the program does not stop it;
// a lock left by a killed run is stale and is taken over.
void UsePrivateRuntimeFolder() {
    const QString folder =
        QDir::tempPath() + QStringLiteral("/command-bench-runtime-%1").arg(::getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool timed = argc == 4 && std::strcmp(argv[1], "--seconds") == 0;
    char** const args = timed ? argv + 1 : argv;
    if (argc != (timed ? 4 : 3) ||
        (std::strcmp(args[1], "encrypt") != 0 && std::strcmp(args[1], "decrypt") != 0)) {
        std::fprintf(stderr, "usage: command-bench [--seconds] encrypt|decrypt FILE\n");
        return 2;
    }
    const Command index = std::strcmp(args[1], "encrypt") == 0 ? kEncrypt : kDecrypt;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    UsePrivateRuntimeFolder();
    // Qt sees the program's name alone, so that a file named like one of its options ("-reverse")
    // stays a file name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    bool failed = false;
    frmEncrypt window(std::make_unique<ReportingMessageBox>(failed), nullptr);
    if (!window.Form_Load()) {
        std::fprintf(stderr, "another command-bench is running\n");
        return 1;
    }
    // The name exactly as given, as a file chosen by browsing: bytes that are not UTF-8 too.
    window.ShowChosenFile(args[2]);
    const auto start = std::chrono::steady_clock::now();
    window.Command1_Click(index);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (timed) {
        std::printf("%.6f\n", took.count());
    }
    return failed ? 1 : 0;
}
