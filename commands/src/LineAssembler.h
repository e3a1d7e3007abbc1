// The text that encrypt writes: every line of a file followed by a carriage return and a line
// feed, shifted up, made from the file's bytes a piece at a time in one pass. Each byte of the
// file is read once and each byte of the text written once: the line ends are found and mended,
// and the bytes shifted, as they are copied into the piece to write.
//
// A line ends at a line feed; a carriage return right before it belongs to the line end. A
// carriage return followed by anything else stays in its line, and a last line without a line
// end gets one; an empty file stays empty. A file that starts with a UTF-16 byte-order mark
// (FF FE little-endian, FE FF big-endian) is read in 16-bit units instead: the same rule with the
// units CR and LF in the file's byte order, the mark kept first and not counted as text, and the
// odd last byte of a file of odd length kept last as it is. Any other file is read as bytes, so a
// file in UTF-8 (with or without its mark), GBK or any other byte encoding keeps every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "TextShape.h"
#include "cipher/dsEncrypt.h"

namespace encryptor {

// The bytes of one piece to write, in room that is allocated only as large as the work needs and
// that nothing fills before it is written.
class PieceBuffer {
  public:
    // Makes room for `capacity` bytes in all, keeping what the buffer holds.
    void Reserve(std::size_t capacity);
    void Clear() { size_ = 0; }
    // Drops the first `count` bytes, moving the rest to the start.
    void DropFront(std::size_t count);
    std::size_t size() const { return size_; }
    std::string_view View() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

    // Where the next bytes go, and how many have been put there.
    std::uint8_t* End() { return data_.get() + size_; }
    void Grew(std::size_t added) { size_ += added; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

class LineAssembler {
  public:
    // The coder codes the text through `coding`, which runs over the whole file.
    explicit LineAssembler(dsEncrypt::Pieces& coding) : coding_(coding) {}

    // Appends to `out` what the next piece of the file becomes. A piece may end anywhere, in the
    // middle of a line end or of a 16-bit unit included.
    void Append(std::string_view piece, PieceBuffer& out);
    // Appends what the end of the file adds: the line end of a last line without one, and the
    // odd byte of a UTF-16 file of odd length.
    void Finish(PieceBuffer& out);

    // The most that Append adds to `out` for a piece of `size` bytes, and Finish after it, with
    // the room the vector loops may write past the end.
    static constexpr std::size_t MaxGrowth(std::size_t size) {
        return 2 * size + 4 + shift::kSlack;
    }

  private:
    // Codes whole units.
    void AppendUnits(Units units, std::string_view whole, PieceBuffer& out);

    dsEncrypt::Pieces& coding_;
    TextUnits units_;
    // Units coded so far (the UTF-16 mark included), whether the last was a carriage return and
    // whether it was a line feed.
    std::uint64_t unitsSeen_ = 0;
    bool afterReturn_ = false;
    bool lastWasFeed_ = false;
};

}  // namespace encryptor
