#include "window/Notice.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace encryptor {

namespace {

// The smallest font a notice is shown in, against the window's own: smaller is hard to read.
constexpr int kSmallestFontPercent = 80;

}  // namespace

Notice::Notice(QWidget* parent) : QWidget(parent), line_(new QLabel(this)) {
    // Drawn on the window: a press on it is a press on the window, which may drag it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line_);
    // The status bar stays, empty between notices, so that a screen reader always finds it; only
    // the notification comes and goes.
    line_->hide();
}

void Notice::Show(const QString& text, const QString& name) {
    const bool named = text.contains(QLatin1String("%1"));
    const QString whole = named ? text.arg(name) : text;
    const int width = contentsRect().width();
    QFont font = this->font();
    const int largest = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
    const int smallest = std::max(1, (largest * kSmallestFontPercent + 99) / 100);
    int size = largest;
    font.setPixelSize(size);
    while (size > smallest && QFontMetrics(font).horizontalAdvance(whole) > width) {
        font.setPixelSize(--size);
    }
    const QFontMetrics metrics(font);
    QString shown = whole;
    if (named && metrics.horizontalAdvance(whole) > width) {
        const int room = width - metrics.horizontalAdvance(text.arg(QString()));
        shown = text.arg(metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)));
    }
    line_->setFont(font);
    line_->setText(shown);
    line_->setAccessibleName(whole);
    // The status bar, read on request, reads out its name.
    setAccessibleName(whole);
    // The notification appears anew with each notice, so that a screen reader reads each one,
    // the same line again too.
    line_->hide();
    line_->show();
}

void Notice::Clear() {
    line_->hide();
    line_->clear();
    line_->setAccessibleName(QString());
    setAccessibleName(QString());
}

QString Notice::Text() const {
    return line_->accessibleName();
}

bool Notice::Shown() const {
    return line_->isVisible();
}

}  // namespace encryptor
