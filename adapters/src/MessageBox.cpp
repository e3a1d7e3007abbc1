#include "adapters/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QShortcut>

namespace encryptor {

void MessageBox::MsgBox(QWidget* parent, const QString& prompt, MsgBoxStyle style,
                        const QString& title) {
    QMessageBox box(
        style == MsgBoxStyle::Information ? QMessageBox::Information : QMessageBox::Warning, title,
        prompt, QMessageBox::Ok, parent);
    // Ctrl+C copies the title and the message, so that a user can pass a failure on.
    QShortcut copy(QKeySequence::Copy, &box);
    QObject::connect(&copy, &QShortcut::activated, &box, [&box] {
        QGuiApplication::clipboard()->setText(box.windowTitle() + QStringLiteral("\n\n") +
                                              box.text());
    });
    box.exec();
}

}  // namespace encryptor
