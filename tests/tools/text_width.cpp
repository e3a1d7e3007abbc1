// Prints, for each argument, how many logical pixels wide the text is in the font Qt gives a
// program's widgets by default, as the file dialog's list shows its cells in: one number a line.
#include <QApplication>
#include <QFontMetrics>

#include <cstdio>

int main(int argc, char* argv[]) {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const QFontMetrics metrics(QApplication::font("QTreeView"));
    for (int i = 1; i < argc; ++i) {
        std::printf("%d\n", metrics.horizontalAdvance(QString::fromUtf8(argv[i])));
    }
    return 0;
}
