#include "EstablishedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "FileReader.h"
#include "FolderAccess.h"
#include "Metadata.h"
#include "StateFolder.h"
#include "files/Cancelled.h"
#include "files/SystemCalls.h"

namespace encryptor {

namespace {

namespace posix = posix_file;
using Operation = FileError::Operation;
using posix::Folder;
using posix::HiddenName;
using posix::HiddenRole;

constexpr long kFuseMagic = 0x65735546;
constexpr long kBcachefsMagic = 0xca451a4e;
constexpr long kZfsMagic = 0x2fc12fc1;
constexpr long kF2fsMagic = 0xF2F52010;

// File systems that exchange two names in one step.
bool KnownToExchange(long type) {
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC ||
           type == TMPFS_MAGIC || type == kF2fsMagic || type == kBcachefsMagic;
}

// File systems that write every change to new blocks, so that claiming space for a file's
// existing bytes (fallocate) does not keep room for their overwriting.
bool CopiesOnWrite(long type) {
    return type == BTRFS_SUPER_MAGIC || type == kBcachefsMagic || type == kZfsMagic;
}

UserFacts TheUser() {
    UserFacts user{::geteuid(), ::getegid(), {}};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        user.groups.assign(groups.begin(), groups.begin() + std::max(got, 0));
    }
    return user;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return lower(x) == lower(y);
           });
}

// Whether the folder lists an entry of exactly this name.
bool Lists(const Folder& folder, const std::string& name) {
    const UniqueFd listing = posix::OpenAt(folder.fd(), ".", O_RDONLY | O_DIRECTORY);
    std::vector<char> buffer(std::size_t{64} << 10);
    for (;;) {
        const ssize_t got = posix::Calls().getdents64(listing.get(), buffer.data(), buffer.size());
        if (got < 0) {
            posix::ThrowErrno("getdents64");
        }
        if (got == 0) {
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            if (name == entry->d_name) {
                return true;
            }
            at += entry->d_reclen;
        }
    }
}

// `name` followed by `tail`, the name cut, never in the middle of a UTF-8 sequence, so that the
// whole is no longer than a name may be.
std::string NameWithTail(const std::string& name, const std::string& tail) {
    std::size_t keep = std::min(name.size(), static_cast<std::size_t>(NAME_MAX) - tail.size());
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    std::string whole = name.substr(0, keep);
    whole += tail;
    return whole;
}

// A visible name for another program's save that had to be set aside, beside `name`.
std::string SetAsideName(const std::string& name, int attempt) {
    return NameWithTail(
        name, attempt == 0 ? std::string(".other-save") : ".other-save-" + std::to_string(attempt));
}

// The bytes under `name` in `folder`, hashed.
posix::ContentHash HashOf(const Folder& folder, const std::string& name) {
    struct stat status {};
    const UniqueFd fd = posix::OpenRegularAt(folder.fd(), name, O_RDONLY | O_NOFOLLOW, status);
    posix::ContentHash hash;
    std::string piece(std::size_t{1} << 20, '\0');
    for (std::uint64_t at = 0;;) {
        const std::size_t got = posix::ReadSomeAt(fd.get(), piece.data(), piece.size(), at);
        if (got == 0) {
            return hash;
        }
        hash.Add(std::string_view(piece.data(), got));
        at += got;
    }
}

class StateFolderCopy final : public RecoveryCopy {
  public:
    StateFolderCopy(std::unique_ptr<Folder> folder, std::string name, FileIdentity made)
        : folder_(std::move(folder)),
          name_(std::move(name)),
          made_(made),
          path_(folder_->PathOf(name_)) {}

    const std::string& path() const override { return path_; }

    void Remove() override {
        try {
            const std::optional<struct stat> now =
                posix::StatAt(folder_->fd(), name_, AT_SYMLINK_NOFOLLOW);
            if (!now || !(IdentityOf(*now) == made_)) {
                return;
            }
            if (posix::Calls().unlinkat(folder_->fd(), name_.c_str(), 0) != 0) {
                posix::ThrowErrno("unlink");
            }
            // A plain copy of the text must not come back after a power cut.
            folder_->Sync(-1);
        } catch (const std::system_error& e) {
            throw FileError(Operation::Delete, path_, e.code().value());
        }
    }

