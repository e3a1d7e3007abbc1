// The shift coder's loops over bytes, for the coder itself and for the commands, which shift a
// file's text while they copy it into the piece they write.
//
// Each loop exists as explicit vector code, so that its speed does not hang on the compiler's
// optimisation level: SSE2 (every x86-64 has it), SSSE3 and AVX2 (chosen at run time where the
// processor has them), NEON on 64-bit Arm; and as plain loops, which the compiler turns into
// vector code from -O2 on, for every processor. All of them give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace encryptor::shift {

// The shift used for a `depth` the caller gives, normalised in place as Encode and Decode do: 0
// becomes the default shift, values above the largest become the largest, and a negative one
// throws std::invalid_argument, leaving `depth` as it was.
std::uint8_t Normalised(std::int16_t& depth);

// How the text's units are laid out, for the line ends that the copying encoder adds.
enum class Units { Bytes, Utf16LittleEndian, Utf16BigEndian };

struct Kernels {
    const char* name;
    // Shifts `n` bytes up (Encode's mapping) or down (Decode's) by `depth` (1..254) from `in` to
    // `out`, which may be the same place.
    void (*encode)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth);
    void (*decode)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::uint8_t depth);
    // Encodes the `n` bytes of whole units at `in` into `out`, and puts an encoded carriage
    // return unit before every line feed unit that does not follow a carriage return unit.
    // `afterCarriageReturn` says whether the unit before `in` was one, and is left saying whether
    // the last unit was. Answers the bytes written; `out` must have room for 2 * n + kSlack.
    std::size_t (*encodeLines)(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                               std::uint8_t depth, Units units, bool& afterCarriageReturn);
    // Whether a line feed byte among the `n` at `in` lacks a carriage return byte right before
    // it; `afterCarriageReturn` says whether the byte before `in` was one.
    bool (*anyLoneLineFeed)(const std::uint8_t* in, std::size_t n, bool afterCarriageReturn);
    // Whether one of the `n` bytes of whole units at `in` is a control code that no text holds:
    // one below 0x20 other than tab, line feed, vertical tab, form feed, carriage return, the
    // shifts out and in and the escape of ISO-2022, and the end-of-file mark of old DOS texts.
    bool (*anyNonTextUnit)(const std::uint8_t* in, std::size_t n, Units units);
};

// What encodeLines may write past its result, at most.
inline constexpr std::size_t kSlack = 128;

// The kernels this processor can run, plain loops first and the fastest last.
const std::vector<const Kernels*>& Available();

// The kernels in use: the fastest available, unless Use chose others.
const Kernels& Current();

// Makes `kernels` (one of Available()) the ones in use, for tests that run each in turn, and
// answers those used before. Not to be called while anything codes.
const Kernels& Use(const Kernels& kernels);

}  // namespace encryptor::shift
