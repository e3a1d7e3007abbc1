// Modal message boxes with a single OK button; Ctrl+C copies a box's title and message. The
// window shows its messages through this class, so that tests can put a recorder in its place.
#pragma once

#include <QString>

class QWidget;

namespace encryptor {

enum class MsgBoxStyle { Exclamation = 48, Information = 64 };

class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void MsgBox(QWidget* parent, const QString& prompt, MsgBoxStyle style,
                        const QString& title);
};

}  // namespace encryptor