  private:
    std::unique_ptr<Folder> folder_;
    std::string name_;
    FileIdentity made_;
    std::string path_;
};

// The name of a recovery copy of the file `name`: the name, cut to leave room, and a random
// part, so that any name a file may have makes one.
std::string RecoveryName(const std::string& name) {
    const std::string random = posix::RandomHiddenName(HiddenRole::Copy);
    std::string tail(1, '.');
    tail.append(random, random.rfind('-') + 1, 16);
    return NameWithTail(name, tail);
}

}  // namespace

bool UserFacts::InGroup(std::uint32_t g) const {
    return g == group || std::find(groups.begin(), groups.end(), g) != groups.end();
}

template <typename Step>
auto EstablishedFile::Attempt(FileError::Operation operation, const std::string& path,
                              Step step) const {
    try {
        return step();
    } catch (const std::system_error& e) {
        throw FileError(operation, path, e.code().value(),
                        touched_ ? FileError::Kept::Partly : FileError::Kept::Former);
    } catch (const FileError& error) {
        if (touched_ && error.kept() == FileError::Kept::Former) {
            throw FileError(error.operation(), error.path(), error.error(),
                            FileError::Kept::Partly);
        }
        throw;
    }
}

EstablishedFile::EstablishedFile(const std::string& name, std::chrono::milliseconds lockWait,
                                 const std::stop_token& stop)
    : name_(name), lockWait_(lockWait) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        throw FileError(Operation::Open, name, name.empty() ? ENOENT : EINVAL);
    }
    Attempt(Operation::Open, name_, [&] {
        target_ = posix::ResolvedPath(name);
        fileFolder_ = std::make_unique<Folder>(posix::FolderOf(target_));
        fileName_ = posix::NameOf(target_);
        const std::string given = posix::ResolvedPath(posix::FolderOf(name));
        if (given != fileFolder_->path()) {
            nameFolder_ = std::make_unique<Folder>(given);
        }
    });
    lock_ = std::make_unique<posix::FolderLock>(
        std::vector<const Folder*>{fileFolder_.get(), &NameFolder()}, lockWait, stop, name_);
    if (Attempt(Operation::Open, name_, [&] { return fileFolder_->KeepsEveryName(); })) {
        // Nothing made next to the file could be removed again, and it could not be replaced.
        throw FileError(Operation::FolderKeepsNames, name_, EPERM);
    }
    Attempt(Operation::Open, name_, [&] {
        fd_ = posix::OpenRegularAt(fileFolder_->fd(), fileName_, O_RDWR | O_NOFOLLOW, status_);
        const ssize_t capability =
            posix::Calls().fgetxattr(fd_.get(), "security.capability", nullptr, 0);
        if (capability < 0 && errno != ENODATA && errno != ENOTSUP) {
            posix::ThrowErrno("getxattr");
        }
        facts_ = {IdentityOf(status_),
                  static_cast<std::uint64_t>(status_.st_size),
                  static_cast<std::uint64_t>(status_.st_nlink),
                  status_.st_uid,
                  status_.st_gid,
                  (status_.st_mode & (S_ISUID | S_ISGID)) != 0 || capability >= 0};
        struct statfs fileSystem {};
        if (posix::Calls().fstatfs(fd_.get(), &fileSystem) != 0) {
            posix::ThrowErrno("statfs");
        }
        fileSystemType_ = static_cast<long>(fileSystem.f_type);
        reader_.emplace(fd_.get(), facts_.size);
        place_.weakIdentity = fileSystemType_ == kFuseMagic;
        // Read from start to end: the system may read further ahead. Only a hint.
        (void)posix::Calls().posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        // A new file beside the file tells whether the folder takes one.
        try {
            replacement_.emplace(*fileFolder_, HiddenRole::New);
            place_.takesNewFiles = true;
        } catch (const std::system_error& e) {
            if (e.code().value() != EACCES && e.code().value() != EPERM) {
                throw;
            }
        }
        if (place_.takesNewFiles) {
            exchanges_ = KnownToExchange(fileSystemType_);
            place_.swapsSafely = exchanges_ || ProbeSwap();
        }
    });
    // Where no new file can take the file's place safely, the text goes over the file itself.
    if (!place_.takesNewFiles || !place_.swapsSafely) {
        WriteOverItself();
    }
    user_ = TheUser();
    if (place_.weakIdentity) {
        hash_.emplace();
    }
}

