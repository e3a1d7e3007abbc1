// Prints, for each argument, how many logical pixels wide a cell of a list must be to show the
// text whole, in the font and the style Qt gives a program's lists by default, as the file
// dialog's list shows its cells: the text and the style's margin on either side of it. One number
// a line.
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

#include <cstdio>

int main(int argc, char* argv[]) {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const QFontMetrics metrics(QApplication::font("QTreeView"));
    // The margin an item view's cell keeps on either side of its text.
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    for (int i = 1; i < argc; ++i) {
        std::printf("%d\n", metrics.horizontalAdvance(QString::fromUtf8(argv[i])) + 2 * margin);
    }
    return 0;
}
