// What the commands take as their file, told a piece at a time as the file is read; a piece may
// end anywhere, in the middle of a line end or of a 16-bit unit included.
//
// Encrypt takes a file whose bytes come back through encrypt and decrypt (line ends aside, see
// LineAssembler.h): text in a byte encoding, or UTF-16 with its byte-order mark. A NUL byte in any
// other file marks one that is no such text (a picture, a program, UTF-16 without its mark,
// UTF-32), whose bytes the line rule would break apart; so does a file that starts with the
// UTF-32 little-endian mark (FF FE 00 00), which reads as UTF-16 with its mark.
//
// Decrypt takes a file that encrypt could have written: once decoded, it is a text that the line
// assembler makes. In a byte file every line feed follows a carriage return, and a file that is not
// empty ends with both. In a file that starts with a UTF-16 byte-order mark the same holds for its
// 16-bit units after the mark, and an odd last byte may follow them; such a file is taken as
// bytes as well, as encrypt wrote it before it read UTF-16 by units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Utf16Units.h"

namespace encryptor {

class TextFileShape {
  public:
    // Takes the next piece of the file; false from the first piece that shows it is no such text.
    bool Append(std::string_view piece);

  private:
    // The file's first bytes, until they tell a byte-order mark.
    std::string start_;
    bool refused_ = false;
};

class AssembledTextShape {
  public:
    // Takes the next piece of the decoded file; false from the first piece that shows that
    // encrypt did not write it.
    bool Append(std::string_view piece);
    // Whether the whole file, all of it taken, is one that encrypt wrote.
    bool Finish() const;

  private:
    void AppendBytes(std::string_view piece);
    void AppendUnits(std::string_view piece);
    bool BytesFit() const { return bytes_ && (!anyByte_ || lastByte_ == '\n'); }
    bool UnitsFit() const { return units_ && (!anyUnit_ || lastUnit_ == kLineFeedUnit); }
    void AppendUnit(std::uint16_t unit);

    Units read_ = Units::Unknown;
    // The first byte of a file whose first piece held one byte only, until the second comes.
    std::string start_;
    // Read as bytes: whether every line feed so far follows a carriage return, and the last byte.
    bool bytes_ = true;
    bool anyByte_ = false;
    char lastByte_ = 0;
    // Read by 16-bit units (after a mark): the same for the units after the mark, and a byte of a
    // unit that the piece cut in two.
    bool units_ = false;
    bool markSeen_ = false;
    bool anyUnit_ = false;
    std::uint16_t lastUnit_ = 0;
    bool halfUnit_ = false;
    char half_ = 0;
};

}  // namespace encryptor