EstablishedFile::~EstablishedFile() = default;

Folder& EstablishedFile::NameFolder() const {
    return nameFolder_ ? *nameFolder_ : *fileFolder_;
}

bool EstablishedFile::ProbeSwap() {
    // Two files of this user's own in the folder, and the steps tried on them.
    const Folder& folder = *fileFolder_;
    const std::string first = HiddenName(HiddenRole::Probe);
    const std::string second = HiddenName(HiddenRole::Probe, true);
    const auto make = [&](const std::string& probe) {
        posix::OpenAt(folder.fd(), probe, O_CREAT | O_EXCL | O_WRONLY, 0600);
    };
    const auto remove = [&](const std::string& probe) {
        if (posix::Calls().unlinkat(folder.fd(), probe.c_str(), 0) != 0 && errno != ENOENT) {
            posix::ThrowErrno("unlink");
        }
    };
    remove(first);
    remove(second);
    make(first);
    make(second);
    bool swaps = false;
    if (posix::Calls().renameat2(folder.fd(), first.c_str(), folder.fd(), second.c_str(),
                                 RENAME_EXCHANGE) == 0) {
        exchanges_ = swaps = true;
    } else if (posix::Unsupported(errno)) {
        remove(second);
        swaps = posix::MoveWithoutReplacing(folder, first, second);
    } else {
        posix::ThrowErrno("rename");
    }
    remove(first);
    remove(second);
    return swaps;
}

BackupFacts EstablishedFile::BackupFactsOf(const std::string& backup) const {
    const std::string name = posix::NameOf(backup);
    return Attempt(Operation::Open, name_, [&] {
        const Folder& folder = NameFolder();
        BackupFacts facts;
        facts.folderOwner = folder.status().st_uid;
        facts.folderSticky = (folder.status().st_mode & S_ISVTX) != 0;
        facts.sameFileSystem = folder.status().st_dev == status_.st_dev;
        const std::optional<struct stat> entry =
            posix::StatAt(folder.fd(), name, AT_SYMLINK_NOFOLLOW);
        const std::optional<struct stat> followed =
            entry && S_ISLNK(entry->st_mode) ? posix::StatAt(folder.fd(), name, 0) : entry;
        if (!entry) {
            facts.name = BackupFacts::Name::Absent;
        } else if (!followed || !S_ISREG(followed->st_mode)) {
            facts.name = BackupFacts::Name::NotAFile;
        } else if (IdentityOf(*followed) == facts_.identity ||
                   // A file system that ignores case names the file itself so too, under another
                   // inode number where it makes them up (FUSE).
                   (!nameFolder_ && !S_ISLNK(entry->st_mode) &&
                    EqualIgnoringAsciiCase(name, fileName_) && !Lists(folder, name))) {
            facts.name = BackupFacts::Name::TheFile;
        } else {
            facts.name = BackupFacts::Name::AnotherFile;
        }
        if (facts.name == BackupFacts::Name::Absent && nameFolder_) {
            facts.fileWay = posix::AccessAlong(fileFolder_->path());
            facts.backupWay = posix::AccessAlong(nameFolder_->path());
        }
        return facts;
    });
}

std::optional<FileIdentity> EstablishedFile::LinkAs(const std::string& backup) {
    const std::string name = posix::NameOf(backup);
    const Folder& folder = NameFolder();
    return Attempt(Operation::Link, backup, [&]() -> std::optional<FileIdentity> {
        // The file's bytes go to disk before a new name points at them: a journal may put the
        // name on disk with any later sync, of anything.
        posix::Sync(fd_.get());
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        if (posix::Calls().linkat(AT_FDCWD, self.c_str(), folder.fd(), name.c_str(),
                                  AT_SYMLINK_FOLLOW) != 0 &&
            !(errno == ENOENT && posix::Calls().linkat(fd_.get(), "", folder.fd(), name.c_str(),
                                                       AT_EMPTY_PATH) == 0)) {
            // Whatever has the name is never replaced; a failing disk fails the backup; any other
            // refusal makes the backup a copy.
            if (errno == EEXIST || errno == EIO || errno == ENOSPC || errno == EDQUOT ||
                errno == EROFS) {
                posix::ThrowErrno("link");
            }
            return std::nullopt;
        }
        try {
            folder.Sync(fd_.get());
        } catch (const std::system_error&) {
            // The name is this call's own: it goes again, and what failed is what the caller
            // hears of. Where even that fails, the name is a second name of the unchanged file.
            (void)posix::Calls().unlinkat(folder.fd(), name.c_str(), 0);
            throw;
        }
        return Made(name);
    });
}

