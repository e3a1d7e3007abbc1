#include "window/FileDrop.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "window/Texts.h"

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

// What a drag carries: the local path of the one existing regular file in it, byte for byte (the
// address carries the name's bytes percent-encoded, whether or not they are UTF-8), or why it
// cannot be dropped.
struct Verdict {
    std::string file;
    QString refusal;
};

Verdict Judge(const QMimeData& data, const FileDrop::IsFile& isFile) {
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty()) {
        return {{}, texts::kDropNoFile};
    }
    if (urls.size() > 1) {
        return {{}, texts::kDropSeveral};
    }
    if (!OnThisHost(urls.front())) {
        return {{}, texts::kDropNotLocal};
    }
    const std::string path =
        QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1())
            .toStdString();
    // The system would take the name only up to the NUL, which names another file.
    if (path.find('\0') != std::string::npos) {
        return {{}, texts::kDropNulInName};
    }
    std::error_code error;
    if (!path.empty() && std::filesystem::is_directory(path, error)) {
        return {{}, texts::kDropFolder};
    }
    if (path.empty() || !isFile(path)) {
        return {{}, texts::kDropMissing};
    }
    return {path, {}};
}

}  // namespace

FileDrop::FileDrop(QWidget* target, IsFile isFile, Callback onFileDropped,
                   RefusalCallback onRefused)
    : QObject(target),
      isFile_(std::move(isFile)),
      onFileDropped_(std::move(onFileDropped)),
      onRefused_(std::move(onRefused)) {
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
            const Verdict verdict = action == Qt::IgnoreAction ? Verdict{{}, texts::kDropMoveOnly}
                                                               : Judge(*drop->mimeData(), isFile_);
            if (!verdict.refusal.isEmpty()) {
                drop->ignore();
                // Said once as the drag comes in, and again if a drop taken so far is refused
                // at the last moment; not at every move over the window.
                if (event->type() != QEvent::DragMove && onRefused_) {
                    onRefused_(verdict.refusal);
                }
                return true;
            }
            drop->setDropAction(action);
            drop->accept();
            if (event->type() == QEvent::Drop) {
                onFileDropped_(verdict.file);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace encryptor
