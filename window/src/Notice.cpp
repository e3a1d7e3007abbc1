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
    // One change of name per notice, which a screen reader reads out: the same line again is
    // emptied first, and the label's own text, set while the name is, changes no name.
    if (accessibleName() == text) {
        setAccessibleName(QString());
    }
    setAccessibleName(text);
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, contentsRect().width()));
    show();
    hide_.start();
}

void Notice::Clear() {
    hide_.stop();
    hide();
    clear();
    setAccessibleName(QString());
}

}  // namespace encryptor
