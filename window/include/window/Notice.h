// Notice: one line in the window that says what the last command did, or why a drop was refused.
//
// It stands until it is cleared: the window clears it when the next command starts or the name in
// its box changes. It is shown whole: in a smaller font where it must, and where even that is too
// long, only the middle of the file name it holds is left out, never what it says of the file.
// Screen readers meet it as a status bar, named by the notice, that holds the notice as a
// notification: the notification appears with each new notice, which a screen reader reads out as
// it appears, and the status bar, always there, can be read again at any time.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace encryptor {

class Notice : public QWidget {
  public:
    explicit Notice(QWidget* parent);

    // Shows `text`, in which %1, if any, stands for the file name `name`, in place of what was
    // shown before.
    void Show(const QString& text, const QString& name = QString());
    void Clear();

    // The whole notice, however it is shown; empty while none stands.
    QString Text() const;
    // Whether a notice stands and shows.
    bool Shown() const;
    // The line as shown.
    const QLabel& Line() const { return *line_; }

  private:
    QLabel* line_;
};

}  // namespace encryptor