FileIdentity EstablishedFile::CopyAs(const std::string& backup, const std::stop_token& stop) {
    return Attempt(Operation::Copy, backup, [&] {
        posix::NewFile copy(NameFolder(), HiddenRole::Copy);
        const std::uint64_t bytes = posix::CopyContent(fd_.get(), copy.fd(), [&](std::uint64_t) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
        });
        const struct stat now = posix::StatOf(fd_.get());
        if (bytes != facts_.size || now.st_size != status_.st_size) {
            if (now.st_size != status_.st_size) {
                throw FileError(Operation::Changed, name_, ESTALE);
            }
            // The system gave the end of the file before its size.
            posix::ThrowError(EIO, "copy");
        }
        posix::CarryMetadata(fd_.get(), now, copy.fd(), posix::Ownership::WhereAllowed);
        posix::Sync(copy.fd());
        copy.Publish(posix::NameOf(backup));
        return Made(posix::NameOf(backup));
    });
}

FileIdentity EstablishedFile::Made(const std::string& name) {
    // The name's own identity, which a file system that makes up inode numbers (FUSE) gives anew
    // for a new name of a file.
    const std::optional<struct stat> made =
        posix::StatAt(NameFolder().fd(), name, AT_SYMLINK_NOFOLLOW);
    if (!made) {
        posix::ThrowError(ENOENT, "stat");
    }
    made_[name] = *made;
    return IdentityOf(*made);
}

void EstablishedFile::RemoveIfStill(const std::string& backup, const FileIdentity& made) {
    const std::string name = posix::NameOf(backup);
    Attempt(Operation::Delete, backup, [&] {
        const std::optional<struct stat> now =
            posix::StatAt(NameFolder().fd(), name, AT_SYMLINK_NOFOLLOW);
        // Where inode numbers are made up and may change, the name still holds what this command
        // made while its size and times are those it had then.
        const auto recorded = made_.find(name);
        const bool same =
            now && (IdentityOf(*now) == made || (place_.weakIdentity && recorded != made_.end() &&
                                                 now->st_size == recorded->second.st_size &&
                                                 SameTime(now->st_mtim, recorded->second.st_mtim) &&
                                                 SameTime(now->st_ctim, recorded->second.st_ctim)));
        if (same && posix::Calls().unlinkat(NameFolder().fd(), name.c_str(), 0) != 0 &&
            errno != ENOENT) {
            posix::ThrowErrno("unlink");
        }
    });
}

std::unique_ptr<RecoveryCopy> EstablishedFile::KeepRecoveryCopy() {
    const std::string statePath = posix::StateFolderPath();
    try {
        const std::string path = posix::StateFolder();
        auto folder = std::make_unique<Folder>(path);
        // One command of this user at a time makes copies there, on a descriptor of the lock's
        // own, which goes with the copy made.
        const Folder locked(path);
        const posix::FolderLock lock({&locked}, lockWait_, {}, name_);
        posix::NewFile copy(*folder, HiddenRole::Copy);
        if (posix::CopyContent(fd_.get(), copy.fd()) != facts_.size ||
            posix::StatOf(fd_.get()).st_size != status_.st_size) {
            throw FileError(Operation::Changed, name_, ESTALE);
        }
        posix::CarryMetadata(fd_.get(), posix::StatOf(fd_.get()), copy.fd(),
                             posix::Ownership::WhereAllowed);
        posix::Sync(copy.fd());
        const FileIdentity made = IdentityOf(posix::StatOf(copy.fd()));
        for (;;) {
            const std::string name = RecoveryName(fileName_);
            try {
                copy.Publish(name);
                return std::make_unique<StateFolderCopy>(std::move(folder), name, made);
            } catch (const std::system_error& e) {
                if (e.code().value() != EEXIST) {
                    throw;
                }
            }
        }
    } catch (const std::system_error& e) {
        throw FileError(Operation::RecoveryCopy, statePath, e.code().value());
    }
}

