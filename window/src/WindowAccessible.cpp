#include "window/WindowAccessible.h"

#include <QAccessibleWidget>
#include <QLabel>

#include "window/Notice.h"
#include "window/frmEncrypt.h"

namespace encryptor {

namespace {

class WindowAccessible : public QAccessibleWidget {
  public:
    explicit WindowAccessible(frmEncrypt* window)
        : QAccessibleWidget(window, QAccessible::Window), window_(window) {}

    int childCount() const override { return static_cast<int>(Controls().size()); }
    QAccessibleInterface* child(int index) const override { return Controls().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(Controls().indexOf(child));
    }
    // The controls do not overlap; only the background lies under them all.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAccessibleInterface* control : Controls()) {
            if (!control->state().invisible && control->rect().contains(x, y)) {
                return control;
            }
        }
        return nullptr;
    }

  private:
    QList<QAccessibleInterface*> Controls() const {
        QList<QAccessibleInterface*> controls;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* control = QAccessibleWidget::child(i);
            if (control && control->object() != window_->Image1) {
                controls << control;
            }
        }
        return controls;
    }

    frmEncrypt* window_;
};

QAccessibleInterface* Accessible(const QString& /*className*/, QObject* object) {
    // Asked for the most derived class first, so the window's own answer wins over QWidget's.
    if (auto* window = dynamic_cast<frmEncrypt*>(object)) {
        return new WindowAccessible(window);
    }
    // A status bar, which a screen reader can be asked to read at any time, holding the notice as
    // a notification, which it reads out as it appears; both outside the keyboard's way.
    if (auto* notice = dynamic_cast<Notice*>(object)) {
        return new QAccessibleWidget(notice, QAccessible::StatusBar);
    }
    if (auto* line = qobject_cast<QLabel*>(object); line && dynamic_cast<Notice*>(line->parent())) {
        return new QAccessibleWidget(line, QAccessible::Notification);
    }
    return nullptr;
}

}  // namespace

void InstallWindowAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(Accessible);
        return true;
    }();
    (void)installed;
}

}  // namespace encryptor
