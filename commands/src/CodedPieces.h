// What each command makes of the file, a piece at a time as it is read: encrypt the file's lines,
// each ended by a carriage return and a line feed, shifted up, from a file that is text whose
// bytes come back through encrypt and decrypt; decrypt the file's exact bytes shifted back, from a
// file that encrypt could have written (TextShape.h). Both code through the coder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "LineAssembler.h"
#include "TextShape.h"
#include "cipher/dsEncrypt.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

namespace encryptor {

// Makes each piece of the file read into the coded text to write (see CodeInPieces),
// from a file that is text whose bytes come back through encrypt and decrypt: each piece is
// looked at as it is read, and at the first one that shows the file is no such text the command
// is refused (Refused, NotText), with nothing in place yet.
class EncryptedPieces {
  public:
    // For the file `path` of `size` bytes, read in pieces of `pieceSize`. The coder's indicator
    // runs from here over the whole file, and is hidden when this ends.
    EncryptedPieces(const dsEncrypt& coder, const std::string& path, std::int16_t shift,
                    std::size_t pieceSize, std::uint64_t size);

    std::string_view operator()(const std::string& piece, bool atEnd);

  private:
    const std::string& path_;
    std::int16_t depth_;
    dsEncrypt::Pieces coding_;
    LineAssembler lines_;
    TextFileShape shape_;
    PieceBuffer text_;
    std::size_t written_ = 0;
};

// Makes each piece of the file read into the decoded text to write (see CodeInPieces), coded where
// it was read; none is written unless encrypt could have written the file (Refused, NotEncrypted).
class DecryptedPieces {
  public:
    // For the file `path` of `size` bytes. The coder's indicator runs from here over the whole
    // file, and is hidden when this ends.
    DecryptedPieces(const dsEncrypt& coder, const std::string& path, std::int16_t shift,
                    std::uint64_t size)
        : path_(path), depth_(shift), coding_(coder.InPieces(size, depth_)) {}

    std::string_view operator()(std::string& piece, bool atEnd);

  private:
    const std::string& path_;
    std::int16_t depth_;
    dsEncrypt::Pieces coding_;
    AssembledTextShape shape_;
};

inline void StopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// Reads the file through `stream` a piece at a time, makes each piece into the coded text to write
// with `make(piece, atEnd)` and writes it through the same stream; a stop requested before a
// piece is read ends it (Cancelled). A piece is no larger than what is left of the file, so a small
// file needs little room.
template <typename Make>
void CodeInPieces(TextStream& stream, std::size_t pieceSize, const std::stop_token& stop,
                  Make& make) {
    const std::uint64_t size = stream.Size();
    std::uint64_t readSoFar = 0;
    std::string piece;
    // Room for a whole piece and the byte past the end that the last piece asks for.
    piece.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, pieceSize)) + 1);
    for (bool atEnd = false; !atEnd;) {
        StopIfRequested(stop);
        // The last piece asks for one byte more than is left, so that the end shows without
        // another read, and no stop is taken once the whole text is coded.
        const std::uint64_t left = size > readSoFar ? size - readSoFar : 0;
        const std::size_t count =
            left <= pieceSize ? static_cast<std::size_t>(left) + 1 : pieceSize;
        stream.Read(piece, count);
        readSoFar += piece.size();
        atEnd = piece.size() < count;
        const std::string_view text = make(piece, atEnd);
        if (!text.empty()) {
            stream.Write(text);
        }
    }
}

}  // namespace encryptor
