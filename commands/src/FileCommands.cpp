#include "commands/FileCommands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "LineAssembler.h"
#include "cipher/dsEncrypt.h"
#include "platform/Cancelled.h"
#include "platform/FileSystemObject.h"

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

using Coder = std::string (dsEncrypt::*)(std::string&&, std::int16_t&) const;

// What the last steps of a command, putting the new file on disk and in the file's place, weigh
// in its progress: what is still on its way to the disk by then, a few pieces at most.
constexpr std::uint64_t kSaveShare = std::uint64_t{16} << 20;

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

// Reads the file through `read` a piece at a time, makes each piece into the text to code with
// `make(piece, text, atEnd)`, codes it where it lies and writes it through `rewrite`, then puts
// the new file in place, unless `stop` is requested first. Where the rewrite goes over the file
// itself, the coded pieces are held and written once the file has been read and closed: a
// lengthened text written as it comes would overwrite bytes not yet read, and the file may only be
// written while no one else, this reader included, has it open.
template <typename Make>
void Rewrite(TextStream& read, TextStream& rewrite, const dsEncrypt& coder, Coder code,
             std::int16_t shift, std::size_t pieceSize, const std::stop_token& stop,
             Progress& progress, Make make) {
    const bool hold = rewrite.WritesInPlace();
    std::string piece;
    std::string held;
    bool coded = false;
    progress.PiecesStart();
    for (bool atEnd = false; !atEnd;) {
        StopIfRequested(stop);
        read.Read(piece, pieceSize);
        atEnd = piece.size() < pieceSize;
        std::string& text = make(piece, atEnd);
        // An empty file still makes one, empty, text.
        if (!text.empty() || (atEnd && !coded)) {
            std::int16_t depth = shift;
            text = (coder.*code)(std::move(text), depth);
            if (hold) {
                held += text;
            } else {
                rewrite.Write(text);
            }
            coded = true;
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

BackupOutcome FileCommands::Encrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    // A second command on the file, here or in another copy of the program, waits until this
    // one has ended, so that it finds the backup made and the file rewritten.
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path);
    const std::string backup = BackupName(path);
    const bool makesBackup = !fso_.FileExists(backup);
    const std::uint64_t size = fso_.FileSize(path);
    Progress progress(progress_);
    // The backup this command made, which it removes again if it fails.
    std::optional<FileIdentity> madeBackup;
    try {
        // A second name for the former file is the backup once the new file has replaced it.
        if (makesBackup) {
            madeBackup = fso_.LinkFile(path, backup);
        }
        const bool linked = madeBackup.has_value();
        const bool copies = makesBackup && !linked;
        progress.Start((copies ? size : 0) + size + std::min(size, kSaveShare));
        if (copies) {
            madeBackup = fso_.CopyFile(path, backup, [&](std::uint64_t copied) {
                StopIfRequested(stop);
                progress.MoveTo(copied);
            });
        }
        // Opened before the file is read, so that it notices another program saving the file
        // while this one reads and codes it.
        const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
        if (linked && rewrite->WritesInPlace()) {
            // The text goes over the very file that the backup names: the backup must be a copy.
            fso_.DeleteFile(backup, *madeBackup);
            madeBackup.reset();
            madeBackup = fso_.CopyFile(path, backup);
        }
        const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
        LineAssembler lines;
        std::string text;
        text.reserve(LineAssembler::MaxGrowth(pieceSize_));
        Rewrite(*read, *rewrite, coder_, &dsEncrypt::Encode, shift, pieceSize_, stop, progress,
                [&](const std::string& piece, bool atEnd) -> std::string& {
                    text.clear();
                    lines.Append(piece, text);
                    if (atEnd) {
                        lines.Finish(text);
                    }
                    return text;
                });
    } catch (...) {
        // A failed command leaves no trace, not even the backup it made of the unchanged file,
        // but a file that has taken the backup's name since is someone else's and stays. What
        // caused the failure is what the user hears of, even if the clean-up fails too.
        if (madeBackup) {
            try {
                fso_.DeleteFile(backup, *madeBackup);
            } catch (const FileError&) {
            }
        }
        throw;
    }
    return {makesBackup ? BackupOutcome::Kind::Made : BackupOutcome::Kind::Kept, backup};
}

BackupOutcome FileCommands::Decrypt(const std::string& path, std::int16_t shift,
                                    std::stop_token stop) const {
    const std::unique_ptr<FileLock> lock = fso_.LockFile(path);
    Progress progress(progress_);
    const std::unique_ptr<TextStream> rewrite = fso_.OpenTextFile(path, IOMode::ForWriting);
    const std::unique_ptr<TextStream> read = fso_.OpenTextFile(path, IOMode::ForReading);
    const std::uint64_t size = read->Size();
    progress.Start(size + std::min(size, kSaveShare));
    // The exact bytes of the file, coded where they were read.
    Rewrite(*read, *rewrite, coder_, &dsEncrypt::Decode, shift, pieceSize_, stop, progress,
            [](std::string& piece, bool) -> std::string& { return piece; });
    const std::string backup = BackupName(path);
    return {fso_.FileExists(backup) ? BackupOutcome::Kind::Kept : BackupOutcome::Kind::None,
            backup};
}

}  // namespace encryptor
