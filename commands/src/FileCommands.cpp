#include "commands/FileCommands.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "LineAssembler.h"
#include "SecondNameBackup.h"
#include "TextShape.h"
#include "cipher/ProgressIndicator.h"
#include "cipher/dsEncrypt.h"
#include "commands/Refused.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

namespace encryptor {

namespace {

bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Where the character that ends just before `end` starts: a whole UTF-8 sequence, or one byte.
std::size_t StartOfLastCharacter(const std::string& name, std::size_t begin, std::size_t end) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           IsContinuationByte(static_cast<unsigned char>(name[start]))) {
        --start;
    }
    const auto lead = static_cast<unsigned char>(name[start]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return expected == end - start ? start : end - 1;
}

void StopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// What the last steps of a command, putting the new file on disk and in the file's place, weigh
// in its progress: what is still on its way to the disk by then, a few pieces at most.
constexpr std::uint64_t kSaveShare = std::uint64_t{16} << 20;

// What encrypt's writes are made of until the last: a multiple of the pages the system caches a
// file in, whatever their size on the machine.
constexpr std::size_t kWriteUnit = std::size_t{64} << 10;

// The command's progress as its listener hears it: never falling, never past the total.
class Progress {
  public:
    explicit Progress(CommandProgress* listener) : listener_(listener) {}

    void Start(std::uint64_t total) {
        total_ = total;
        if (listener_) {
            listener_->Started(total);
        }
    }
    void MoveTo(std::uint64_t done) {
        done = std::min(done, total_);
        if (done > done_) {
            done_ = done;
            if (listener_) {
                listener_->Moved(done_);
            }
        }
    }
    // A piece of `read` bytes of the file, which made `coded` bytes of text for the coder, is
    // done. The coder counted those from the last position, so the position passes them all.
    void Piece(std::uint64_t read, std::uint64_t coded) {
        read_ += read;
        MoveTo(std::max(base_ + read_, done_ + coded));
    }
    // The pieces count from here.
    void PiecesStart() { base_ = done_; }
    void Finish() { MoveTo(total_); }

  private:
    CommandProgress* listener_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t read_ = 0;
};

// Reads the file through `read` a piece at a time, makes each piece into the coded text to write
// with `make(piece, atEnd)` and writes it through `rewrite`, then puts the new file in place,
// unless `stop` is requested first. Where the rewrite goes over the file itself, the coded pieces
// are held and written once the file has been read and closed: a lengthened text written as it
// comes would overwrite bytes not yet read, and the file may only be written while no one else,
// this reader included, has it open. A piece is no larger than what is left of the file, so a
// small file needs little room.
template <typename Make>
void Rewrite(TextStream& read, TextStream& rewrite, std::size_t pieceSize,
             const std::stop_token& stop, Progress& progress, Make make) {
    const bool hold = rewrite.WritesInPlace();
    const std::uint64_t size = read.Size();
    std::uint64_t readSoFar = 0;
    std::string piece;
    std::string held;
    progress.PiecesStart();
    for (bool atEnd = false; !atEnd;) {
        StopIfRequested(stop);
        // One byte more than is left, so that the end shows without another read.
        const std::uint64_t left = size > readSoFar ? size - readSoFar : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
            pieceSize, std::max<std::uint64_t>(left + 1, piece.capacity())));
        read.Read(piece, count);
        readSoFar += piece.size();
        atEnd = piece.size() < count;
        const std::string_view text = make(piece, atEnd);
        if (!text.empty()) {
            if (hold) {
                held += text;
            } else {
                rewrite.Write(text);
            }
        }
        progress.Piece(piece.size(), text.size());
    }
    // Closed first: the rewrite puts its file in place only while no one else, this reader
    // included, has the file open.
    read.Close();
    // The last moment to stop: from here on the file is being replaced.
    StopIfRequested(stop);
    if (hold) {
        rewrite.Write(held);
    }
    rewrite.Close();
    progress.Finish();
}

// Reads the file once, before anything is made: a file that is no text whose bytes would come
// back through encrypt and decrypt is refused. The pieces are small enough to stay in the
// processor's nearest caches, where the system copies them and the search reads them several
// times faster than from memory.
void RefuseUnlessText(const FileSystemObject& fso, const std::string& path, std::size_t pieceSize) {
    constexpr std::size_t kSearchedPiece = std::size_t{64} << 10;
    const std::unique_ptr<TextStream> read = fso.OpenTextFile(path, IOMode::ForReading);
    // One byte more than the file, so that a small one is read at once, in room of its size.
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(pieceSize, kSearchedPiece), read->Size() + 1));
    TextFileShape shape;
    std::string piece;
    do {
        read->Read(piece, size);
        if (!shape.Append(piece)) {
            throw Refused(Refused::Reason::NotText, path);
        }
    } while (piece.size() == size);
    read->Close();
}

}  // namespace

