// A stand-in for a file manager in the drop tests: a small window that, when the pointer presses
// it, starts a drag of the files named on its command line, as text/uri-list, offering copy, move
// and link as file managers do. With --text it drags its other arguments as plain text instead.
// An argument with "://" in it is taken as an address as it stands. When the drag ends it prints
// what the target did ("link", "copy", "move" or "ignore") and quits.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

QMimeData* Dragged(QStringList arguments) {
    auto* data = new QMimeData;
    if (!arguments.isEmpty() && arguments.front() == QLatin1String("--text")) {
        arguments.removeFirst();
        data->setText(arguments.join(QLatin1Char(' ')));
        return data;
    }
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        urls << (argument.contains(QLatin1String("://"))
                     ? QUrl(argument)
                     : QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }
    data->setUrls(urls);
    return data;
}

const char* Name(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return "copy";
        case Qt::MoveAction:
            return "move";
        case Qt::LinkAction:
            return "link";
        default:
            return "ignore";
    }
}

class DragSource : public QWidget {
  public:
    explicit DragSource(QStringList arguments) : arguments_(std::move(arguments)) {
        setWindowTitle(QStringLiteral("drag source"));
        setFixedSize(120, 80);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        drag->setMimeData(Dragged(arguments_));
        const Qt::DropAction done =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("%s\n", Name(done));
        std::fflush(stdout);
        QApplication::quit();
    }

  private:
    QStringList arguments_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    DragSource source(QApplication::arguments().mid(1));
    source.move(0, 0);
    source.show();
    return QApplication::exec();
}
