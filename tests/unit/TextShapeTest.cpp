// Which files encrypt and decrypt take, told a piece at a time.
#include "TextShape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "LineAssembler.h"
#include "cipher/dsEncrypt.h"

using namespace encryptor;

namespace {

using namespace std::string_literals;

// Piece sizes that cut every mark, unit and line end somewhere, and the whole file at once.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 5, 4096};

// Hands `text` to `shape` in pieces of `pieceSize`: whether it took them.
template <typename Shape>
bool TakenInPieces(Shape& shape, std::string_view text, std::size_t pieceSize) {
    // Starts true so that an empty text, for which the loop never runs, is left to Finish to
    // judge.
    bool taken = true;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        // Only the last answer is returned, so a refusal of an early piece shows here only if the
        // shape goes on refusing.
        taken = shape.Append(text.substr(at, pieceSize));
    }
    return taken;
}

bool TakenAsText(std::string_view file, std::size_t pieceSize) {
    TextFileShape shape;
    return TakenInPieces(shape, file, pieceSize) && shape.Finish();
}

bool TakenAsEncrypted(std::string_view decoded, std::size_t pieceSize) {
    AssembledTextShape shape;
    // Finish has to settle what the bytes alone cannot: after "one\r\ntwo" a line end could still
    // follow, so only the end of the file makes it a refusal.
    return TakenInPieces(shape, decoded, pieceSize) && shape.Finish();
}

// What encrypt makes of the file's lines, before the shift: its output shifted back.
std::string Assembled(std::string_view file) {
    constexpr std::int16_t kShift = 5;
    const dsEncrypt coder;
    // Coding and decoding each get a variable of their own, both starting at 5, so nothing done to
    // this one reaches Decode.
    std::int16_t shift = kShift;
    dsEncrypt::Pieces coding = coder.InPieces(file.size(), shift);
    LineAssembler lines(coding);
    PieceBuffer text;
    lines.Append(file, text);
    lines.Finish(text);
    std::int16_t depth = kShift;
    return dsEncrypt().Decode(std::string(text.View()), depth);
}

TEST(TextFileShape, TakesTextInABytesEncodingOrInUtf16WithItsMark) {
    // With the NUL added this makes 5001 bytes, so even pieces of 4096 leave the NUL to a second
    // piece, of 905 bytes.
    const std::string longText(5000, 'x');
    // Entries with NUL bytes need the s suffix, since a std::string made from a plain literal ends
    // at the first NUL. Where "a" follows \xFE the literal is split, or the hex escape would take
    // the "a" as another digit.
    const struct {
        const char* what;
        std::string file;
        bool taken;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "line\r\nlast", true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF文本\n", true},
        {"GBK", "\xC4\xE3\xBA\xC3\n", true},
        {"half a UTF-16 mark", "\xFF", true},
        {"UTF-16 LE with its mark",
         "\xFF\xFE"
         "a\0\n\0"s,
         true},
        {"UTF-16 BE with its mark", "\xFE\xFF\0a\0\n"s, true},
        {"UTF-16 LE, odd length", "\xFF\xFE\0"s, true},
        {"UTF-16 LE, NUL characters",
         "\xFF\xFE"
         "a\0\0\0\0\0"s,
         false},
        {"UTF-16 BE, a control code", "\xFE\xFF\0a\0\x01"s, false},
        {"UTF-16 LE, units whose low byte is a control code", "\xFF\xFE\x01\x4E\x1F\x30"s, true},
        {"control codes no text holds", "text\x01\x02"s, false},
        {"a picture without NUL", "\x89PNG\r\n\x1A\n\x01\x01\x01\x0DIHDR"s, false},
        {"ISO-2022-JP", "\x1B$B$3$s\x1B(B\x0E!\x0F\n"s, true},
        {"a DOS text with its end mark", "line\r\n\x1A"s, true},
        {"one control byte", "\x07"s, false},
        {"a PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, false},
        {"NUL first", "\0abc"s, false},
        {"NUL after half a mark", "\xFF\0"s, false},
        {"NUL after a long text", longText + "\0"s, false},
        {"UTF-16 LE without its mark", "a\0\n\0"s, false},
        {"UTF-16 BE without its mark", "\0a\0\n"s, false},
        {"UTF-32 LE with its mark", "\xFF\xFE\0\0a\0\0\0"s, false},
        {"UTF-32 BE with its mark", "\0\0\xFE\xFF\0\0\0a"s, false},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : kPieceSizes) {
            EXPECT_EQ(TakenAsText(c.file, pieceSize), c.taken)
                << c.what << ", pieces of " << pieceSize;
        }
    }
}

