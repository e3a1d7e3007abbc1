// coder-bench: the shift coder against memcpy, over the same 64 MiB of ordinary text lines.
//
// Each benchmark reports bytes per second of text, so the ratio of BM_Encode or BM_Decode to
// BM_Memcpy in one run says how close the coder comes to memory speed.
//
//  - BM_Memcpy copies the text into a buffer allocated and touched once, before timing: pure
//    memory bandwidth, with no allocation and no page faults.
//  - BM_Encode and BM_Decode are the calls the window makes: each returns a new std::string, so
//    they include allocating it, the kernel's page faults on that fresh memory, the coding loop
//    with its progress calls (to the silent indicator here), and freeing the result.
//  - BM_StringCopy copies the text into a new std::string each time: the cost of a fresh result
//    alone, which any coder that returns a new string pays on top of the copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "TextLines.h"
#include "cipher/dsEncrypt.h"

namespace {

constexpr std::size_t kTextSize = std::size_t{64} << 20;

const std::string& Text() {
    static const std::string text = TextLines(kTextSize);
    return text;
}

const std::string& EncodedText() {
    static const std::string encoded = [] {
        std::int16_t depth = dsEncrypt::DefaultDepth;
        return dsEncrypt().Encode(Text(), depth);
    }();
    return encoded;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& text = Text();
    std::string destination(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(destination.data(), text.data(), text.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_StringCopy(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringCopy)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    const std::string& text = Text();
    const dsEncrypt coder;
    for (auto _ : state) {
        std::int16_t depth = dsEncrypt::DefaultDepth;
        std::string encoded = coder.Encode(text, depth);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    const std::string& encoded = EncodedText();
    const dsEncrypt coder;
    for (auto _ : state) {
        std::int16_t depth = dsEncrypt::DefaultDepth;
        std::string decoded = coder.Decode(encoded, depth);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
