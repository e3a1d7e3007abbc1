#include "NewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "LeftoverSweep.h"
#include "Metadata.h"
#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

// Runs `create` with fresh random names in `folder` until one is free; the name is registered
// as `name` before its file exists, so that no signal can leave it behind.
template <typename Create>
std::string CreateUnderFreeName(const std::string& folder, TemporaryName& name, Create create) {
    for (;;) {
        std::string path = folder + "/" + RandomTemporaryName();
        name.RegisterHeld(path);
        if (create(path) == 0) {
            name.Release();
            return path;
        }
        const int error = errno;
        name.Forget();
        if (error != EEXIST) {
            errno = error;
            ThrowErrno("create");
        }
    }
}

bool LacksUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool LacksHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK;
}

}  // namespace

NewFile::NewFile(const std::string& folder) : folder_(folder) {
    fd_.reset(Calls().open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd_) {
        return;
    }
    if (!LacksUnnamedFiles(errno)) {
        ThrowErrno("create");
    }
    tempPath_ = CreateUnderFreeName(folder, registered_, [this](const std::string& path) {
        fd_.reset(Calls().open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
        return fd_ ? 0 : -1;
    });
}

NewFile::~NewFile() {
    // Where even this fails, the next command in the folder removes the name (LeftoverSweep).
    if (!published_ && !tempPath_.empty()) {
        (void)Calls().unlink(tempPath_.c_str());
    }
}

void NewFile::Finish(int likeFd, const struct stat& like) {
    CarryMetadata(likeFd, like, fd());
    Sync(fd());
}

void NewFile::LinkUnder(const std::string& path) {
    if (tempPath_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd());
        if (Calls().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            return;
        }
        const int error = errno;
        if (error == ENOENT &&
            Calls().linkat(fd(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            return;
        }
        errno = error;
        ThrowErrno("link");
    }
    if (Calls().link(tempPath_.c_str(), path.c_str()) == 0) {
        // The file has its name; a hidden second name that stays is removed by the next command
        // in the folder.
        (void)Calls().unlink(tempPath_.c_str());
    } else if (!LacksHardLinks(errno)) {
        ThrowErrno("link");
    } else if (Calls().renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(),
                                 RENAME_NOREPLACE) != 0) {
        if (!LacksExchange(errno)) {
            ThrowErrno("link");
        }
        RenameOverPlaceholder(path);
    }
    registered_.Forget();
    tempPath_.clear();
}

void NewFile::RenameOverPlaceholder(const std::string& path) {
    // Neither links nor a rename that refuses to replace: the name is taken first by an empty
    // file of this process's own, which only the rename then replaces. A signal meanwhile waits,
    // and removes neither.
    TemporaryName placeholder;
    placeholder.RegisterHeld(path);
    UniqueFd taken(Calls().open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
    if (!taken) {
        const int error = errno;
        placeholder.Forget();
        errno = error;
        ThrowErrno("link");
    }
    // Held throughout: once the rename is done, the name is the finished file's.
    if (Calls().rename(tempPath_.c_str(), path.c_str()) != 0) {
        const int error = errno;
        (void)Calls().unlink(path.c_str());
        placeholder.Forget();
        errno = error;
        ThrowErrno("link");
    }
    placeholder.Forget();
}

void NewFile::LinkNew(const std::string& path) {
    LinkUnder(path);
    published_ = true;
    SyncFolder();
}

void NewFile::NameHidden() {
    if (!tempPath_.empty()) {
        return;
    }
    // An unnamed file cannot take the place of a name directly: it gets a hidden name first.
    tempPath_ = CreateUnderFreeName(folder_, registered_, [this](const std::string& temp) {
        try {
            LinkUnder(temp);
            return 0;
        } catch (const std::system_error& e) {
            errno = e.code().value();
            return -1;
        }
    });
}

void NewFile::SyncFolder() {
    posix_file::SyncFolder(folder_, fd());
}

}  // namespace encryptor::posix_file
