/*
 * Replaces a file's content in one of two ways, chosen in the constructor: through a new file that
 * takes over the name at Close, or, where the folder refuses new files, over the file itself.
 * Write appends after the written_ bytes so far, and Close makes the result final. status_, taken
 * at opening, is what later checks compare the file with.
 */
#include "Rewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "Attempt.h"

namespace encryptor {

namespace {

// Follows links, so that Close replaces the real file and not a link leading to it. realpath
// allocates the result itself, hence free as the deleter.
std::string ResolvedPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        posix_file::ThrowErrno("realpath");
    }
    return resolved.get();
}

// Only missing permission selects writing in place; a full disk (ENOSPC), for instance, is still
// reported as a failure to open.
bool FolderRefusesNewFiles(int error) {
    return error == EACCES || error == EPERM;
}

}  // namespace

Rewriter::Rewriter(const std::string& path) : path_(path) {
    Attempt(FileError::Operation::Open, path_, [&] {
        target_ = ResolvedPath(path);
        // Opening the file for writing, without truncating it, asks the system whether this user
        // may change it at all; the file itself stays untouched until Close.
        fd_ = posix_file::OpenRegular(target_, O_WRONLY, status_);
        try {
            replacement_.emplace(posix_file::FolderOf(target_));
            fd_.reset();
            // Keeps the old file's data alive past the rename, so that letting go of it falls to
            // CloseInBackground and not to Replace.
            former_.reset(::open(target_.c_str(), O_PATH | O_CLOEXEC));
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
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino ||
        now.st_size != status_.st_size || now.st_mtim.tv_sec != status_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != status_.st_mtim.tv_nsec) {
        throw FileError(FileError::Operation::Changed, path_, ESTALE);
    }
}

void Rewriter::Write(std::string_view text) {
    Attempt(FileError::Operation::Write, path_, [&] {
        if (replacement_) {
            posix_file::WriteAll(replacement_->fd(), text);
            writeBehind_.Wrote(replacement_->fd(),
                               static_cast<std::uint64_t>(written_) + text.size());
            // Leaves only the lambda: written_ still grows below.
            return;
        }
        // Checked before the first write only, since this object's own writes change the size and
        // time compared.
        if (written_ == 0) {
            RequireUnchanged();
        }
        // Written over the file itself: claim the space first, so that a full disk stops the
        // write before the first byte of the file changes.
        if (::fallocate(fd_.get(), 0, written_, static_cast<off_t>(text.size())) != 0 &&
            errno != EOPNOTSUPP) {
            posix_file::ThrowErrno("fallocate");
        }
        if (::lseek(fd_.get(), written_, SEEK_SET) < 0) {
            posix_file::ThrowErrno("lseek");
        }
        posix_file::WriteAll(fd_.get(), text);
    });
    written_ += static_cast<off_t>(text.size());
}

void Rewriter::Close() {
    if (closed_) {
        return;
    }
    Attempt(FileError::Operation::Close, path_, [&] {
        if (replacement_) {
            replacement_->Finish(status_);
            // Comes after Finish, so that a change made while the new file goes to disk still
            // stops the replacement.
            RequireUnchanged();
            replacement_->Replace(target_);
            posix_file::CloseInBackground(std::move(former_));
        } else {
            // Cuts off the old tail: 100 bytes written over a file of 150 leave 50 to remove.
            if (::ftruncate(fd_.get(), written_) != 0) {
                posix_file::ThrowErrno("ftruncate");
            }
            posix_file::Sync(fd_.get());
        }
    });
    closed_ = true;
    replacement_.reset();
    fd_.reset();
}

}  // namespace encryptor
