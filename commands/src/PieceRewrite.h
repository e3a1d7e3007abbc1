// Rewriting a file a piece at a time: each piece read is made into the text to write, which goes
// to the new file as it comes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "Progress.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

namespace encryptor {

inline void StopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw Cancelled();
    }
}

// Opens the file `path` for reading, which must be the file `file` the command began with,
// whatever has become of its name since (else Changed).
std::unique_ptr<TextStream> OpenToRead(const FileSystemObject& fso, const std::string& path,
                                       const FileIdentity& file);

// Reads the file through `read` a piece at a time, makes each piece into the coded text to write
// with `make(piece, atEnd)` and writes it through `rewrite`, then puts the new file in place,
// unless `stop` is requested first. Where the rewrite goes over the file itself, the coded pieces
// are held and written once the file has been read and closed: a lengthened text written as it
// comes would overwrite bytes not yet read, and the file may only be written while no one else,
// this reader included, has it open. A piece is no larger than what is left of the file, so a
// small file needs little room.
template <typename Make>
void Rewrite(TextStream& read, TextStream& rewrite, std::size_t pieceSize,
             const std::stop_token& stop, Progress& progress, Make make) {
    const bool hold = rewrite.WritesInPlace();
    const std::uint64_t size = read.Size();
    std::uint64_t readSoFar = 0;
    std::string piece;
    std::string held;
    progress.PiecesStart();
    for (bool atEnd = false; !atEnd;) {
        StopIfRequested(stop);
        // One byte more than is left, so that the end shows without another read.
        const std::uint64_t left = size > readSoFar ? size - readSoFar : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
            pieceSize, std::max<std::uint64_t>(left + 1, piece.capacity())));
        read.Read(piece, count);
        readSoFar += piece.size();
        atEnd = piece.size() < count;
        const std::string_view text = make(piece, atEnd);
        if (!text.empty()) {
            if (hold) {
                held += text;
            } else {
                rewrite.Write(text);
            }
        }
        progress.Piece(piece.size(), text.size());
    }
    // Closed first: the rewrite puts its file in place only while no one else, this reader
    // included, has the file open.
    read.Close();
    // The last moment to stop: from here on the file is being replaced.
    StopIfRequested(stop);
    if (hold) {
        rewrite.Write(held);
    }
    rewrite.Close();
    progress.Finish();
}

}  // namespace encryptor
