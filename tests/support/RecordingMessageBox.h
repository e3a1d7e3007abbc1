// A message box that shows nothing and remembers every message.
#pragma once

#include <QString>

#include <vector>

#include "adapters/MessageBox.h"

// Messages are kept in a list the test owns, so it can read them after handing the box to a
// window.
struct ShownMessage {
    QString prompt;
    encryptor::MsgBoxStyle style;
    QString title;
};

class RecordingMessageBox : public encryptor::MessageBox {
  public:
    explicit RecordingMessageBox(std::vector<ShownMessage>& shown) : shown_(shown) {}
    void MsgBox(QWidget*, const QString& prompt, encryptor::MsgBoxStyle style,
                const QString& title) override {
        shown_.push_back({prompt, style, title});
    }

  private:
    // Held by reference, so the list must outlive the box.
    std::vector<ShownMessage>& shown_;
};
