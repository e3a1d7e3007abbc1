#include "cipher/dsEncrypt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "cipher/ProgressIndicator.h"
#include "cipher/ShiftKernels.h"
#include "memory/LargeString.h"

namespace encryptor {

namespace {

using encryptor::ReserveLarge;
using encryptor::ShownProgress;
namespace shift = encryptor::shift;

// The progress bar is updated once per block: often enough to move smoothly, rarely enough that
// the coding loop runs at memory speed.
constexpr std::size_t kProgressBlock = std::size_t{1} << 20;

// Each block is coded into a small staging buffer that stays in the processor's cache and is then
// appended to the result, so the result's memory is written once instead of zero-filled first.
constexpr std::size_t kStagingBlock = std::size_t{64} << 10;

using Kernel = decltype(shift::Kernels::encode);

Kernel EncodeKernel() {
    return shift::Current().encode;
}
Kernel DecodeKernel() {
    return shift::Current().decode;
}

// Calls `code(offset, length)` over the `n` characters of a text in pieces of at most
// kStagingBlock, and reports each progress block once it is done.
template <typename Code>
void InPieces(std::size_t n, ShownProgress& progress, Code code) {
    for (std::size_t done = 0; done < n;) {
        const std::size_t blockEnd = done + std::min(kProgressBlock, n - done);
        while (done < blockEnd) {
            const std::size_t part = std::min(kStagingBlock, blockEnd - done);
            code(done, part);
            done += part;
        }
        progress.Value(done);
    }
}

std::string Shift(const std::string& data, std::int16_t& depth, Kernel kernel) {
    ShownProgress progress(data.size());
    if (data.empty()) {
        return {};
    }
    const std::uint8_t amount = shift::Normalised(depth);

    std::string result;
    ReserveLarge(result, data.size());
    const auto staging = std::make_unique_for_overwrite<std::uint8_t[]>(kStagingBlock);
    const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
    InPieces(data.size(), progress, [&](std::size_t at, std::size_t length) {
        kernel(in + at, staging.get(), length, amount);
        result.append(reinterpret_cast<const char*>(staging.get()), length);
    });
    return result;
}

std::string ShiftInPlace(std::string&& data, std::int16_t& depth, Kernel kernel) {
    ShownProgress progress(data.size());
    if (data.empty()) {
        return {};
    }
    const std::uint8_t amount = shift::Normalised(depth);

    auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
    InPieces(data.size(), progress, [&](std::size_t at, std::size_t length) {
        kernel(bytes + at, bytes + at, length, amount);
    });
    return std::move(data);
}

std::int16_t CheckedLength(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        throw std::overflow_error("text longer than 32767 characters");
    }
    return static_cast<std::int16_t>(text.size());
}

}  // namespace

dsEncrypt::dsEncrypt() {
    for (char c = ' '; c <= '~'; ++c) {
        Alphabet += c;
    }
    Alphabet += "\r\n";
    AlphabetLen = static_cast<std::int16_t>(Alphabet.size());

    Table.at(1) = Alphabet;
    for (int r = 2; r <= AlphabetLen; ++r) {
        const std::string& previous = Table.at(r - 1);
        Table.at(r) = previous.substr(1) + previous.front();
    }
}

void dsEncrypt::KeyString(const std::string& sKeyString) {
    key_ = sKeyString;
}

std::string dsEncrypt::Encrypt(const std::string& mstext) {
    textLen_ = CheckedLength(mstext);
    keyLen_ = CheckedLength(key_);

    result_.clear();
    lastChar_.clear();
    // Positions run one past the last character, so they are counted in a wider type than the
    // lengths: a text of exactly 32767 characters is enciphered like any other.
    int k = 1;
    for (int i = 1; i <= textLen_; ++i) {
        const std::size_t found = Alphabet.find(mstext[i - 1]);
        column_ = found == std::string::npos ? 0 : static_cast<std::int16_t>(found + 1);
        keyChar_ = keyLen_ == 0 ? std::string() : key_.substr(k - 1, 1);

        for (int r = 1; r <= AlphabetLen; ++r) {
            if (column_ == 0) {
                throw std::invalid_argument("character outside the cipher's alphabet");
            }
            if (Table.at(r).compare(column_ - 1, 1, keyChar_) == 0) {
                lastChar_ = Table.at(r).substr(0, 1);
                result_ += lastChar_;
                break;
            }
        }

        if (++k > keyLen_) {
            k = 1;
        }
    }
    return result_;
}

std::string dsEncrypt::Encode(const std::string& Data, std::int16_t& Depth) const {
    return Shift(Data, Depth, EncodeKernel());
}

std::string dsEncrypt::Decode(const std::string& Data, std::int16_t& Depth) const {
    return Shift(Data, Depth, DecodeKernel());
}

std::string dsEncrypt::Encode(std::string&& Data, std::int16_t& Depth) const {
    return ShiftInPlace(std::move(Data), Depth, EncodeKernel());
}

std::string dsEncrypt::Decode(std::string&& Data, std::int16_t& Depth) const {
    return ShiftInPlace(std::move(Data), Depth, DecodeKernel());
}

dsEncrypt::Pieces::Pieces(std::uint64_t length, std::int16_t& depth)
    : shown_(static_cast<std::size_t>(length)), length_(length) {
    // An empty text leaves the shift as it was, and so codes nothing.
    if (length > 0) {
        amount_ = shift::Normalised(depth);
    }
}

void dsEncrypt::Pieces::Coded(std::size_t n) {
    position_ += n;
    // A line end that encrypt adds to a last line without one is no character of the file.
    shown_.Value(static_cast<std::size_t>(std::min(position_, length_)));
}

std::size_t dsEncrypt::Pieces::EncodeLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                           shift::Units units, bool& afterCarriageReturn) {
    const std::size_t written =
        shift::Current().encodeLines(in, n, out, amount_, units, afterCarriageReturn);
    Coded(n);
    return written;
}

void dsEncrypt::Pieces::Encode(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    shift::Current().encode(in, out, n, amount_);
    Coded(n);
}

void dsEncrypt::Pieces::Decode(std::uint8_t* text, std::size_t n) {
    shift::Current().decode(text, text, n, amount_);
    Coded(n);
}

dsEncrypt::Pieces dsEncrypt::InPieces(std::uint64_t length, std::int16_t& Depth) const {
    return Pieces(length, Depth);
}

}  // namespace encryptor
