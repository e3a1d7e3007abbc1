#include "adapters/ShowRequests.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "adapters/PreviousInstance.h"

namespace encryptor {

namespace {

// Connections open at once: enough for the user's starts, and no more for a flood of them.
constexpr int kMostConnections = 4;
constexpr std::size_t kRequestLength = std::char_traits<char>::length(kShowRequest);

// Removes the socket at `path`. Where that fails, what stays is a socket no one listens on, which
// the next copy to hold the lock removes before it listens: nothing more is to be done.
void RemoveSocket(const std::string& path) {
    const bool removed = ::unlink(path.c_str()) == 0;
    static_cast<void>(removed);
}

bool FromThisUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// One connection of another copy, read as its bytes come until the request is whole, more than
// it has come or the copy lets go; then it is dropped. Nothing is ever written back.
class Connection : public QObject {
  public:
    Connection(int fd, std::function<void()> onShow, QObject* parent)
        : QObject(parent),
          fd_(fd),
          onShow_(std::move(onShow)),
          readable_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
        QObject::connect(readable_, &QSocketNotifier::activated, this, [this] { Read(); });
        Read();
    }
    ~Connection() override {
        // Unwatched before it closes, so that the event loop never polls a closed descriptor.
        delete readable_;
        // Only read from: closing it can lose nothing.
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

  private:
    void Read() {
        // Whether what came is all that has come: the copy let go, or sends no more for now.
        bool settled = false;
        while (!settled && got_ <= kRequestLength) {
            const ssize_t read = ::recv(fd_, bytes_ + got_, sizeof(bytes_) - got_, MSG_DONTWAIT);
            if (read > 0) {
                got_ += static_cast<std::size_t>(read);
            } else if (read == 0) {
                settled = true;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Waits for the rest of the line.
                if (got_ < kRequestLength) {
                    return;
                }
                settled = true;
            } else if (errno != EINTR) {
                break;
            }
        }
        readable_->setEnabled(false);
        if (settled && got_ == kRequestLength &&
            std::memcmp(bytes_, kShowRequest, kRequestLength) == 0) {
            onShow_();
        }
        deleteLater();
    }

    int fd_;
    std::function<void()> onShow_;
    QSocketNotifier* readable_;
    // The request and one byte more, which makes it no request.
    char bytes_[kRequestLength + 1] = {};
    std::size_t got_ = 0;
};

}  // namespace

ShowRequests::ShowRequests(std::function<void()> onShow, QObject* parent)
    : QObject(parent), onShow_(std::move(onShow)) {
    if (Listen()) {
        incoming_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
        QObject::connect(incoming_, &QSocketNotifier::activated, this, [this] { Accept(); });
    }
}

bool ShowRequests::Listen() {
    const std::optional<sockaddr_un> address = InstanceSocketAddress();
    if (!address || PrevInstance()) {
        return false;
    }
    path_ = address->sun_path;
    // Only the lock's holder listens here: what lies at the name is a killed copy's socket.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        return false;
    }
    const bool bound =
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    // The folder already keeps others out; the socket itself takes only this user too.
    if (bound && ::chmod(path_.c_str(), S_IRUSR | S_IWUSR) == 0 &&
        ::listen(socket_, kMostConnections) == 0) {
        return true;
    }
    if (bound) {
        RemoveSocket(path_);
    }
    // A socket that never listened carries nothing: closing it can lose nothing.
    ::close(socket_);
    socket_ = -1;
    return false;
}

ShowRequests::~ShowRequests() {
    if (socket_ < 0) {
        return;
    }
    delete incoming_;
    // Removed before it closes, so that no copy starting meanwhile knocks where no one listens.
    RemoveSocket(path_);
    // A listening socket holds no data of its own: closing it can lose nothing.
    ::close(socket_);
}

void ShowRequests::Accept() {
    for (;;) {
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            // None is waiting any more, or this one went away before it was taken.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        const QObjectList open = children();
        const auto connections = std::count_if(open.begin(), open.end(), [](QObject* child) {
            return dynamic_cast<Connection*>(child) != nullptr;
        });
        if (connections >= kMostConnections || !FromThisUser(connection)) {
            // Nothing was read or written: closing it tells the other end no more than that.
            ::close(connection);
            continue;
        }
        new Connection(connection, onShow_, this);
    }
}

}  // namespace encryptor
