// What the commands take as their file, told a piece at a time as the file is read (TextUnits.h).
//
// Encrypt takes a file whose bytes come back through encrypt and decrypt (line ends aside, see
// LineAssembler.h): text in a byte encoding, or UTF-16 with its byte-order mark, holding no
// control code that no text holds (a NUL, or any below 0x20 but tab, line feed, vertical tab, form
// feed, carriage return, the shifts and the escape of ISO-2022 and the DOS end-of-file mark; by
// units in UTF-16). That refuses pictures, programs and other binary files, UTF-16 without its
// mark and UTF-32, whose bytes the line rule would break apart.
//
// Decrypt takes a file that encrypt could have written: once decoded, it is a text that the line
// assembler makes. In a byte file every line feed follows a carriage return, and a file that is not
// empty ends with both. In a file that starts with a UTF-16 byte-order mark the same holds for its
// 16-bit units after the mark, and an odd last byte may follow them; such a file is taken as
// bytes as well, as encrypt wrote it before it read UTF-16 by units.
#pragma once

#include <cstdint>
#include <string_view>

#include "TextUnits.h"

namespace encryptor {

class TextFileShape {
  public:
    // Takes the next piece of the file; false from the first piece that shows it is no such text.
    bool Append(std::string_view piece);
    // Whether the whole file, all of it taken, is such a text.
    bool Finish();

  private:
    TextUnits units_;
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
    void AppendUnits(std::string_view whole, Units units);
    bool UnitsMayFit() const { return !units_.known() || units_.units() != Units::Bytes; }

    TextUnits units_;
    // Read as bytes: whether every line feed so far follows a carriage return, and the last byte.
    bool bytes_ = true;
    bool anyByte_ = false;
    char lastByte_ = 0;
    // Read by 16-bit units after a mark: the same for the units after the mark.
    bool unitsFit_ = true;
    bool markSeen_ = false;
    bool anyUnit_ = false;
    std::uint16_t lastUnit_ = 0;
};

}  // namespace encryptor
