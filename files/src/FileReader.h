// Reading an open file from its start, a piece at a time, to exactly the size it had when it was
// opened: a file that ends before that size, or goes on past it, is never taken for the file.
#pragma once

#include <cstdint>
#include <string>

namespace encryptor::posix_file {

class FileReader {
  public:
    FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    enum class Outcome {
        Read,        // the piece is the file's next bytes, fewer than asked only at its end
        EndedEarly,  // the system gave the end of the file before its size
        Grew,        // there is more past the size
    };
    // Replaces `piece` with the next `count` bytes; throws std::system_error where the system
    // refuses. A piece of the same size as the last one needs no new room.
    Outcome Read(std::string& piece, std::size_t count);
    std::uint64_t position() const { return read_; }

  private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t read_ = 0;
};

}  // namespace encryptor::posix_file
