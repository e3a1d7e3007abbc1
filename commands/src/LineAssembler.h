// The text that encrypt codes: every line of a file followed by a carriage return and a line
// feed, made from the file's bytes a piece at a time.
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
#include <string>
#include <string_view>

#include "Utf16Units.h"

namespace encryptor {

class LineAssembler {
  public:
    // Appends to `out` what the next piece of the file becomes. A piece may end anywhere, in the
    // middle of a line end or of a 16-bit unit included.
    void Append(std::string_view piece, std::string& out);
    // Appends what the end of the file adds: the line end of a last line without one, and the
    // odd byte of a UTF-16 file of odd length.
    void Finish(std::string& out);

    // The most that Append adds to `out` for a piece of `size` bytes, and Finish after it.
    static constexpr std::size_t MaxGrowth(std::size_t size) { return 2 * size + 4; }

  private:
    void AppendBytes(std::string_view piece, std::string& out);
    void AppendUtf16(std::string_view piece, std::string& out);
    void AppendUnit(std::uint16_t unit, std::string& out) const;

    Units units_ = Units::Unknown;
    // The first byte of a file whose first piece held one byte only, until the second comes.
    std::string start_;
    // Bytes: whether anything was read, and the last byte.
    bool anyByte_ = false;
    char lastByte_ = 0;
    // UTF-16: whether a unit after the mark was read, the last unit, and a byte of a unit that
    // the piece cut in two.
    bool anyUnit_ = false;
    std::uint16_t lastUnit_ = 0;
    bool markSeen_ = false;
    bool halfUnit_ = false;
    char half_ = 0;
};

}  // namespace encryptor