std::string BackupName(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t kept = fileName.size();
    int dropped = 0;
    for (; dropped < 4 && kept > nameStart; ++dropped) {
        kept = StartOfLastCharacter(fileName, nameStart, kept);
    }
    // A name shorter than four characters keeps all of them.
    if (dropped < 4) {
        kept = fileName.size();
    }
    return fileName.substr(0, kept) + ".bak";
}

FileCommands::FileCommands(const FileSystemObject& fso, const dsEncrypt& coder,
                           CommandProgress* progress, std::size_t pieceSize)
    : fso_(fso), coder_(coder), progress_(progress), pieceSize_(pieceSize) {}

namespace {

// The file `stream` was opened on must be the one the command began with, whatever has become of
// its name since.
void RequireSameFile(const TextStream& stream, const FileIdentity& file, const std::string& path) {
    const FileIdentity opened = stream.Identity();
    if (opened.device != file.device || opened.inode != file.inode) {
        throw FileError(FileError::Operation::Changed, path, ESTALE);
    }
}

// Where the text is written over the file itself, a complete copy of the file's former text is
// on disk before the first byte of the file changes: the backup just made, or a recovery copy in
// the user's state folder. A failure that leaves the file part rewritten names it.
class FormerText {
  public:
    FormerText(const FileSystemObject& fso, const std::string& path, const FileIdentity& file)
        : fso_(fso), path_(path), file_(file) {}

    // `backup`, when given, is a fresh copy of the file; otherwise a recovery copy is made.
    void Keep(std::optional<std::pair<std::string, FileIdentity>> backup) {
        if (backup) {
            copy_ = std::move(backup);
        } else {
            copy_ = fso_.KeepRecoveryCopy(path_, file_);
            recovery_ = true;
        }
    }

    // The file holds its new text on disk, or never had a byte changed: a recovery copy is no
    // longer needed.
    void Drop() { RemoveRecovery(); }

    // Rethrows `error`, naming the copy where the file was left part rewritten.
    [[noreturn]] void Failed(const FileError& error) {
        if (error.kept() == FileError::Kept::Partly && copy_) {
            throw FileError(FileError::Operation::Recovery, copy_->first, error.error(),
                            FileError::Kept::Partly);
        }
        if (error.kept() == FileError::Kept::Former) {
            RemoveRecovery();
        }
        throw error;
    }

  private:
    void RemoveRecovery() {
        if (recovery_) {
            // One that cannot be removed stays in the user's own folder, harmless.
            try {
                fso_.DeleteFile(copy_->first, copy_->second);
            } catch (const FileError&) {
            }
            recovery_ = false;
        }
    }

    const FileSystemObject& fso_;
    const std::string& path_;
    FileIdentity file_;
    std::optional<std::pair<std::string, FileIdentity>> copy_;
    bool recovery_ = false;
};

}  // namespace

