// A window for the real-window tests to lie under the program's window: it covers the whole
// screen in one flat colour and prints every press it receives as "press X Y" (screen
// coordinates), so a test can tell where a press outside the program's shape went. Each line
// on its standard input names a new colour for it ("#rrggbb"), so a test can tell which of the
// program's pixels show what lies beneath.
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class PressRecorder : public QWidget {
  public:
    void SetColour(const QColor& colour) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        update();
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->globalPosition().toPoint();
        std::printf("press %d %d\n", at.x(), at.y());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    PressRecorder recorder;
    recorder.setWindowFlags(Qt::FramelessWindowHint);
    recorder.SetColour(QColor(0, 128, 128));
    recorder.setAutoFillBackground(true);
    recorder.setGeometry(QGuiApplication::primaryScreen()->geometry());
    recorder.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);  // the test closed its end
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            recorder.SetColour(QColor(QString::fromStdString(pending.substr(0, end))));
            pending.erase(0, end + 1);
        }
    });
    return QApplication::exec();
}
