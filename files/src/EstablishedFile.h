// The file a command works on (TargetFile.h), and its rewrite: the new text goes to a new file in
// the file's folder, which Close puts on disk and then in the file's place by steps that never
// replace what another program put there meanwhile; or, where the command's rules say so, over
// the file itself, once the whole text is known and the space for it is claimed.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ContentHash.h"
#include "FileReader.h"
#include "Folder.h"
#include "FolderLock.h"
#include "NewFile.h"
#include "PosixFile.h"
#include "UniqueFd.h"
#include "files/TargetFile.h"

namespace encryptor {

class EstablishedFile final : public TargetFile {
  public:
    EstablishedFile(const std::string& name, std::chrono::milliseconds lockWait,
                    const std::stop_token& stop);
    ~EstablishedFile() override;

    const std::string& name() const override { return name_; }
    const FileFacts& File() const override { return facts_; }
    const UserFacts& User() const override { return user_; }
    const PlaceFacts& Place() const override { return place_; }
    BackupFacts BackupFactsOf(const std::string& backup) const override;

    std::optional<FileIdentity> LinkAs(const std::string& backup) override;
    FileIdentity CopyAs(const std::string& backup, const std::stop_token& stop) override;
    void RemoveIfStill(const std::string& backup, const FileIdentity& made) override;
    std::unique_ptr<RecoveryCopy> KeepRecoveryCopy() override;
    void WriteOverItself() override;

    // Reading: the file's bytes from its start, as TextStream::Read.
    void Read(std::string& piece, std::size_t count);
    std::size_t Size() const { return static_cast<std::size_t>(status_.st_size); }
    FileIdentity Identity() const { return facts_.identity; }

    // Rewriting.
    void Write(std::string_view text);
    bool WritesInPlace() const { return inPlace_; }
    void Close();

  private:
    // Notes that this command made `name` beside the given name (a backup), and answers its
    // identity.
    FileIdentity Made(const std::string& name);
    // The folder that holds the given name (and the backup), and the name within it.
    posix_file::Folder& NameFolder() const;
    std::string BackupNameIn(const std::string& backup) const;
    // Runs `step`; a std::system_error it throws becomes a FileError about `path`, and once bytes
    // of the file itself may have changed, says so (Kept::Partly).
    template <typename Step>
    auto Attempt(FileError::Operation operation, const std::string& path, Step step) const;

    // The file is still as it was read: same size and time of its last change (Changed), and
    // where the file system cannot tell that way, same bytes under its name.
    void RequireUnchanged(const struct stat& now) const;
    bool SameBytesUnder(const std::string& name);
    // Fails (InUse) while someone else has the file open.
    void Lease();
    // Whether two files of this user's own in the file's folder can trade places by an exchange,
    // or one take the other's name by a link or a move that refuses to replace.
    bool ProbeSwap();

    void PutNewFileInPlace();
    void ExchangeNames(const std::string& swap);
    void MoveAsideAndLink(const std::string& swap);
    // The former file, displaced under the swap name, loses that name; the folder goes to disk.
    void RemoveDisplaced(const std::string& swap);
    // What the swap displaced: the file as it was read, another file (or one changed since), or
    // the file after someone else opened it.
    enum class Displaced { TheFile, Another, OpenedMeanwhile };
    Displaced LookAtDisplaced(const std::string& swap) const;
    // A displaced file that is another program's save, or the file after another program changed
    // it, goes back under the file's name, or, where that name is taken, under one the user sees.
    // `kept` says what the file's name holds by then.
    [[noreturn]] void GiveBack(const std::string& swap, FileError::Operation why, int error,
                               FileError::Kept kept);
    void WriteOverTheFile();
    void ClaimSpace(std::uint64_t size);

    std::string name_;  // as given
    std::chrono::milliseconds lockWait_;
    std::string target_;  // links resolved
    std::unique_ptr<posix_file::Folder> fileFolder_;
    std::unique_ptr<posix_file::Folder> nameFolder_;  // null where it is the file's folder
    std::unique_ptr<posix_file::FolderLock> lock_;
    std::map<std::string, struct stat> made_;  // names this command made, as they were then
    std::string fileName_;                     // the file's name in its folder
    UniqueFd fd_;
    struct stat status_ {};
    FileFacts facts_;
    UserFacts user_;
    PlaceFacts place_;
    long fileSystemType_ = 0;
    bool exchanges_ = false;  // the file system exchanges two names in one step

    // Reading.
    std::optional<posix_file::FileReader> reader_;
    std::optional<posix_file::ContentHash> hash_;  // where identity is weak

    // Rewriting.
    std::optional<posix_file::NewFile> replacement_;
    posix_file::WriteBehind writeBehind_;
    std::uint64_t written_ = 0;
    bool inPlace_ = false;
    std::string held_;  // the text to write over the file itself
    bool touched_ = false;
    std::optional<posix_file::WriteLease> lease_;
    bool closed_ = false;
};

}  // namespace encryptor
