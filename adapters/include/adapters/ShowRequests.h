// ShowRequests: the running copy's side of a second start.
//
// Listens on the socket in the lock's private folder (see PreviousInstance.h) and calls back on
// each request of another copy of this user's to bring the window to the front. A connection
// that sends anything but that one line, or more, is dropped unheard; so is one of another user.
// A plain Unix socket watched by Qt's event loop: nothing of Qt's network module is needed.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QSocketNotifier;

namespace encryptor {

class ShowRequests : public QObject {
  public:
    // Listens where PrevInstance took the lock, if that folder is private; else hears nothing.
    ShowRequests(std::function<void()> onShow, QObject* parent = nullptr);
    // Stops listening and removes the socket.
    ~ShowRequests() override;

  private:
    bool Listen();
    void Accept();

    std::function<void()> onShow_;
    std::string path_;
    int socket_ = -1;
    QSocketNotifier* incoming_ = nullptr;
};

}  // namespace encryptor
