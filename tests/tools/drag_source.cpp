// A stand-in for a file manager in the drop tests: a small window that, when the pointer presses
// it, starts a drag of the files named on its command line, as text/uri-list, offering copy, move
// and link as file managers do. With --text it drags its other arguments as plain text instead.
// An argument with "://" in it is taken as an address as it stands.
//
// It prints "target offers ACTION" whenever the window under the pointer changes its answer, and
// when the drag is over, what became of it: "ignore" for a refused drop, or the action of a taken
// one ("link", "copy" or "move") once the target has finished reading it ("unfinished" if it
// never does). Then it quits.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <utility>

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

QString Name(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction:
            return QStringLiteral("copy");
        case Qt::MoveAction:
            return QStringLiteral("move");
        case Qt::LinkAction:
            return QStringLiteral("link");
        default:
            return QStringLiteral("ignore");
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
        QPointer<QDrag> drag = new QDrag(this);
        drag->setMimeData(Dragged(arguments_));
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            Say(QStringLiteral("target offers ") + Name(action));
        });
        const Qt::DropAction done =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        // A taken drop is read from here after the drag returns: the drag lives until the
        // target says it has finished with it.
        if (done != Qt::IgnoreAction && drag) {
            QObject::connect(drag, &QObject::destroyed, [done] { Finish(Name(done)); });
            QTimer::singleShot(10000, [] { Finish(QStringLiteral("unfinished")); });
        } else {
            Finish(Name(done));
        }
    }

  private:
    static void Say(const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
    static void Finish(const QString& outcome) {
        Say(outcome);
        QApplication::quit();
    }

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
