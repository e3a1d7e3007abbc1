// ShowRequests: the running copy's side of a second start.
//
// Listens on the socket in the lock's private folder (see PreviousInstance.h) and calls back on
// each request of another copy of this user's to bring the window to the front. A connection
// that sends anything but that one line, or more, is dropped unheard; so is one of another user.
#pragma once

#include <QObject>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace encryptor {

class ShowRequests : public QObject {
  public:
    // Listens where PrevInstance took the lock, if that folder is private; else hears nothing.
    ShowRequests(std::function<void()> onShow, QObject* parent = nullptr);

    bool Listening() const;

  private:
    void Accept();
    void Read(QLocalSocket* socket);

    std::function<void()> onShow_;
    QLocalServer* server_;
};

}  // namespace encryptor
