#include "platform/PreviousInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace {

bool TakeLock() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    // Lives as long as the process, so the lock is held until it ends.
    static QLockFile lock(folder + QStringLiteral("/text-encryptor.lock"));
    lock.setStaleLockTime(0);
    // Only a lock that another copy holds means one is running; a runtime folder that cannot
    // take a lock must not keep the program from starting.
    return lock.tryLock(0) || lock.error() != QLockFile::LockFailedError;
}

}  // namespace

bool PrevInstance() {
    static const bool previous = !TakeLock();
    return previous;
}
