// A command's progress as its listener hears it: budgeted over all of the command's steps, never
// falling, never past the total.
#pragma once

#include <algorithm>
#include <cstdint>

#include "commands/FileCommands.h"

namespace encryptor {

class Progress {
  public:
    explicit Progress(CommandProgress* listener) : listener_(listener) {}

    // The command copies `copied` bytes (a backup) and rewrites a file of `rewritten` bytes.
    void Start(std::uint64_t copied, std::uint64_t rewritten);
    void MoveTo(std::uint64_t done);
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

}  // namespace encryptor
