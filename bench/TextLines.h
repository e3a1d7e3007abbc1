// Ordinary text for the benchmarks: lines of words and punctuation, each ended by a line feed,
// the same text on every run.
#pragma once

#include <cstddef>
#include <string>

// Exactly `size` bytes of lines of 20 to 100 characters; the last byte is a line feed unless
// `size` is 0.
std::string TextLines(std::size_t size);