BackupOutcome FileCommands::Encrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    // A second command on the file, here or in another copy of the program, waits until this
    // one has ended, so that it finds the backup made and the file rewritten.
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path, stop);
    RefuseUnlessText(fso_, path, pieceSize_);
    const std::string backup = BackupName(path);
    // Opened first: the file it opens is the one the command backs up, reads and replaces, and
    // it notices another program saving the file while this one reads and codes it.
    const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
    const FileIdentity file = rewrite->Identity();
    const std::optional<FileIdentity> existing = fso_.IdentityOf(backup);
    if (existing && existing->device == file.device && existing->inode == file.inode) {
        // Encrypting it would leave the plain text nowhere.
        throw FileError(FileError::Operation::BackupIsFile, backup, EEXIST);
    }
    const bool makesBackup = !fso_.FileExists(backup);
    if (makesBackup) {
        fso_.RefuseExposingBackup(path, backup);
    }
    const std::uint64_t size = rewrite->Size();
    Progress progress(progress_);
    // The backup this command made, which it removes again if it fails before the file is
    // replaced.
    std::optional<FileIdentity> madeBackup;
    FormerText former(fso_, path, file);
    try {
        if (makesBackup) {
            madeBackup =
                LinkBackupWhereAllowed(fso_, path, backup, file, !rewrite->WritesInPlace());
        }
        const bool copies = makesBackup && !madeBackup;
        progress.Start((copies ? size : 0) + size + std::min(size, kSaveShare));
        if (copies) {
            madeBackup = fso_.CopyFile(
                path, backup,
                [&](std::uint64_t copied) {
                    StopIfRequested(stop);
                    progress.MoveTo(copied);
                },
                &file);
        }
        if (rewrite->WritesInPlace()) {
            former.Keep(copies ? std::optional(std::pair(backup, *madeBackup)) : std::nullopt);
        }
        const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
        RequireSameFile(*read, file, path);
        // The lines are mended and shifted as they are copied into the piece to write, so the
        // coder's own calls to the indicator are made here, once for each piece. Only whole
        // pages are written until the end, the rest going with the next piece: a write that
        // ended inside a page would leave that page to be written to the disk twice.
        LineAssembler lines(shift);
        // Checked again as it is read: another program may have saved it since the first pass.
        TextFileShape shape;
        PieceBuffer text;
        // Room for one piece, and for what the piece before leaves where there is one.
        const std::uint64_t firstPiece = std::min<std::uint64_t>(pieceSize_, size + 1);
        text.Reserve(LineAssembler::MaxGrowth(firstPiece) + (firstPiece > size ? 0 : kWriteUnit));
        std::size_t written = 0;
        bool coded = false;
        Rewrite(*read, *rewrite, pieceSize_, stop, progress,
                [&](const std::string& piece, bool atEnd) -> std::string_view {
                    if (!shape.Append(piece)) {
                        throw Refused(Refused::Reason::NotText, path);
                    }
                    text.DropFront(written);
                    lines.Append(piece, text);
                    if (atEnd) {
                        lines.Finish(text);
                    }
                    // An empty file still makes one, empty, text.
                    if (text.size() > 0 || (atEnd && !coded)) {
                        ShownProgress shown(piece.size());
                        shown.Value(piece.size());
                        coded = true;
                    }
                    written = atEnd ? text.size() : text.size() / kWriteUnit * kWriteUnit;
                    return text.View().substr(0, written);
                });
        former.Drop();
    } catch (const FileError& error) {
        // Once the file holds new text, the backup may be the only plain copy: it stays.
        if (error.kept() == FileError::Kept::Former) {
            RemoveBackup(backup, madeBackup);
        }
        former.Failed(error);
    } catch (...) {
        // Anything else comes before the first write.
        RemoveBackup(backup, madeBackup);
        former.Drop();
        throw;
    }
    return {makesBackup ? BackupOutcome::Kind::Made : BackupOutcome::Kind::Kept, backup};
}

void FileCommands::RemoveBackup(const std::string& backup,
                                const std::optional<FileIdentity>& made) const {
    // A failed command leaves no trace, not even the backup it made of the unchanged file, but a
    // file that has taken the backup's name since is someone else's and stays. What caused the
    // failure is what the user hears of, even if the clean-up fails too.
    if (made) {
        try {
            fso_.DeleteFile(backup, *made);
        } catch (const FileError&) {
        }
    }
}

BackupOutcome FileCommands::Decrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path, stop);
    Progress progress(progress_);
    const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
    FormerText former(fso_, path, rewrite->Identity());
    try {
        if (rewrite->WritesInPlace()) {
            former.Keep(std::nullopt);
        }
        const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
        RequireSameFile(*read, rewrite->Identity(), path);
        const std::uint64_t size = read->Size();
        progress.Start(size + std::min(size, kSaveShare));
        // The exact bytes of the file, coded where they were read, and none written unless
        // encrypt could have written the file.
        AssembledTextShape shape;
        bool coded = false;
        Rewrite(*read, *rewrite, pieceSize_, stop, progress,
                [&](std::string& piece, bool atEnd) -> std::string_view {
                    // An empty file still makes one, empty, text.
                    if (!piece.empty() || !coded) {
                        std::int16_t depth = shift;
                        piece = coder_.Decode(std::move(piece), depth);
                        coded = true;
                    }
                    if (!shape.Append(piece) || (atEnd && !shape.Finish())) {
                        throw Refused(Refused::Reason::NotEncrypted, path);
                    }
                    return piece;
                });
        former.Drop();
    } catch (const FileError& error) {
        former.Failed(error);
    } catch (...) {
        former.Drop();
        throw;
    }
    const std::string backup = BackupName(path);
    return {fso_.FileExists(backup) ? BackupOutcome::Kind::Kept : BackupOutcome::Kind::None,
            backup};
}

}  // namespace encryptor
