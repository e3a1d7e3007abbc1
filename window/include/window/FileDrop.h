// FileDrop: lets the user drop one file from a file manager onto a window.
//
// Installed on a widget, it takes a drag that carries exactly one local file (one file:// address
// naming an existing regular file) and, on the drop, hands that file's local path to a callback,
// as the file system has it (bytes, not necessarily UTF-8).
// Any other drag -- several files, a remote address, plain text, a folder, a name holding a NUL
// byte, which no file's name can -- is refused, so the pointer shows that it cannot be dropped,
// and nothing changes; a second callback hears why, once for each drag. The widget's children are
// watched too, so that a drag over the name box is not pasted into it as text.
//
// The file is never moved or copied: the drop is taken as a link (or a copy where the source
// offers no link), and a drag that can only move its file is refused, so the source keeps it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace encryptor {

class FileDrop : public QObject {
  public:
    using IsFile = std::function<bool(const std::string& nativeName)>;
    using Callback = std::function<void(const std::string& nativeName)>;
    using RefusalCallback = std::function<void(const QString& reason)>;

    // Owned by `target`, which starts accepting drops. `isFile` tells an existing regular file.
    FileDrop(QWidget* target, IsFile isFile, Callback onFileDropped,
             RefusalCallback onRefused = {});

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Watches `object` and the widgets inside it.
    void Watch(QObject* object);

    IsFile isFile_;
    Callback onFileDropped_;
    RefusalCallback onRefused_;
};

}  // namespace encryptor