TEST(AssembledTextShape, TakesWhatTheLineAssemblerMakes) {
    // After a UTF-16 mark either reading will do. Bytes 0A 4E after FF FE are the one unit 4E0A,
    // not a line end, and the CR and LF units after it end the line. The last entry has no line
    // end at its end when read in units, but its bytes end in CR LF, so it is taken too.
    const struct {
        const char* what;
        std::string decoded;
        bool taken;
    } cases[] = {
        {"empty", "", true},
        {"one empty line", "\r\n", true},
        {"lines", "one\r\ntwo\r\n", true},
        {"a lone CR inside a line", "a\rb\r\n", true},
        {"a lone CR before a line end", "a\r\r\n", true},
        {"a lone LF", "one\ntwo\r\n", false},
        {"LF first", "\n", false},
        {"no line end at the end", "one\r\ntwo", false},
        {"a CR at the end", "one\r", false},
        {"one byte", "x", false},
        {"a UTF-16 mark alone", "\xFF\xFE", true},
        {"UTF-16 LE lines",
         "\xFF\xFE"
         "a\0\r\0\n\0"s,
         true},
        {"UTF-16 BE lines", "\xFE\xFF\0a\0\r\0\n"s, true},
        {"UTF-16 LE, odd last byte",
         "\xFF\xFE"
         "a\0\r\0\n\0\x7A"s,
         true},
        {"UTF-16 LE, a mark and an odd byte", "\xFF\xFE\x7A", true},
        {"UTF-16 LE, byte 0A inside a unit", "\xFF\xFE\x0A\x4E\r\0\n\0"s, true},
        {"UTF-16 LE, a lone LF unit",
         "\xFF\xFE"
         "a\0\n\0"s,
         false},
        {"UTF-16 BE, no line end at the end", "\xFE\xFF\0a"s, false},
        {"UTF-16 LE, CR LF bytes across units",
         "\xFF\xFE"
         "a\r\n\0"s,
         false},
        // Encrypt once read every file as bytes, a UTF-16 one too.
        {"UTF-16 LE with line ends in bytes",
         "\xFF\xFE"
         "a\0\r\n\0\r\n"s,
         true},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : kPieceSizes) {
            EXPECT_EQ(TakenAsEncrypted(c.decoded, pieceSize), c.taken)
                << c.what << ", pieces of " << pieceSize;
        }
    }
}

// Every file of up to six bytes from those that matter: what the line assembler makes of it is
// taken, and of a file without a UTF-16 mark exactly that.
TEST(AssembledTextShape, TakesExactlyWhatTheLineAssemblerLeavesAsItIs) {
    // Six byte values in files of zero to six bytes make 55987 files.
    const std::string bytes = "a\r\n\0\xFF\xFE"s;
    std::string file;
    // The lambda is passed to itself because it has no name to call. A failed ASSERT leaves only
    // the current call: the caller still pops its byte and goes on, while longer files beginning
    // with the failed one are skipped.
    const auto visit = [&](const auto& self) -> void {
        const std::string text = Assembled(file);
        const bool marked = file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF");
        // The last size takes the file in one piece and is never zero, which would keep the loop
        // in TakenInPieces from advancing.
        for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{3}, file.size() + 1}) {
            ASSERT_TRUE(TakenAsEncrypted(text, pieceSize))
                << testing::PrintToString(file) << ", pieces of " << pieceSize;
            // With a mark, line ends in bytes are taken as well as those in units, so being taken
            // does not show that the assembler would leave the file as it is.
            if (!marked) {
                ASSERT_EQ(TakenAsEncrypted(file, pieceSize), text == file)
                    << testing::PrintToString(file) << ", pieces of " << pieceSize;
            }
        }
        if (file.size() < 6) {
            for (const char byte : bytes) {
                file.push_back(byte);
                self(self);
                file.pop_back();
            }
        }
    };
    visit(visit);
}

}  // namespace
