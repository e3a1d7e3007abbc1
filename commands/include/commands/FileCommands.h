// The encrypt and decrypt commands' work on a file: the backup, reading, coding and rewriting.
//
// Names are native paths (bytes, exactly as the file system has them). A step that fails throws
// encryptor::FileError naming it, and leaves the file, and its backup, as they were; an error of
// the coder passes through unchanged.
#pragma once

#include <cstdint>
#include <string>

class FileSystemObject;
class dsEncrypt;

namespace encryptor {

// The backup name of a file: its own name without the last four characters, followed by ".bak"
// (a name shorter than that keeps all of its characters), in the file's folder. Characters are
// counted as UTF-8 sequences, and any other byte as one, so that no character is cut in two.
std::string BackupName(const std::string& fileName);

class FileCommands {
  public:
    FileCommands(const FileSystemObject& fso, const dsEncrypt& coder);

    // Backs the file up unless a file of its backup name exists, then rewrites it with every
    // line, each followed by a carriage return and a line feed, shifted up by `shift`.
    void Encrypt(const std::string& path, std::int16_t shift) const;

    // Rewrites the file with its exact content shifted down by `shift`.
    void Decrypt(const std::string& path, std::int16_t shift) const;

  private:
    const FileSystemObject& fso_;
    const dsEncrypt& coder_;
};

}  // namespace encryptor
