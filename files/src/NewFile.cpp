#include "NewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Folder.h"
#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

bool LacksUnnamedFiles(int error) {
    return error == EISDIR || Unsupported(error);
}

bool LacksLinks(int error) {
    return error == EPERM || error == EMLINK || Unsupported(error);
}

}  // namespace

NewFile::NewFile(const Folder& folder, HiddenRole role) : folder_(folder) {
    fd_.reset(Calls().openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd_) {
        return;
    }
    if (!LacksUnnamedFiles(errno)) {
        ThrowErrno("create");
    }
    // The name is registered before its file exists, so that no signal can leave it behind.
    for (std::string name = HiddenName(role);; name = RandomHiddenName(role)) {
        registered_.RegisterHeld(folder.fd(), name);
        fd_.reset(Calls().openat(folder.fd(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                                 0600));
        if (fd_) {
            hidden_ = name;
            registered_.Release();
            return;
        }
        const int error = errno;
        registered_.Forget();
        if (error != EEXIST) {
            ThrowError(error, "create");
        }
    }
}

NewFile::~NewFile() {
    // A name that stays is removed by the next command in the folder (LeftoverSweep.h).
    if (!named_ && !hidden_.empty()) {
        (void)Calls().unlinkat(folder_.fd(), hidden_.c_str(), 0);
    }
}

int NewFile::Link(const std::string& name) {
    if (!hidden_.empty()) {
        return Calls().linkat(folder_.fd(), hidden_.c_str(), folder_.fd(), name.c_str(), 0) == 0
                   ? 0
                   : errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd());
    if (Calls().linkat(AT_FDCWD, self.c_str(), folder_.fd(), name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
        return 0;
    }
    // Without /proc, through the descriptor itself (which needs CAP_DAC_READ_SEARCH).
    if (errno == ENOENT &&
        Calls().linkat(fd(), "", folder_.fd(), name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return errno;
}

bool NewFile::NameWithoutReplacing(const std::string& name) {
    const int error = Link(name);
    if (error == 0) {
        if (!hidden_.empty()) {
            // A hidden second name that stays is removed by the next command in the folder.
            (void)Calls().unlinkat(folder_.fd(), hidden_.c_str(), 0);
        }
        return true;
    }
    if (!LacksLinks(error)) {
        ThrowError(error, "link");
    }
    if (hidden_.empty()) {
        return false;
    }
    if (Calls().renameat2(folder_.fd(), hidden_.c_str(), folder_.fd(), name.c_str(),
                          RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (Unsupported(errno)) {
        return false;
    }
    ThrowErrno("link");
}

void NewFile::Named() {
    named_ = true;
    registered_.Forget();
    hidden_.clear();
}

void NewFile::Publish(const std::string& name) {
    if (!NameWithoutReplacing(name)) {
        // Neither links nor a move that refuses to replace: the name is taken first by an empty
        // file of this process's own, which only the move then replaces. A signal meanwhile waits,
        // and removes neither.
        TemporaryName placeholder;
        placeholder.RegisterHeld(folder_.fd(), name);
        UniqueFd taken(Calls().openat(folder_.fd(), name.c_str(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        if (!taken) {
            const int error = errno;
            placeholder.Forget();
            ThrowError(error, "link");
        }
        if (Calls().renameat2(folder_.fd(), hidden_.c_str(), folder_.fd(), name.c_str(), 0) != 0) {
            const int error = errno;
            // The placeholder is this process's own, empty; one that stays holds nothing.
            (void)Calls().unlinkat(folder_.fd(), name.c_str(), 0);
            placeholder.Forget();
            ThrowError(error, "link");
        }
        placeholder.Forget();
    }
    Named();
    try {
        folder_.Sync(fd());
    } catch (const std::system_error&) {
        // The name may be there, but not on disk: it goes again, and the failure is what the
        // caller hears of.
        try {
            const std::optional<struct stat> named =
                StatAt(folder_.fd(), name, AT_SYMLINK_NOFOLLOW);
            const struct stat own = StatOf(fd());
            if (named && named->st_ino == own.st_ino && named->st_dev == own.st_dev) {
                // Where even this fails, the name holds a complete file that may not be on disk.
                (void)Calls().unlinkat(folder_.fd(), name.c_str(), 0);
            }
        } catch (const std::system_error&) {
        }
        throw;
    }
}

bool MoveWithoutReplacing(const Folder& folder, const std::string& from, const std::string& to) {
    if (Calls().linkat(folder.fd(), from.c_str(), folder.fd(), to.c_str(), 0) == 0) {
        // The file keeps `to` whatever becomes of `from`: a second name that stays is removed by
        // the next command in the folder.
        (void)Calls().unlinkat(folder.fd(), from.c_str(), 0);
        return true;
    }
    if (!LacksLinks(errno)) {
        ThrowErrno("link");
    }
    if (Calls().renameat2(folder.fd(), from.c_str(), folder.fd(), to.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    if (Unsupported(errno)) {
        return false;
    }
    ThrowErrno("rename");
}

}  // namespace encryptor::posix_file
