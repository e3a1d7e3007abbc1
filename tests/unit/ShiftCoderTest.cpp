/*
 * Exercises the byte shift of dsEncrypt at two levels: through Encode and Decode, and directly
 * through the kernel sets. Expected holds the arithmetic in plain form; the kernel tests compare
 * with it or with ExpectedLines, which builds on it. Encode and Decode take the shift by reference
 * and may rewrite it, so a test that needs the original value sets it again before the next call.
 * RecordingIndicator objects collect the progress calls made during their scope without being
 * passed to the coder. Results must not depend on the kernel set, the overload or the place where
 * a text is cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EachKernel.h"
#include "RecordingIndicator.h"
#include "cipher/dsEncrypt.h"

using namespace encryptor;

namespace {

// Takes the codes as numbers, so that 0 and codes above 127 can be written without escapes; a 0
// becomes a character of the text and does not end it.
std::string Bytes(std::initializer_list<int> codes) {
    std::string text;
    for (int code : codes) {
        text += static_cast<char>(code);
    }
    return text;
}

// Goes through unsigned char because char may be signed: 255 would otherwise come back as -1 and
// match no expected code.
int Code(const std::string& text, std::size_t i = 0) {
    return static_cast<unsigned char>(text[i]);
}

struct SingleCode {
    int code;
    std::int16_t depth;
    int encoded;
};

TEST(ShiftCoder, MovesSingleCodesWithTheWrapOf255) {
    const SingleCode cases[] = {
        {0, 1, 1},       {65, 3, 68},   {254, 1, 255},  // a sum of exactly 255 stays
        {200, 56, 1},                                   // a sum of 256 becomes 1
        {254, 254, 253}, {128, 128, 1}, {255, 1, 0},    // 255 gets a code of its own
        {255, 254, 0},
    };
    const dsEncrypt coder;
    for (const SingleCode& c : cases) {
        // The shift goes in by reference, so each case works on its own variable, set again before
        // decoding.
        std::int16_t depth = c.depth;
        const std::string encoded = coder.Encode(Bytes({c.code}), depth);
        EXPECT_EQ(Code(encoded), c.encoded) << c.code << " + " << c.depth;
        depth = c.depth;
        EXPECT_EQ(Code(coder.Decode(encoded, depth)), c.code) << c.code << " + " << c.depth;
    }
}

TEST(ShiftCoder, DecodesCodesBelowAndAtTheShift) {
    const dsEncrypt coder;
    std::int16_t depth = 10;
    // With a shift of 10, code 3 lies below the shift and wraps to 3 - 10 + 255 = 248, while 10
    // and 11 simply go down to 0 and 1.
    EXPECT_EQ(coder.Decode(Bytes({3, 10, 11}), depth), Bytes({3 - 10 + 255, 0, 1}));
}

// The mapping worked out from its definition: up by the shift, less 255 past 255, 255 to 0.
int Expected(int code, int shift) {
    // Has to come before the sum: with a shift of 10, 255 would otherwise become 255 + 10 - 255 =
    // 10, which is already the result of code 0. No other sum gives 0 for a shift of at least 1,
    // so decoding stays unique.
    if (code == 255) {
        return 0;
    }
    return code + shift > 255 ? code + shift - 255 : code + shift;
}

// The plain kernels first, then every vector set this processor can run, the fastest in use.
TEST(ShiftCoder, EveryKernelSetThisProcessorRunsIsAvailable) {
    std::vector<std::string> expected{"plain"};
#if defined(__x86_64__)
    expected.push_back("sse2");
    // The order of these additions is part of the expectation, since the names are compared as a
    // sequence and the set in use must be the last one.
    if (__builtin_cpu_supports("ssse3")) {
        expected.push_back("ssse3");
    }
    if (__builtin_cpu_supports("avx2")) {
        expected.push_back("avx2");
    }
#elif defined(__aarch64__)
    expected.push_back("neon");
#endif
    std::vector<std::string> names;
    for (const encryptor::shift::Kernels* kernels : encryptor::shift::Available()) {
        names.push_back(kernels->name);
    }
    EXPECT_EQ(names, expected);
    // Compares addresses: the current set has to be the very object listed last, not one with the
    // same name.
    EXPECT_EQ(&encryptor::shift::Current(), encryptor::shift::Available().back());
}

TEST(ShiftCoder, EveryKernelCodesEveryCodeWithEveryShift) {
    // Every code at every position of the vectors, in a text long enough for the unrolled loop,
    // the single vectors and the bytes after the last whole vector.
    std::string text;
    // The text has 805 bytes. As 5 is odd, i * 5 runs through all 256 codes in each stretch of
    // 256, and i / 256 moves the sequence on by one code per stretch, so a code does not keep the
    // same offset.
    for (int i = 0; i < 3 * 256 + 37; ++i) {
        text += static_cast<char>((i * 5 + i / 256) & 0xFF);
    }
    ForEachKernel([&](const encryptor::shift::Kernels&) {
        const dsEncrypt coder;
        // Shifts 1 to 254 are the ones the coder uses unchanged; 0 and anything above 254 are
        // replaced, which NormalisesTheShiftOnlyForATextWithCharacters covers.
        for (std::int16_t shift = 1; shift <= 254; ++shift) {
            std::int16_t depth = shift;
            const std::string encoded = coder.Encode(text, depth);
            ASSERT_EQ(encoded.size(), text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                ASSERT_EQ(Code(encoded, i), Expected(Code(text, i), shift))
                    << "code " << Code(text, i) << ", shift " << shift << ", position " << i;
            }
            depth = shift;
            ASSERT_EQ(coder.Decode(encoded, depth), text) << "shift " << shift;
            depth = shift;
            // Both calls get temporaries here and so use the overloads that take the text over.
            // One variable serves both, because a shift in this range comes back unchanged.
            ASSERT_EQ(coder.Decode(coder.Encode(std::string(text), depth), depth), text);
        }
    });
}

TEST(ShiftCoder, LongTextsCodeEveryPositionLikeASingleCode) {
    // Long enough for several progress blocks and an odd tail after the vector lanes.
    std::string text(3 * (1 << 20) + 77, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    const dsEncrypt coder;
    std::int16_t depth = 100;
    const std::string encoded = coder.Encode(text, depth);
    ASSERT_EQ(encoded.size(), text.size());
    // A step of 4099 is 4096 + 3, so each sample sits three bytes further on within a 4096-byte
    // stretch and the samples do not keep hitting the same vector lane. The last byte is checked
    // separately below, as the step can miss it.
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        std::int16_t one = 100;
        ASSERT_EQ(encoded[i], coder.Encode(text.substr(i, 1), one)[0]) << "position " << i;
    }
    EXPECT_EQ(encoded.back(), coder.Encode(text.substr(text.size() - 1), depth)[0]);
    EXPECT_EQ(coder.Decode(encoded, depth), text);
}

// One case of how a call leaves the shift variable: the value passed in and the value expected in
// it afterwards.
struct Normalisation {
    std::string data;
    std::int16_t depth;
    std::int16_t afterwards;
};

TEST(ShiftCoder, NormalisesTheShiftOnlyForATextWithCharacters) {
    // With at least one character, 0 becomes the default and anything above 254 becomes 254. An
    // empty text leaves the variable alone, even at -5, a value that would throw if there were
    // something to code.
    const Normalisation cases[] = {
        {"", 0, 0},      {"", 300, 300},  {"", -5, -5},    {"x", 0, dsEncrypt::DefaultDepth},
        {"x", 255, 254}, {"x", 300, 254}, {"x", 254, 254}, {"x", 1, 1},
    };
    const dsEncrypt coder;
    for (const Normalisation& c : cases) {
        std::int16_t encodeDepth = c.depth;
        std::int16_t decodeDepth = c.depth;
        EXPECT_EQ(coder.Encode(c.data, encodeDepth).size(), c.data.size());
        EXPECT_EQ(coder.Decode(c.data, decodeDepth).size(), c.data.size());
        EXPECT_EQ(encodeDepth, c.afterwards) << "Encode, shift " << c.depth;
        EXPECT_EQ(decodeDepth, c.afterwards) << "Decode, shift " << c.depth;
    }
}

TEST(ShiftCoder, AShiftAboveTheLargestCodesWithTheLargest) {
    const dsEncrypt coder;
    std::int16_t above = 1000;
    // Needs a variable of its own, since the first call may already have rewritten above to 254.
    std::int16_t largest = 254;
    EXPECT_EQ(coder.Encode("Hello", above), coder.Encode("Hello", largest));
}

TEST(ShiftCoder, TheDefaultShiftLeftInTheVariableDecodes) {
    const dsEncrypt coder;
    // A shift of 0 asks for the default. Encode writes the value it really used into depth, and
    // Decode needs that value.
    std::int16_t depth = 0;
    const std::string encoded = coder.Encode("plain text\r\n", depth);
    ASSERT_EQ(depth, dsEncrypt::DefaultDepth);
    EXPECT_EQ(coder.Decode(encoded, depth), "plain text\r\n");
}

TEST(ShiftCoder, ReportsProgressEndingAtTheLength) {
    const dsEncrypt coder;
    // The length is 2621440, below 2 to the power of 24, so a float holds it exactly and the
    // comparisons below need no tolerance.
    const std::size_t n = (5 << 20) / 2;  // two and a half progress blocks
    for (const bool encode : {true, false}) {
        // A new recorder for each direction, so the calls of Encode are not counted with those of
        // Decode.
        RecordingIndicator indicator;
        std::int16_t depth = 7;
        const std::string text(n, 'a');
        encode ? coder.Encode(text, depth) : coder.Decode(text, depth);

        const auto& calls = indicator.calls;
        // The shortest valid sequence is the maximum, show, one value and hide. Stopping here on
        // fewer keeps the indexing below within the vector.
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls.front(), (IndicatorCall{IndicatorCall::Max, static_cast<float>(n)}));
        EXPECT_EQ(calls[1], (IndicatorCall{IndicatorCall::Visible, 1}));
        EXPECT_EQ(calls.back(), (IndicatorCall{IndicatorCall::Visible, 0}));
        float previous = 0;
        // Skips the maximum and the show call in front and the hide call at the end. As previous
        // starts at 0, the first value must already be positive, and each later one must exceed
        // the one before.
        for (std::size_t i = 2; i + 1 < calls.size(); ++i) {
            ASSERT_EQ(calls[i].kind, IndicatorCall::Value);
            EXPECT_GT(calls[i].value, previous);
            previous = calls[i].value;
        }
        EXPECT_EQ(previous, static_cast<float>(n));
        EXPECT_GT(calls.size(), 4u) << "one value per block";
    }
}

TEST(ShiftCoder, AnEmptyTextShowsAnEmptyRangeAndHidesIt) {
    RecordingIndicator indicator;
    const dsEncrypt coder;
    std::int16_t depth = 0;
    EXPECT_EQ(coder.Encode("", depth), "");
    // The range is still set, shown and hidden for an empty text, but no value is reported, since
    // there is nothing to advance over.
    const std::vector<IndicatorCall> expected{
        {IndicatorCall::Max, 0}, {IndicatorCall::Visible, 1}, {IndicatorCall::Visible, 0}};
    EXPECT_EQ(indicator.calls, expected);
}

}  // namespace

namespace {

// Codes `text` through the overload that takes a copy and the one that takes the text over, and
// expects the same result, the same normalised shift and the same progress calls.
void ExpectBothOverloadsAgree(const std::string& text, std::int16_t depth, bool encode) {
    const dsEncrypt coder;
    std::int16_t copyDepth = depth;
    std::int16_t movedDepth = depth;
    std::string byCopy, byMove;
    std::vector<IndicatorCall> copyCalls, movedCalls;
    {
        // The inner scope ends this recorder before the second starts, so each list holds the
        // calls of one overload only.
        RecordingIndicator indicator;
        byCopy = encode ? coder.Encode(text, copyDepth) : coder.Decode(text, copyDepth);
        copyCalls = indicator.calls;
    }
    {
        RecordingIndicator indicator;
        // The overload may use up the string it is given, so it gets a copy and text stays intact
        // for the caller's next round.
        std::string given = text;
        byMove = encode ? coder.Encode(std::move(given), movedDepth)
                        : coder.Decode(std::move(given), movedDepth);
        movedCalls = indicator.calls;
    }
    EXPECT_EQ(byMove, byCopy);
    EXPECT_EQ(movedDepth, copyDepth);
    EXPECT_EQ(movedCalls, copyCalls);
}

TEST(ShiftCoder, ATextHandedOverIsCodedLikeACopy) {
    std::string everyCode;
    // 9000 rounds of 256 codes make 2304000 bytes, against 2097152 for two blocks of 1 << 20.
    for (int repeat = 0; repeat < 9000; ++repeat) {  // a little over two progress blocks
        for (int code = 0; code < 256; ++code) {
            everyCode += static_cast<char>(code);
        }
    }
    const std::pair<std::string, std::int16_t> cases[] = {
        {"", 300},       {"", 0}, {"x", 0}, {"x", 999}, {std::string("\xFF\0 text", 7), 1},
        {everyCode, 77},
    };
    for (const bool encode : {true, false}) {
        for (const auto& [text, depth] : cases) {
            ExpectBothOverloadsAgree(text, depth, encode);
        }
    }
}

// Every way of calling the coder refuses a negative shift, leaves it as it was, reports no
// progress and hides the indicator.
TEST(ShiftCoder, ANegativeShiftFailsAndHidesTheIndicator) {
    using Call = std::function<std::string(const dsEncrypt&, std::int16_t&)>;
    // The callable takes the shift by reference so that the test can look at the variable after
    // the exception.
    const std::pair<const char*, Call> cases[] = {
        {"encode a copy", [](const dsEncrypt& c, std::int16_t& d) { return c.Encode("abc", d); }},
        {"decode a copy", [](const dsEncrypt& c, std::int16_t& d) { return c.Decode("abc", d); }},
        {"encode a text handed over",
         [](const dsEncrypt& c, std::int16_t& d) { return c.Encode(std::string("abc"), d); }},
        {"decode a text handed over",
         [](const dsEncrypt& c, std::int16_t& d) { return c.Decode(std::string("abc"), d); }},
    };
    const dsEncrypt coder;
    for (const auto& [what, call] : cases) {
        // -32768 is the lowest 16-bit value and has no positive counterpart in that type, so a
        // check that negated the shift within 16 bits would go wrong on it.
        for (const std::int16_t negative : {-1, -3, -32768}) {
            SCOPED_TRACE(std::string(what) + " with shift " + std::to_string(negative));
            RecordingIndicator indicator;
            std::int16_t depth = negative;
            EXPECT_THROW(call(coder, depth), std::invalid_argument);
            EXPECT_EQ(depth, negative);
            // back() needs at least one element, so an empty list has to stop the test here.
            ASSERT_FALSE(indicator.calls.empty());
            EXPECT_EQ(indicator.calls.back(), (IndicatorCall{IndicatorCall::Visible, 0}));
            for (const IndicatorCall& call : indicator.calls) {
                EXPECT_NE(call.kind, IndicatorCall::Value);
            }
        }
    }
}

}  // namespace

namespace {

using encryptor::shift::Units;

// Serialises 16-bit units (or bytes, for Units::Bytes) in the file's byte order.
std::string Serialised(const std::vector<int>& units, Units layout) {
    std::string bytes;
    for (int unit : units) {
        // For Units::Bytes only this low byte is written. In the wide layouts 0x0A0D gives 0D 0A
        // in little-endian order, the same bytes as a CR and LF pair although it is one unit.
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        if (layout == Units::Bytes) {
            bytes += low;
        } else if (layout == Units::Utf16LittleEndian) {
            bytes += {low, high};
        } else {
            bytes += {high, low};
        }
    }
    return bytes;
}

// What the copying encoder gives, worked out unit by unit: a carriage return before every line
// feed that lacks one, then every byte encoded.
std::string ExpectedLines(const std::vector<int>& units, Units layout, bool afterReturn,
                          int shift) {
    // afterReturn comes in by value and says whether the unit before this text was a carriage
    // return; a line feed at the very start then gets none.
    std::vector<int> mended;
    for (int unit : units) {
        if (unit == 0x0A && !afterReturn) {
            mended.push_back(0x0D);
        }
        mended.push_back(unit);
        // Also clears the flag after a line feed, so in 0D 0A 0A the second line feed gets its own
        // return: 0D 0A 0D 0A.
        afterReturn = unit == 0x0D;
    }
    // Encoding comes after serialising because the shift works on bytes, zero high bytes included.
    // With a shift of 7, a lone little-endian line feed becomes 13 0 10 0 and then 20 7 17 7.
    std::string bytes = Serialised(mended, layout);
    for (char& byte : bytes) {
        byte = static_cast<char>(Expected(static_cast<unsigned char>(byte), shift));
    }
    return bytes;
}

TEST(ShiftCoder, EveryKernelPutsACarriageReturnBeforeEveryLoneLineFeed) {
    // Units a line end is easily mistaken in: the two bytes of CR and LF as one unit, LF in the
    // other byte order, and codes that wrap.
    const std::vector<int> byteUnits{0x0D, 0x0A, 'a', 0x00, 0xFF, 0x0A, 0x0A};
    const std::vector<int> wideUnits{0x0D, 0x0A, 'a', 0x0A0D, 0x0A00, 0x0D00, 0xFFFF, 0x0A, 0x0A};
    std::vector<std::vector<int>> texts;
    for (const auto* alphabet : {&byteUnits, &wideUnits}) {
        std::vector<int> mixed;
        std::uint32_t state = 12345;
        for (int i = 0; i < 3000; ++i) {
            // A fixed seed and unsigned arithmetic that wraps give the same text on every run. The
            // index comes from the upper bits, as the low bits of such a generator repeat after
            // short periods.
            state = state * 1103515245u + 12345u;
            mixed.push_back((*alphabet)[(state >> 16) % alphabet->size()]);
        }
        texts.push_back(mixed);
    }
    // The worst case for space: with no return before it, each unit grows to two, which the output
    // buffer below has to hold.
    texts.push_back(std::vector<int>(700, 0x0A));  // empty lines
    std::vector<int> returns;
    for (int i = 0; i < 300; ++i) {
        returns.insert(returns.end(), {0x0D, 0x0A});
    }
    texts.push_back(returns);
    std::vector<int> sparse(500, 'x');
    // Line feeds at both ends of the text and on either side of offset 64, with long runs between
    // them that need no insertion.
    sparse[0] = sparse[63] = sparse[64] = sparse[499] = 0x0A;
    texts.push_back(sparse);

    ForEachKernel([&](const encryptor::shift::Kernels& kernels) {
        for (const Units layout : {Units::Bytes, Units::Utf16LittleEndian, Units::Utf16BigEndian}) {
            const std::size_t unit = layout == Units::Bytes ? 1 : 2;
            for (const std::vector<int>& text : texts) {
                // texts[1] is the wide mixture, so the order of the additions above matters. As
                // bytes, 0x0A0D would shrink to 0D while ExpectedLines still saw a unit that is no
                // carriage return, and the two would disagree.
                if (layout == Units::Bytes && text == texts[1]) {
                    continue;  // wide units
                }
                const std::string in = Serialised(text, layout);
                for (const bool afterReturn : {false, true}) {
                    // With 200 the letters wrap, 'a' becoming 97 + 200 - 255 = 42; with 7 they do
                    // not.
                    const int shift = afterReturn ? 200 : 7;
                    // The text in two calls, cut at units around the vector widths.
                    for (const std::size_t cut : {0, 1, 31, 32, 33, 64, 65, 250}) {
                        // The cut is counted in units and then turned into bytes, so a 16-bit unit
                        // is never split between the two calls.
                        const std::size_t at = std::min(cut, text.size()) * unit;
                        // Twice the input covers a return before each unit, and the slack is the
                        // room a kernel may write into beyond its result. The filler makes stray
                        // writes further on visible.
                        std::string out(2 * in.size() + encryptor::shift::kSlack, '\xA5');
                        auto* o = reinterpret_cast<std::uint8_t*>(out.data());
                        const auto* i = reinterpret_cast<const std::uint8_t*>(in.data());
                        // Carries the state from the first call to the second. At cut 0 the first
                        // call sees no units and must leave it as it is, or a line feed at the
                        // start of the text would be treated wrongly.
                        bool after = afterReturn;
                        const auto depth = static_cast<std::uint8_t>(shift);
                        std::size_t written = kernels.encodeLines(i, at, o, depth, layout, after);
                        // Starts right after the bytes reported by the first call, overwriting
                        // whatever that call left in its slack.
                        written += kernels.encodeLines(i + at, in.size() - at, o + written, depth,
                                                       layout, after);
                        // Nothing written further than the slack past the result.
                        const std::size_t reach = written + encryptor::shift::kSlack;
                        // Has to run before the resize, which drops the part of the buffer being
                        // checked.
                        ASSERT_EQ(out.find_first_not_of('\xA5', std::min(reach, out.size())),
                                  std::string::npos)
                            << "cut at " << cut;
                        out.resize(written);
                        ASSERT_EQ(out, ExpectedLines(text, layout, afterReturn, shift))
                            << "units of " << unit << ", cut at " << cut;
                        EXPECT_EQ(after, text.back() == 0x0D);
                    }
                }
            }
        }
    });
}

TEST(ShiftCoder, EveryKernelFindsALineFeedWithoutItsCarriageReturn) {
    // Line ends in pairs, and one pair at a time broken at every place around the vector widths;
    // then empty lines, and a text that starts with a line feed after a piece that ended with a
    // carriage return.
    const std::size_t size = 131;
    std::string pairs;
    // Builds groups of "ab\r\n\r\n". Cutting the 132 bytes to 131 leaves a carriage return at the
    // end, which is no lone line feed, so the unbroken text expects false.
    while (pairs.size() < size) {
        pairs += pairs.size() % 6 == 0 ? "ab" : "\r\n";
    }
    pairs.resize(size);
    struct Case {
        std::string text;
        bool afterReturn;
        bool lone;
    };
    // afterReturn pairs off only the first character: of a hundred line feeds after a return the
    // second is already lone, while a single one is not.
    std::vector<Case> cases{{pairs, false, false},
                            {"", false, false},
                            {std::string(100, '\n'), true, true},
                            {"\n", true, false},
                            {"\n", false, true},
                            {"\n" + pairs, true, false},
                            {"\n" + pairs, false, true},
                            {"\r" + std::string(70, 'x'), false, false}};
    // Line feeds sit at offsets 3 and 5 of each group of six, so at - 1 is never negative and
    // always holds the return that is replaced. Each text then has exactly one lone line feed.
    for (std::size_t at = 0; at < size; ++at) {
        if (pairs[at] == '\n') {
            std::string broken = pairs;
            broken[at - 1] = 'x';
            cases.push_back({broken, false, true});
        }
    }
    ForEachKernel([&](const encryptor::shift::Kernels& kernels) {
        for (const Case& c : cases) {
            EXPECT_EQ(kernels.anyLoneLineFeed(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                              c.text.size(), c.afterReturn),
                      c.lone)
                << "line feed lone at " << c.text.find("x\n") << " of " << c.text.size();
        }
    });
}

}  // namespace

namespace {

// Every code below 0x20 alone in a long text of letters, at every place a vector loop can put it,
// as a byte and as a 16-bit unit of either order.
TEST(ShiftCoder, EveryKernelFindsTheControlCodesNoTextHolds) {
    using encryptor::shift::Units;
    const std::string allowed("\t\n\v\f\r\x0E\x0F\x1A\x1B", 9);
    ForEachKernel([&](const encryptor::shift::Kernels& kernels) {
        const auto any = [&](const std::string& text, Units units) {
            return kernels.anyNonTextUnit(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size(), units);
        };
        for (int code = 0; code < 0x100; ++code) {
            // Code 0 is not in the allowed list and so counts as non-text; codes from 0x20 up
            // never do, whatever the list holds.
            const bool nonText =
                code < 0x20 && allowed.find(static_cast<char>(code)) == std::string::npos;
            // The first byte, both sides of 32-byte boundaries, and the last byte, which lies in
            // the four left over after 96. In the 16-bit texts the same numbers count units, so
            // the byte offsets double.
            for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{64},
                                         std::size_t{95}, std::size_t{99}}) {
                std::string bytes(100, 'a');
                bytes[at] = static_cast<char>(code);
                EXPECT_EQ(any(bytes, Units::Bytes), nonText) << "byte " << code << " at " << at;
                // The zero filling supplies the high byte of each unit; the loop sets only the low
                // one, which comes first in little-endian order and second in big-endian order.
                std::string little(200, '\0');
                std::string big(200, '\0');
                for (std::size_t unit = 0; unit < 100; ++unit) {
                    little[2 * unit] = big[2 * unit + 1] =
                        unit == at ? static_cast<char>(code) : 'a';
                }
                EXPECT_EQ(any(little, Units::Utf16LittleEndian), nonText) << "unit " << code;
                EXPECT_EQ(any(big, Units::Utf16BigEndian), nonText) << "unit " << code;
                // A unit whose other byte is not 0 is another character.
                little[2 * at + 1] = big[2 * at] = '\x4E';
                // Code 1 is now the unit 0x4E01, so a search that looked at single bytes would
                // report it wrongly.
                EXPECT_FALSE(any(little, Units::Utf16LittleEndian)) << "unit " << code << " 4E";
                EXPECT_FALSE(any(big, Units::Utf16BigEndian)) << "unit " << code << " 4E";
            }
        }
        EXPECT_FALSE(any("", Units::Bytes));
    });
}

}  // namespace
