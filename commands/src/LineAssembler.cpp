#include "LineAssembler.h"

#include <algorithm>
#include <cstring>

#include "Utf16Units.h"

namespace encryptor {

namespace {

std::size_t UnitSize(shift::Units units) {
    return units == shift::Units::Bytes ? 1 : 2;
}

shift::Units KernelUnits(Units units) {
    return units == Units::Utf16LittleEndian ? shift::Units::Utf16LittleEndian
           : units == Units::Utf16BigEndian  ? shift::Units::Utf16BigEndian
                                             : shift::Units::Bytes;
}

bool IsLineFeed(const char* unit, shift::Units units) {
    switch (units) {
        case shift::Units::Bytes:
            return unit[0] == '\n';
        case shift::Units::Utf16LittleEndian:
            return unit[0] == '\n' && unit[1] == '\0';
        case shift::Units::Utf16BigEndian:
            return unit[0] == '\0' && unit[1] == '\n';
    }
    return false;
}

}  // namespace

void PieceBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_ > 0) {
        std::memcpy(larger.get(), data_.get(), size_);
    }
    data_ = std::move(larger);
    capacity_ = capacity;
}

void PieceBuffer::DropFront(std::size_t count) {
    std::memmove(data_.get(), data_.get() + count, size_ - count);
    size_ -= count;
}

std::uint8_t LineAssembler::Shift() const {
    std::int16_t depth = shift_;
    return shift::Normalised(depth);
}

void LineAssembler::Append(std::string_view piece, PieceBuffer& out) {
    if (!unitsKnown_) {
        // The first two bytes tell how the file is read.
        if (start_.size() + piece.size() < 2) {
            start_.append(piece);
            return;
        }
        const char first = start_.empty() ? piece[0] : start_[0];
        const char second = start_.empty() ? piece[1] : piece[0];
        units_ = KernelUnits(UnitsOfStart(first, second));
        unitsKnown_ = true;
        const std::string start = std::move(start_);
        Append(start, out);
    }
    if (units_ == shift::Units::Bytes) {
        AppendUnits(piece.data(), piece.size(), out);
        return;
    }
    if (halfUnit_ && !piece.empty()) {
        const char unit[2] = {half_, piece.front()};
        halfUnit_ = false;
        piece.remove_prefix(1);
        AppendUnits(unit, 2, out);
    }
    const std::size_t whole = piece.size() & ~std::size_t{1};
    AppendUnits(piece.data(), whole, out);
    if (whole < piece.size()) {
        halfUnit_ = true;
        half_ = piece.back();
    }
}

void LineAssembler::AppendUnits(const char* at, std::size_t size, PieceBuffer& out) {
    if (size == 0) {
        return;
    }
    out.Reserve(out.size() + MaxGrowth(size));
    const std::size_t written = shift::Current().encodeLines(
        reinterpret_cast<const std::uint8_t*>(at), size, out.End(), Shift(), units_, afterReturn_);
    out.Grew(written);
    const std::size_t unit = UnitSize(units_);
    unitsSeen_ += size / unit;
    lastWasFeed_ = IsLineFeed(at + size - unit, units_);
}

void LineAssembler::Finish(PieceBuffer& out) {
    if (!unitsKnown_) {
        unitsKnown_ = true;
        AppendUnits(start_.data(), start_.size(), out);
    }
    // The byte-order mark is no text of its own.
    const std::uint64_t text = units_ == shift::Units::Bytes ? unitsSeen_ : unitsSeen_ - 1;
    if (unitsSeen_ > 0 && text > 0 && !lastWasFeed_) {
        const char* lineEnd = units_ == shift::Units::Bytes               ? "\r\n"
                              : units_ == shift::Units::Utf16LittleEndian ? "\r\0\n\0"
                                                                          : "\0\r\0\n";
        AppendUnits(lineEnd, 2 * UnitSize(units_), out);
    }
    if (halfUnit_) {
        out.Reserve(out.size() + 1);
        const auto byte = static_cast<std::uint8_t>(half_);
        shift::Current().encode(&byte, out.End(), 1, Shift());
        out.Grew(1);
        halfUnit_ = false;
    }
}

}  // namespace encryptor
