// coder-bench-O2, coder-bench-O3: the shift coder's calls, against memcpy,
// on one piece of ordinary text lines of the commands' piece size, with the coder built at the
// optimisation level in the program's name.
//
// Each benchmark reports bytes per second of the piece, so the ratio of a coding benchmark to
// BM_Memcpy in one run says how close the coder comes to memory speed. Every buffer is allocated
// and touched before timing: no allocation, no page faults, the piece in the processor's cache as
// far as it fits.
//
//  - BM_Memcpy copies the piece into another buffer.
//  - BM_Decode/KERNELS is decrypt's pass: the piece decoded where it lies, through the call
//    decrypt makes (Decode of a text handed over), with each set of kernels this processor has
//    (the program uses the last). BM_Encode/KERNELS is the coder's Encode the same way, which the
//    commands do not call: it stands beside BM_Decode for comparison.
//  - BM_EncodeLines/KERNELS is encrypt's pass: the piece copied into the piece to write, its line
//    ends mended and its bytes shifted on the way. BM_EncodeEmptyLines/KERNELS is the same on a
//    piece of nothing but line feeds, which becomes twice its size. Both report, beside the bytes
//    of the piece, the bytes written per second as `written`.
//  - BM_AnyLoneLineFeed/KERNELS is decrypt's check that every line feed of the decoded piece
//    follows a carriage return, on the piece with its lines ended by both (none is lone, so all of
//    it is read).
//  - BM_AnyNonTextUnit/KERNELS is encrypt's search for the control codes no text holds, on the
//    piece (none is there); BM_AnyNonTextUnit16/KERNELS the same on the piece's characters as
//    UTF-16 units, little-endian.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TextLines.h"
#include "cipher/ShiftKernels.h"
#include "cipher/dsEncrypt.h"

namespace {

namespace shift = encryptor::shift;
using encryptor::dsEncrypt;

// The commands' piece size.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

const std::string& Piece() {
    static const std::string piece = TextLines(kPieceSize);
    return piece;
}

const std::string& EmptyLines() {
    static const std::string piece(kPieceSize, '\n');
    return piece;
}

// The piece with every line ended by a carriage return and a line feed, cut to the piece's size.
const std::string& ReturnedLines() {
    static const std::string piece = [] {
        std::string text;
        for (const char c : Piece()) {
            text += c == '\n' ? "\r\n" : std::string(1, c);
        }
        text.resize(kPieceSize);
        return text;
    }();
    return piece;
}

// The piece's first half, each character a UTF-16 unit of the little-endian order.
const std::string& WideLines() {
    static const std::string piece = [] {
        std::string text;
        for (std::size_t i = 0; i < kPieceSize / 2; ++i) {
            text += {Piece()[i], '\0'};
        }
        return text;
    }();
    return piece;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPieceSize));
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& piece = Piece();
    std::string destination(piece.size(), '\0');
    for (auto _ : state) {
        std::memcpy(destination.data(), piece.data(), piece.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

template <bool kEncode>
void BM_InPlace(benchmark::State& state, const shift::Kernels* kernels) {
    const shift::Kernels& before = shift::Use(*kernels);
    const dsEncrypt coder;
    std::string text = Piece();
    for (auto _ : state) {
        std::int16_t depth = dsEncrypt::DefaultDepth;
        text =
            kEncode ? coder.Encode(std::move(text), depth) : coder.Decode(std::move(text), depth);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
    shift::Use(before);
}

void BM_EncodeLines(benchmark::State& state, const shift::Kernels* kernels,
                    const std::string& piece) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(piece.data());
    std::vector<std::uint8_t> out(2 * kPieceSize + shift::kSlack, 1);
    std::size_t written = 0;
    for (auto _ : state) {
        bool afterReturn = false;
        written = kernels->encodeLines(in, kPieceSize, out.data(), dsEncrypt::DefaultDepth,
                                       shift::Units::Bytes, afterReturn);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(state.iterations() * written),
                           benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void BM_AnyLoneLineFeed(benchmark::State& state, const shift::Kernels* kernels) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(ReturnedLines().data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernels->anyLoneLineFeed(in, kPieceSize, false));
    }
    SetBytes(state);
}

void BM_AnyNonTextUnit(benchmark::State& state, const shift::Kernels* kernels,
                       const std::string& piece, shift::Units units) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(piece.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernels->anyNonTextUnit(in, kPieceSize, units));
    }
    SetBytes(state);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Unit(benchmark::kMicrosecond);
    for (const shift::Kernels* kernels : shift::Available()) {
        const std::string name = kernels->name;
        benchmark::RegisterBenchmark(("BM_Encode/" + name).c_str(), BM_InPlace<true>, kernels)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Decode/" + name).c_str(), BM_InPlace<false>, kernels)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_EncodeLines/" + name).c_str(), BM_EncodeLines, kernels,
                                     Piece())
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_EncodeEmptyLines/" + name).c_str(), BM_EncodeLines,
                                     kernels, EmptyLines())
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_AnyLoneLineFeed/" + name).c_str(), BM_AnyLoneLineFeed,
                                     kernels)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_AnyNonTextUnit/" + name).c_str(), BM_AnyNonTextUnit,
                                     kernels, Piece(), shift::Units::Bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_AnyNonTextUnit16/" + name).c_str(), BM_AnyNonTextUnit,
                                     kernels, WideLines(), shift::Units::Utf16LittleEndian)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
