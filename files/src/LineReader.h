// Reading a file by lines, a few megabytes at a time.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "UniqueFd.h"
#include "files/FileSystemObject.h"

namespace encryptor {

class LineReader {
  public:
    explicit LineReader(const std::string& path);

    bool AtEnd();
    // The next line without its line end (a line feed, or a carriage return and a line feed);
    // valid until the next call.
    std::string_view ReadLine();
    // The rest of the file, byte for byte.
    std::string ReadAll();
    // Replaces `piece` with the next `count` bytes of the file, fewer only at its end.
    void Read(std::string& piece, std::size_t count);
    std::size_t Size() const { return static_cast<std::size_t>(status_.st_size); }
    FileIdentity Identity() const { return {status_.st_dev, status_.st_ino}; }
    void Close();

  private:
    bool Fill();

    std::string path_;  // as given, for messages
    struct stat status_ {};
    UniqueFd fd_;
    // Bytes read ahead, of which those before `pos_` are consumed.
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace encryptor