void EstablishedFile::WriteOverItself() {
    inPlace_ = true;
    replacement_.reset();
}

void EstablishedFile::Read(std::string& piece, std::size_t count) {
    Attempt(Operation::Read, name_, [&] {
        const posix::FileReader::Outcome outcome = reader_->Read(piece, count);
        // FUSE takes the end a read gave for the file's size: there, an early end is an error of
        // the file system's.
        if (outcome == posix::FileReader::Outcome::Grew ||
            (outcome == posix::FileReader::Outcome::EndedEarly && !place_.weakIdentity &&
             posix::StatOf(fd_.get()).st_size != status_.st_size)) {
            throw FileError(Operation::Changed, name_, ESTALE);
        }
        if (outcome == posix::FileReader::Outcome::EndedEarly) {
            // The file system ended the file before its size: what it gave is not the file.
            posix::ThrowError(EIO, "read");
        }
    });
    if (hash_) {
        hash_->Add(piece);
    }
}

void EstablishedFile::Write(std::string_view text) {
    if (inPlace_) {
        held_ += text;
        return;
    }
    if (!replacement_) {
        throw std::logic_error("no new file to write: the text goes over the file itself");
    }
    Attempt(Operation::Write, name_, [&] {
        posix::WriteAllAt(replacement_->fd(), text, written_);
        writeBehind_.Wrote(replacement_->fd(), written_ + text.size());
    });
    written_ += text.size();
}

void EstablishedFile::RequireUnchanged(const struct stat& now) const {
    if (!(IdentityOf(now) == facts_.identity) || now.st_size != status_.st_size ||
        !SameTime(now.st_mtim, status_.st_mtim)) {
        throw FileError(Operation::Changed, name_, ESTALE);
    }
}

bool EstablishedFile::SameBytesUnder(const std::string& name) {
    // What was not read yet is read now, through the file opened at the start.
    std::string piece;
    while (reader_->position() < facts_.size) {
        Read(piece, std::size_t{1} << 20);
    }
    return HashOf(*fileFolder_, name) == *hash_;
}

void EstablishedFile::Lease() {
    if (lease_) {
        return;
    }
    try {
        lease_.emplace(fd_.get());
    } catch (const std::system_error& e) {
        if (e.code().value() == EAGAIN) {
            throw FileError(Operation::InUse, name_, EAGAIN);
        }
        throw;
    }
}

void EstablishedFile::Close() {
    if (closed_) {
        return;
    }
    if (inPlace_) {
        WriteOverTheFile();
    } else {
        PutNewFileInPlace();
    }
    closed_ = true;
    lease_.reset();
    replacement_.reset();
}

void EstablishedFile::PutNewFileInPlace() {
    Attempt(Operation::Close, name_, [&] {
        // The former file stays as the backup, where one is linked to it, or under no name at
        // all; and it is all there is after a power cut before the new file has its name: its
        // bytes go to disk first.
        posix::Sync(fd_.get());
        // Where inode numbers and times cannot tell, the bytes under the file's name are the
        // bytes read; looked at before the lease, which a look of this process's own would break.
        if (hash_ && !SameBytesUnder(fileName_)) {
            throw FileError(Operation::Changed, name_, ESTALE);
        }
        // Held for the few calls that put the new file in place: no one else has the file open.
        Lease();
        // The file's owner, group, bits, access list and attributes as they are now, carried
        // again where they changed while they were carried.
        for (int round = 0;; ++round) {
            const struct stat now = posix::StatOf(fd_.get());
            RequireUnchanged(now);
            posix::CarryMetadata(fd_.get(), now, replacement_->fd(), posix::Ownership::Exactly);
            posix::Sync(replacement_->fd());
            if (SameTime(posix::StatOf(fd_.get()).st_ctim, now.st_ctim) || round == 2) {
                break;
            }
        }
        std::string swap = HiddenName(HiddenRole::Swap);
        if (posix::StatAt(fileFolder_->fd(), swap, AT_SYMLINK_NOFOLLOW)) {
            swap = posix::RandomHiddenName(HiddenRole::Swap);
        }
        if (exchanges_) {
            ExchangeNames(swap);
        } else {
            MoveAsideAndLink(swap);
        }
    });
    // A change of the file's bits made between the last look and the swap reached the former
    // file: the new one takes it too.
    try {
        const mode_t former = posix::StatOf(fd_.get()).st_mode & 07777;
        if (former != (posix::StatOf(replacement_->fd()).st_mode & 07777)) {
            if (posix::Calls().fchmod(replacement_->fd(), former) != 0) {
                posix::ThrowErrno("chmod");
            }
            posix::Sync(replacement_->fd());
        }
    } catch (const std::system_error& e) {
        throw FileError(Operation::Unconfirmed, name_, e.code().value(), FileError::Kept::New);
    }
    // The former file's last close frees its blocks, which can take long: not here.
    lease_.reset();
    posix::LetGoOfFormerFile(std::move(fd_));
}

