/*
 * Shows a modal box with a single OK button and returns once the user has dismissed it.
 */
#include "MessageBox.h"

#include <QMessageBox>

void MessageBox::MsgBox(QWidget* parent, const QString& prompt, MsgBoxStyle style,
                        const QString& title) {
    QMessageBox box(
        style == MsgBoxStyle::Information ? QMessageBox::Information : QMessageBox::Warning, title,
        prompt, QMessageBox::Ok, parent);
    box.exec();
}
