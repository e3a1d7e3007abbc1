// A window for the real-window tests to lie under the program's window: it covers the whole
// screen in one flat colour and prints every press it receives as "press X Y" (screen
// coordinates), so a test can tell where a press outside the program's shape went.
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

class PressRecorder : public QWidget {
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
    QPalette palette = recorder.palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 128));
    recorder.setPalette(palette);
    recorder.setAutoFillBackground(true);
    recorder.setGeometry(QGuiApplication::primaryScreen()->geometry());
    recorder.show();
    return QApplication::exec();
}
