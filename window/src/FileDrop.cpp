#include "window/FileDrop.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

#include "files/FileSystemObject.h"

namespace encryptor {

namespace {

// The action that leaves the dragged file where it is, or none when the source offers neither.
Qt::DropAction HarmlessAction(Qt::DropActions offered) {
    if (offered & Qt::LinkAction) {
        return Qt::LinkAction;
    }
    if (offered & Qt::CopyAction) {
        return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

// A file:// address with a host names a file on that host, however much its path may look like
// one here.
bool OnThisHost(const QUrl& url) {
    return url.isLocalFile() &&
           (url.host().isEmpty() ||
            url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

// The local path of the one existing regular file the drag carries, byte for byte: the address
// carries the name's bytes percent-encoded, whether or not they are UTF-8.
std::optional<std::string> OneLocalFile(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !OnThisHost(urls.front())) {
        return std::nullopt;
    }
    const std::string path =
        QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1())
            .toStdString();
    if (path.empty() || !FileSystemObject().FileExists(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

FileDrop::FileDrop(QWidget* target, Callback onFileDropped)
    : QObject(target), onFileDropped_(std::move(onFileDropped)) {
    target->setAcceptDrops(true);
    Watch(target);
}

void FileDrop::Watch(QObject* object) {
    object->installEventFilter(this);
    for (QWidget* child : object->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool FileDrop::eventFilter(QObject* /*watched*/, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) {
                Watch(child);
            }
            return false;
        }
        // A drag enter and a drag move are drop events too: each asks whether a drop here would
        // be taken, and the drop itself asks again, since the file may be gone by then.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const Qt::DropAction action = HarmlessAction(drop->possibleActions());
            const std::optional<std::string> file =
                action == Qt::IgnoreAction ? std::nullopt : OneLocalFile(*drop->mimeData());
            if (!file) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(action);
            drop->accept();
            if (event->type() == QEvent::Drop) {
                onFileDropped_(*file);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace encryptor
