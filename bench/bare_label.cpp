// The start-up benchmark's yardstick: a bare frameless Qt label showing one line of Chinese text,
// about the least a Qt program that speaks Chinese does to get a window on the screen.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QString::fromUtf8("文本文件名："));
    label.setWindowFlags(Qt::FramelessWindowHint);
    label.show();
    return QApplication::exec();
}
