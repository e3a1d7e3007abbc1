// Notice: one short line in the window that says what the last command did.
//
// It shows for a few seconds, then goes. Screen readers meet it as a status bar whose name is the
// whole line, and hear each new line as its name changes; the window itself may show the line
// shortened in the middle where it does not fit.
#pragma once

#include <QLabel>
#include <QTimer>

namespace encryptor {

class Notice : public QLabel {
  public:
    explicit Notice(QWidget* parent);

    // Shows `text` in place of what was shown before, for kShownFor.
    void Show(const QString& text);
    void Clear();

    static constexpr std::chrono::milliseconds kShownFor{6000};

  private:
    QTimer hide_;
};

}  // namespace encryptor