void EstablishedFile::ExchangeNames(const std::string& swap) {
    const Folder& folder = *fileFolder_;
    // The new file takes the swap name first, where the displaced file lands: the sweep leaves
    // that name alone, since it may hold another program's save.
    if (!replacement_->NameWithoutReplacing(swap)) {
        posix::ThrowError(EINVAL, "link");
    }
    if (posix::Calls().renameat2(folder.fd(), swap.c_str(), folder.fd(), fileName_.c_str(),
                                 RENAME_EXCHANGE) != 0) {
        const int error = errno;
        // Still the new file, this command's own.
        (void)posix::Calls().unlinkat(folder.fd(), swap.c_str(), 0);
        posix::ThrowError(error, "rename");
    }
    replacement_->Named();
    const Displaced displaced = LookAtDisplaced(swap);
    if (displaced != Displaced::TheFile) {
        const Operation why =
            displaced == Displaced::OpenedMeanwhile ? Operation::InUse : Operation::Changed;
        const bool unbroken = why == Operation::Changed;
        if (posix::Calls().renameat2(folder.fd(), swap.c_str(), folder.fd(), fileName_.c_str(),
                                     RENAME_EXCHANGE) == 0) {
            // The new file is back under the swap name: this command's own, removed; one that
            // stays holds nothing but the new text and is a leftover of the swap name's.
            (void)posix::Calls().unlinkat(folder.fd(), swap.c_str(), 0);
            throw FileError(why, name_, unbroken ? ESTALE : EAGAIN);
        }
        // The new text is in place and the displaced file keeps the swap name.
        GiveBack(swap, Operation::SetAside, errno, FileError::Kept::New);
    }
    RemoveDisplaced(swap);
}

void EstablishedFile::RemoveDisplaced(const std::string& swap) {
    const Folder& folder = *fileFolder_;
    if (posix::Calls().unlinkat(folder.fd(), swap.c_str(), 0) != 0) {
        throw FileError(Operation::Delete, folder.PathOf(swap), errno, FileError::Kept::New);
    }
    // Whoever opens the former file from now on opens the new one; one that opened it meanwhile
    // waited for the lease and gets the new one's name too.
    lease_.reset();
    try {
        folder.Sync(replacement_->fd());
    } catch (const std::system_error& e) {
        throw FileError(Operation::Unconfirmed, name_, e.code().value(), FileError::Kept::New);
    }
}

void EstablishedFile::MoveAsideAndLink(const std::string& swap) {
    const Folder& folder = *fileFolder_;
    // What has the file's name goes aside, under a name of this command's own; from there it is
    // looked at, and only then does the new file take the name that is free now, by a step that
    // never replaces what another program may have put there meanwhile.
    if (posix::Calls().renameat2(folder.fd(), fileName_.c_str(), folder.fd(), swap.c_str(), 0) !=
        0) {
        posix::ThrowErrno("rename");
    }
    const Displaced displaced = LookAtDisplaced(swap);
    if (displaced != Displaced::TheFile) {
        const bool unbroken = displaced != Displaced::OpenedMeanwhile;
        if (posix::MoveWithoutReplacing(folder, swap, fileName_)) {
            throw FileError(unbroken ? Operation::Changed : Operation::InUse, name_,
                            unbroken ? ESTALE : EAGAIN);
        }
        GiveBack(swap, Operation::SetAside, EEXIST, FileError::Kept::Former);
    }
    bool named = false;
    try {
        named = replacement_->NameWithoutReplacing(fileName_);
    } catch (const std::system_error& e) {
        if (e.code().value() != EEXIST) {
            // The file goes back; where even that fails, it keeps the swap name, which the
            // message names.
            bool back = false;
            try {
                back = posix::MoveWithoutReplacing(folder, swap, fileName_);
            } catch (const std::system_error&) {
            }
            if (!back) {
                GiveBack(swap, Operation::SetAside, e.code().value(), FileError::Kept::Former);
            }
            throw;
        }
        // Another program saved the file by rename since it went aside: that save keeps the name,
        // and the file set aside, which it replaced, goes as that rename would have taken it.
        if (posix::Calls().unlinkat(folder.fd(), swap.c_str(), 0) != 0) {
            GiveBack(swap, Operation::SetAside, errno, FileError::Kept::Former);
        }
        throw FileError(Operation::Changed, name_, ESTALE);
    }
    if (!named) {
        // The probe found a way that this file system refuses now: the file goes back.
        if (!posix::MoveWithoutReplacing(folder, swap, fileName_)) {
            GiveBack(swap, Operation::SetAside, EINVAL, FileError::Kept::Former);
        }
        posix::ThrowError(EINVAL, "link");
    }
    replacement_->Named();
    RemoveDisplaced(swap);
}

