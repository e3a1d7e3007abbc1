#include "Rewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Attempt.h"
#include "files/SystemCalls.h"

namespace encryptor {

namespace {

bool FolderRefusesNewFiles(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

Rewriter::Rewriter(const std::string& path) : path_(path) {
    Attempt(FileError::Operation::Open, path_, [&] {
        target_ = posix_file::ResolvedPath(path);
        RefuseFolderThatKeepsEveryName(path_, target_);
        // Opening the file for writing, without truncating it, asks the system whether this user
        // may change it at all; the file itself stays untouched until Close.
        fd_ = posix_file::OpenRegular(target_, O_WRONLY, status_);
        try {
            replacement_.emplace(posix_file::FolderOf(target_));
        } catch (const std::system_error& e) {
            if (!FolderRefusesNewFiles(e.code().value())) {
                throw;
            }
        }
    });
}

void Rewriter::RequireUnchanged() const {
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0) {
        posix_file::ThrowErrno("stat");
    }
    if (!posix_file::SameFileAsBefore(now, status_)) {
        throw FileError(FileError::Operation::Changed, path_, ESTALE);
    }
}

void Rewriter::LeaseTheFile() {
    if (lease_) {
        return;
    }
    try {
        lease_.emplace(fd_.get());
    } catch (const std::system_error&) {
        throw FileError(FileError::Operation::InUse, path_, EAGAIN);
    }
}

void Rewriter::Write(std::string_view text) {
    AttemptOverTheFile(FileError::Operation::Write, [&] {
        if (replacement_) {
            posix_file::WriteAll(replacement_->fd(), text);
            writeBehind_.Wrote(replacement_->fd(),
                               static_cast<std::uint64_t>(written_) + text.size());
            return;
        }
        if (written_ == 0) {
            RequireUnchanged();
            LeaseTheFile();
        }
        // Written over the file itself: claim the space first, so that a full disk stops the
        // write before the first byte of the file changes.
        if (posix_file::Calls().fallocate(fd_.get(), 0, written_,
                                          static_cast<off_t>(text.size())) != 0 &&
            errno != EOPNOTSUPP) {
            posix_file::ThrowErrno("fallocate");
        }
        if (::lseek(fd_.get(), written_, SEEK_SET) < 0) {
            posix_file::ThrowErrno("lseek");
        }
        touched_ = true;
        posix_file::WriteAll(fd_.get(), text);
    });
    written_ += static_cast<off_t>(text.size());
}

template <typename Step>
void Rewriter::AttemptOverTheFile(FileError::Operation operation, Step step) {
    try {
        Attempt(operation, path_, step);
    } catch (const FileError& error) {
        // Bytes of the file itself may have changed: it is no longer as it was.
        if (touched_ && error.kept() == FileError::Kept::Former) {
            throw FileError(error.operation(), error.path(), error.error(),
                            FileError::Kept::Partly);
        }
        throw;
    }
}

void Rewriter::Close() {
    if (closed_) {
        return;
    }
    AttemptOverTheFile(FileError::Operation::Close, [&] {
        if (replacement_) {
            replacement_->Finish(fd_.get(), status_);
            // The former file stays as the backup, where one is linked to it, or under no name
            // at all: either way its bytes must be on disk before the new file takes its name.
            posix_file::Sync(fd_.get());
            // Taken only now, when this process has no other open file of it, and held for the
            // few calls that put the new file in place.
            LeaseTheFile();
            bool replaced = false;
            try {
                replaced =
                    replacement_->PutInPlaceOf(target_, [this](const struct stat& displaced) {
                        return posix_file::SameFileAsBefore(displaced, status_) &&
                               lease_->Unbroken();
                    });
            } catch (const posix_file::FailedAfterReplacement& e) {
                // The file holds the new text: what failed after that is all the error says.
                closed_ = true;
                using Operation = FileError::Operation;
                const Operation operation = e.aside().empty() ? Operation::Unconfirmed
                                            : e.removing()    ? Operation::Delete
                                                              : Operation::SetAside;
                throw FileError(operation, e.aside().empty() ? path_ : e.aside(), e.code().value(),
                                FileError::Kept::New);
            }
            if (!replaced) {
                if (!lease_->Unbroken()) {
                    throw FileError(FileError::Operation::InUse, path_, EAGAIN);
                }
                throw FileError(FileError::Operation::Changed, path_, ESTALE);
            }
            // The former file's last close frees its blocks, which can take long: not here.
            lease_.reset();
            posix_file::CloseInBackground(std::move(fd_));
        } else {
            if (written_ == 0) {
                RequireUnchanged();
                LeaseTheFile();
            }
            if (posix_file::Calls().ftruncate(fd_.get(), written_) != 0) {
                posix_file::ThrowErrno("ftruncate");
            }
            posix_file::Sync(fd_.get());
        }
    });
    closed_ = true;
    lease_.reset();
    replacement_.reset();
    fd_.reset();
}

}  // namespace encryptor
