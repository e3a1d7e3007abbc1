/*
 * Builds repeatable filler text by drawing words from fixed tables until the wanted size is
 * reached, then trims it to exactly that size. The tables and the order of the draws decide the
 * text, so changing either changes what the benchmarks measure.
 */
#include "TextLines.h"

#include <array>
#include <random>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 48> kWords{
    "the",    "of",      "and",    "to",     "a",       "in",     "is",      "that",
    "file",   "text",    "window", "line",   "program", "saved",  "before",  "after",
    "every",  "morning", "river",  "letter", "house",   "over",   "under",   "small",
    "large",  "quiet",   "light",  "across", "between", "people", "water",   "garden",
    "number", "report",  "market", "winter", "summer",  "train",  "station", "table",
    "paper",  "written", "read",   "again",  "through", "while",  "since",   "because"};

constexpr std::array<std::string_view, 6> kEndings{".", ",", ";", "?", "!", ":"};

}  // namespace

std::string TextLines(std::size_t size) {
    std::string text;
    // The last line starts below `size` and adds at most 109 bytes: 99, a space, a seven-letter
    // word, an ending and the line feed.
    text.reserve(size + 128);
    // A fixed seed and the engine's raw output, so that every library gives the same text.
    std::mt19937 random(20240501);
    while (text.size() < size) {
        const std::size_t length = 20 + random() % 81;
        const std::size_t lineStart = text.size();
        while (text.size() - lineStart < length) {
            if (text.size() > lineStart) {
                text += ' ';
            }
            text += kWords[random() % kWords.size()];
            if (random() % 8 == 0) {
                text += kEndings[random() % kEndings.size()];
            }
        }
        text += '\n';
    }
    text.resize(size);
    // The cut may fall inside a word, so the last byte is overwritten; an empty text has none.
    if (size > 0) {
        text.back() = '\n';
    }
    return text;
}
