#include "window/Notice.h"

#include <QFontMetrics>

namespace encryptor {

Notice::Notice(QWidget* parent) : QLabel(parent) {
    // Drawn on the window: a press on it is a press on the window, which may drag it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide_.setSingleShot(true);
    hide_.setInterval(kShownFor);
    QObject::connect(&hide_, &QTimer::timeout, this, [this] { Clear(); });
    hide();
}

void Notice::Show(const QString& text) {
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, contentsRect().width()));
    show();
    // Emptied first, so that the same line again is a change that a screen reader reads out.
    setAccessibleName(QString());
    setAccessibleName(text);
    hide_.start();
}

void Notice::Clear() {
    hide_.stop();
    hide();
    clear();
    setAccessibleName(QString());
}

}  // namespace encryptor