EstablishedFile::Displaced EstablishedFile::LookAtDisplaced(const std::string& swap) const {
    // A look that fails is taken for another file: the displaced one goes back.
    try {
        const std::optional<struct stat> displaced =
            posix::StatAt(fileFolder_->fd(), swap, AT_SYMLINK_NOFOLLOW);
        if (!lease_->Unbroken()) {
            return Displaced::OpenedMeanwhile;
        }
        if (!displaced) {
            return Displaced::Another;
        }
        RequireUnchanged(*displaced);
        return Displaced::TheFile;
    } catch (const std::system_error&) {
        return Displaced::Another;
    } catch (const FileError&) {
        return Displaced::Another;
    }
}

void EstablishedFile::GiveBack(const std::string& swap, FileError::Operation why, int error,
                               FileError::Kept kept) {
    const Folder& folder = *fileFolder_;
    // A name the user sees, which no command ever removes.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string visible = SetAsideName(fileName_, attempt);
        try {
            if (posix::MoveWithoutReplacing(folder, swap, visible)) {
                throw FileError(why, folder.PathOf(visible), error, kept);
            }
            break;
        } catch (const std::system_error& e) {
            if (e.code().value() != EEXIST) {
                break;
            }
        }
    }
    throw FileError(why, folder.PathOf(swap), error, kept);
}

void EstablishedFile::ClaimSpace(std::uint64_t size) {
    if (CopiesOnWrite(fileSystemType_)) {
        // Every byte written takes new room there: the room must be free before the first one is.
        struct statvfs room {};
        if (posix::Calls().fstatvfs(fd_.get(), &room) != 0) {
            posix::ThrowErrno("statvfs");
        }
        const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
        if (free < size + size / 32 + (std::uint64_t{4} << 20)) {
            posix::ThrowError(ENOSPC, "fallocate");
        }
        return;
    }
    if (size > 0 &&
        posix::Calls().fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) !=
            0 &&
        !posix::Unsupported(errno)) {
        posix::ThrowErrno("fallocate");
    }
}

void EstablishedFile::WriteOverTheFile() {
    Attempt(Operation::Write, name_, [&] {
        if (hash_ && !SameBytesUnder(fileName_)) {
            throw FileError(Operation::Changed, name_, ESTALE);
        }
        // Only while no one else has the file open: bytes written now reach whoever reads it.
        Lease();
        if (!lease_->held() && place_.weakIdentity) {
            // Nothing here tells whether another program writes the file meanwhile.
            throw FileError(Operation::CannotRewrite, name_, ENOLCK);
        }
        RequireUnchanged(posix::StatOf(fd_.get()));
        // The space is claimed before the first byte of the file changes, so that a full disk
        // stops the command while the file is as it was.
        ClaimSpace(held_.size());
        touched_ = true;
        posix::WriteAllAt(fd_.get(), held_, 0);
    });
    Attempt(Operation::Close, name_, [&] {
        if (posix::Calls().ftruncate(fd_.get(), static_cast<off_t>(held_.size())) != 0) {
            posix::ThrowErrno("ftruncate");
        }
        posix::Sync(fd_.get());
    });
}

}  // namespace encryptor
