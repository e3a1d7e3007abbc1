// A stand-in for a file manager in the drop tests: a small window that, when the pointer presses
// it, starts a drag of the files named on its command line, as text/uri-list, offering copy, move
// and link as file managers do. With --text it drags its other arguments as plain text instead.
// An argument with "://" in it is taken as an address as it stands; any other is a file name, whose
// bytes go into the address percent-encoded as they are, UTF-8 or not, as file managers do.
//
// It prints "target offers ACTION" whenever the window under the pointer changes its answer,
// "target takes" or "target refuses" for each answer of another program's window (an XdndStatus)
// to where the pointer is, and
// when the drag is over, what became of it: "ignore" for a refused drop, or the action of a taken
// one ("link", "copy" or "move") once the target has finished reading it ("unfinished" if it
// never does). Then it quits.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

QMimeData* Dragged(const std::vector<std::string>& arguments) {
    auto* data = new QMimeData;
    if (!arguments.empty() && arguments.front() == "--text") {
        QStringList words;
        for (auto word = arguments.begin() + 1; word != arguments.end(); ++word) {
            words << QString::fromStdString(*word);
        }
        data->setText(words.join(QLatin1Char(' ')));
        return data;
    }
    QList<QUrl> urls;
    for (const std::string& argument : arguments) {
        if (argument.find("://") != std::string::npos) {
            urls << QUrl(QString::fromStdString(argument));
        } else {
            const QByteArray path =
                QByteArray::fromStdString(std::filesystem::absolute(argument).lexically_normal());
            urls << QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
        }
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

void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Every answer of a drop target in another program, as it arrives: a refusal is an event too,
// which Qt's drag reports only where it changes the action.
class StatusWatch : public QAbstractNativeEventFilter {
  public:
    explicit StatusWatch(xcb_connection_t* connection) {
        const char name[] = "XdndStatus";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        if (!reply) {
            std::fprintf(stderr, "no atom %s\n", name);
            std::exit(2);
        }
        status_ = reply->atom;
        std::free(reply);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->type == status_) {
                Say((client->data.data32[1] & 1) != 0 ? QStringLiteral("target takes")
                                                      : QStringLiteral("target refuses"));
            }
        }
        return false;
    }

  private:
    xcb_atom_t status_ = XCB_ATOM_NONE;
};

class DragSource : public QWidget {
  public:
    explicit DragSource(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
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
    static void Finish(const QString& outcome) {
        Say(outcome);
        QApplication::quit();
    }

    std::vector<std::string> arguments_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "needs an X server\n");
        return 2;
    }
    StatusWatch watch(x11->connection());
    app.installNativeEventFilter(&watch);
    DragSource source(std::vector<std::string>(argv + 1, argv + argc));
    source.move(0, 0);
    source.show();
    return QApplication::exec();
}
