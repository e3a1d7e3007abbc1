// The encrypt and decrypt commands' work on a file: the backup, reading, coding and rewriting.
//
// Names are native paths (bytes, exactly as the file system has them). A step that fails throws
// encryptor::FileError naming it and what the file holds then; an error of the coder passes
// through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "files/FileSystemObject.h"

namespace encryptor {

class dsEncrypt;

// The backup name of a file: its own name without the last four characters, followed by ".bak"
// (a name shorter than that keeps all of its characters), in the file's folder. Characters are
// counted as UTF-8 sequences, and any other byte as one, so that no character is cut in two.
std::string BackupName(const std::string& fileName);

// The steps of a command in which no text is coded, and which can take long: while the coder
// codes, it drives the progress indicator itself (cipher/ProgressIndicator.h); before and after,
// the command says what it waits for.
class CommandSteps {
  public:
    enum class Step {
        CopyingBackup,  // the backup is a copy of the file, being made
        Saving,         // the new text is being put on disk and in the file's place
    };
    virtual ~CommandSteps() = default;
    virtual void Began(Step step) = 0;
};

// What became of a file's backup in a command.
struct BackupOutcome {
    enum class Kind {
        Made,  // this command made it, of the file as it was before
        Kept,  // a file of the backup's name was there already and stays as it was
        None,  // there is no file of the backup's name
    };
    Kind kind;
    // The backup's name, a native path.
    std::string name;
};

// The commands read, code and write a file in pieces, through the coder, so that memory stays
// bounded by the piece size whatever the size of the file and of its lines -- but for a file
// rewritten in place (where no new file can take its place), whose whole coded text is held
// until the file has been read. A failure names what the file holds then (FileError::Kept): its
// former text, in most cases; its new text, where only the confirmation failed; or, written over
// in place, part of each, with a complete copy of the former text named.
class FileCommands {
  public:
    // The bytes of the file read for one piece: small enough that each piece is written while
    // it is still in the processor's cache. Pieces of 4 MiB made the commands slower to write
    // (medians 1.2 times at 2 GiB and up to 3.6 times at 256 MiB, measured against this size).
    static constexpr std::size_t kPieceSize = std::size_t{1} << 20;

    // `steps`, when given, hears the steps in which nothing is coded. `pieceSize` is for tests.
    FileCommands(const FileSystemObject& fso, const dsEncrypt& coder, CommandSteps* steps = nullptr,
                 std::size_t pieceSize = kPieceSize);

    // Both refuse a file they would spoil (Refused, commands/Refused.h), before anything is made
    // or changed: encrypt one that is no text whose bytes would come back (see TextShape.h),
    // decrypt one that encrypt did not write.
    //
    // Backs the file up unless a file of its backup name exists, then rewrites it with every
    // line, each followed by a carriage return and a line feed, shifted up by `shift`. The lines
    // of a file that starts with a UTF-16 byte-order mark are read in 16-bit units (see
    // LineAssembler.h). Where the file will be replaced by a new one, the backup is the former
    // file itself under a second name, so nothing is copied, unless that name could be shared,
    // carry privileges or not be taken back (see SecondNameBackup.h); otherwise it is a copy.
    //
    // Both commands stop once `stop` is requested, until the last piece of the file is coded: they
    // throw encryptor::Cancelled, leaving the file as it was and removing the backup they made. A
    // request that comes later changes nothing: the command completes.
    BackupOutcome Encrypt(const std::string& path, std::int16_t shift,
                          std::stop_token stop = {}) const;

    // Rewrites the file with its exact content shifted down by `shift`. The backup is never
    // touched; the answer says whether the file has one.
    BackupOutcome Decrypt(const std::string& path, std::int16_t shift,
                          std::stop_token stop = {}) const;

  private:
    void Began(CommandSteps::Step step) const;
    // Puts the coded text in place.
    void Save(TextStream& stream) const;

    const FileSystemObject& fso_;
    const dsEncrypt& coder_;
    CommandSteps* steps_;
    std::size_t pieceSize_;
};

}  // namespace encryptor
