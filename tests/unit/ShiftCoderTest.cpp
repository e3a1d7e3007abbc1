#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "RecordingIndicator.h"
#include "cipher/dsEncrypt.h"

namespace {

std::string Bytes(std::initializer_list<int> codes) {
    std::string text;
    for (int code : codes) {
        text += static_cast<char>(code);
    }
    return text;
}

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
    EXPECT_EQ(coder.Decode(Bytes({3, 10, 11}), depth), Bytes({3 - 10 + 255, 0, 1}));
}

TEST(ShiftCoder, EveryCodeComesBackForEveryShift) {
    std::string all;
    for (int code = 0; code < 256; ++code) {
        all += static_cast<char>(code);
    }
    const dsEncrypt coder;
    for (std::int16_t shift = 1; shift <= 254; ++shift) {
        std::int16_t depth = shift;
        const std::string encoded = coder.Encode(all, depth);
        ASSERT_EQ(encoded.size(), all.size());
        depth = shift;
        ASSERT_EQ(coder.Decode(encoded, depth), all) << "shift " << shift;
    }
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
    for (std::size_t i = 0; i < text.size(); i += 4099) {
        std::int16_t one = 100;
        ASSERT_EQ(encoded[i], coder.Encode(text.substr(i, 1), one)[0]) << "position " << i;
    }
    EXPECT_EQ(encoded.back(), coder.Encode(text.substr(text.size() - 1), depth)[0]);
    EXPECT_EQ(coder.Decode(encoded, depth), text);
}

struct Normalisation {
    std::string data;
    std::int16_t depth;
    std::int16_t afterwards;
};

TEST(ShiftCoder, NormalisesTheShiftOnlyForATextWithCharacters) {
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
    std::int16_t largest = 254;
    EXPECT_EQ(coder.Encode("Hello", above), coder.Encode("Hello", largest));
}

TEST(ShiftCoder, TheDefaultShiftLeftInTheVariableDecodes) {
    const dsEncrypt coder;
    std::int16_t depth = 0;
    const std::string encoded = coder.Encode("plain text\r\n", depth);
    ASSERT_EQ(depth, dsEncrypt::DefaultDepth);
    EXPECT_EQ(coder.Decode(encoded, depth), "plain text\r\n");
}

TEST(ShiftCoder, ReportsProgressEndingAtTheLength) {
    const dsEncrypt coder;
    const std::size_t n = (5 << 20) / 2;  // two and a half progress blocks
    for (const bool encode : {true, false}) {
        RecordingIndicator indicator;
        std::int16_t depth = 7;
        const std::string text(n, 'a');
        encode ? coder.Encode(text, depth) : coder.Decode(text, depth);

        const auto& calls = indicator.calls;
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls.front(), (IndicatorCall{IndicatorCall::Max, static_cast<float>(n)}));
        EXPECT_EQ(calls[1], (IndicatorCall{IndicatorCall::Visible, 1}));
        EXPECT_EQ(calls.back(), (IndicatorCall{IndicatorCall::Visible, 0}));
        float previous = 0;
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
    const std::vector<IndicatorCall> expected{
        {IndicatorCall::Max, 0}, {IndicatorCall::Visible, 1}, {IndicatorCall::Visible, 0}};
    EXPECT_EQ(indicator.calls, expected);
}

TEST(ShiftCoder, ANegativeShiftFailsAndHidesTheIndicator) {
    const dsEncrypt coder;
    for (const bool encode : {true, false}) {
        RecordingIndicator indicator;
        std::int16_t depth = -3;
        EXPECT_THROW(encode ? coder.Encode("abc", depth) : coder.Decode("abc", depth),
                     std::invalid_argument);
        EXPECT_EQ(depth, -3);
        ASSERT_FALSE(indicator.calls.empty());
        EXPECT_EQ(indicator.calls.back(), (IndicatorCall{IndicatorCall::Visible, 0}));
        for (const IndicatorCall& call : indicator.calls) {
            EXPECT_NE(call.kind, IndicatorCall::Value);
        }
    }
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
        RecordingIndicator indicator;
        byCopy = encode ? coder.Encode(text, copyDepth) : coder.Decode(text, copyDepth);
        copyCalls = indicator.calls;
    }
    {
        RecordingIndicator indicator;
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

TEST(ShiftCoder, ATextHandedOverWithANegativeShiftFails) {
    RecordingIndicator indicator;
    const dsEncrypt coder;
    std::int16_t depth = -1;
    EXPECT_THROW(coder.Encode(std::string("abc"), depth), std::invalid_argument);
    EXPECT_EQ(indicator.calls.back(), (IndicatorCall{IndicatorCall::Visible, 0}));
}

}  // namespace
