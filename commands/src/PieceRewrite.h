// Coding a file a piece at a time: each piece read is made into the text to write, which goes to
// the rewrite as it comes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

namespace encryptor {

inline void StopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// Reads the file through `stream` a piece at a time, makes each piece into the coded text to write
// with `make(piece, atEnd)` and writes it through the same stream; a stop requested before a
// piece is read ends it (Cancelled). A piece is no larger than what is left of the file, so a small file needs little room.
template <typename Make>
void CodeInPieces(TextStream& stream, std::size_t pieceSize, const std::stop_token& stop,
                  Make& make) {
    const std::uint64_t size = stream.Size();
    std::uint64_t readSoFar = 0;
    std::string piece;
    for (bool atEnd = false; !atEnd;) {
        StopIfRequested(stop);
        // One byte more than is left, so that the end shows without another read.
        const std::uint64_t left = size > readSoFar ? size - readSoFar : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
            pieceSize, std::max<std::uint64_t>(left + 1, piece.capacity())));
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
