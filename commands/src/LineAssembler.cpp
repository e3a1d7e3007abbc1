#include "LineAssembler.h"

#include <algorithm>
#include <cstring>

namespace encryptor {

namespace {

// Line ends for a run of empty lines, appended many at a time.
constexpr std::string_view kLineEnds =
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

void AppendLineEnds(std::size_t count, std::string& out) {
    while (count > 0) {
        const std::size_t now = std::min(count, kLineEnds.size() / 2);
        out.append(kLineEnds.data(), 2 * now);
        count -= now;
    }
}

}  // namespace

void LineAssembler::Append(std::string_view piece, std::string& out) {
    if (units_ == Units::Unknown) {
        // The first two bytes tell how the file is read.
        if (start_.size() + piece.size() < 2) {
            start_.append(piece);
            return;
        }
        const char first = start_.empty() ? piece[0] : start_[0];
        const char second = start_.empty() ? piece[1] : piece[0];
        units_ = UnitsOfStart(first, second);
        const std::string start = std::move(start_);
        Append(start, out);
    }
    if (units_ == Units::Bytes) {
        AppendBytes(piece, out);
    } else {
        AppendUtf16(piece, out);
    }
}

void LineAssembler::Finish(std::string& out) {
    if (units_ == Units::Unknown) {
        units_ = Units::Bytes;
        AppendBytes(start_, out);
    }
    if (units_ == Units::Bytes) {
        if (anyByte_ && lastByte_ != '\n') {
            out += "\r\n";
        }
        return;
    }
    if (anyUnit_ && lastUnit_ != kLineFeedUnit) {
        AppendUnit(kCarriageReturnUnit, out);
        AppendUnit(kLineFeedUnit, out);
    }
    if (halfUnit_) {
        out += half_;
    }
}

void LineAssembler::AppendBytes(std::string_view piece, std::string& out) {
    if (piece.empty()) {
        return;
    }
    const char* at = piece.data();
    const char* const end = at + piece.size();
    char before = lastByte_;
    while (at < end) {
        const auto* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
        if (!feed) {
            out.append(at, end);
            break;
        }
        out.append(at, feed);
        if ((feed > at ? feed[-1] : before) == '\r') {
            out += '\n';
        } else {
            out += "\r\n";
        }
        // Empty lines that follow, without a search for each.
        at = feed + 1;
        const char* run = at;
        while (run < end && *run == '\n') {
            ++run;
        }
        AppendLineEnds(static_cast<std::size_t>(run - at), out);
        at = run;
        before = '\n';
    }
    anyByte_ = true;
    lastByte_ = end[-1];
}

void LineAssembler::AppendUnit(std::uint16_t unit, std::string& out) const {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    if (units_ == Units::Utf16LittleEndian) {
        out += low;
        out += high;
    } else {
        out += high;
        out += low;
    }
}

void LineAssembler::AppendUtf16(std::string_view piece, std::string& out) {
    if (halfUnit_ && !piece.empty()) {
        const char unit[2] = {half_, piece.front()};
        halfUnit_ = false;
        piece.remove_prefix(1);
        AppendUtf16(std::string_view(unit, 2), out);
    }
    const char* const begin = piece.data();
    const std::size_t whole = piece.size() & ~std::size_t{1};
    std::size_t copied = 0;  // bytes of the piece already in `out`
    for (std::size_t at = 0; at < whole; at += 2) {
        const std::uint16_t unit = UnitAt(begin + at, units_);
        if (!markSeen_) {
            // The byte-order mark stays first and is no text of its own.
            markSeen_ = true;
            continue;
        }
        if (unit == kLineFeedUnit && lastUnit_ != kCarriageReturnUnit) {
            out.append(begin + copied, begin + at);
            copied = at;
            AppendUnit(kCarriageReturnUnit, out);
        }
        lastUnit_ = unit;
        anyUnit_ = true;
    }
    out.append(begin + copied, begin + whole);
    if (whole < piece.size()) {
        halfUnit_ = true;
        half_ = piece.back();
    }
}

}  // namespace encryptor
