#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cipher/dsEncrypt.h"

using namespace encryptor;

namespace {

// The cipher's alphabet, in its documented order.
std::string Alphabet() {
    std::string alphabet;
    for (char c = ' '; c <= '~'; ++c) {
        alphabet += c;
    }
    return alphabet + "\r\n";
}

std::string Enciphered(const std::string& text, const std::string& key) {
    dsEncrypt coder;
    coder.KeyString(key);
    return coder.Encrypt(text);
}

TEST(TableCipher, EveryPairGivesTheCharacterAtKeyMinusText) {
    const std::string alphabet = Alphabet();
    ASSERT_EQ(alphabet.size(), 97u);
    dsEncrypt coder;
    for (int k = 0; k < 97; ++k) {
        coder.KeyString(std::string(1, alphabet[k]));
        const std::string result = coder.Encrypt(alphabet);
        ASSERT_EQ(result.size(), 97u);
        for (int p = 0; p < 97; ++p) {
            ASSERT_EQ(result[p], alphabet[((k - p) % 97 + 97) % 97])
                << "key " << k << " text " << p;
        }
    }
}

TEST(TableCipher, EncipheringTwiceGivesTheTextBack) {
    const std::string text = "Meet me at 10:30, \"sharp\"!\r\nOr {never} ~ at all.";
    for (const std::string key :
         {"K", "secret", "a much longer key than the text is, by far!!", " "}) {
        const std::string once = Enciphered(text, key);
        EXPECT_NE(once, text) << key;
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(Enciphered(once, key), text) << key;
    }
}

TEST(TableCipher, KeysRepeatOrAreCutToTheText) {
    const std::string text = "abcdefg";
    // A shorter key repeats from its first character; a longer one is used only as far as needed.
    EXPECT_EQ(Enciphered(text, "xyz"), Enciphered(text, "xyzxyzx"));
    EXPECT_EQ(Enciphered(text, "xyzxyzxQQQQ"), Enciphered(text, "xyzxyzx"));
    // With a one-character key every position uses that character.
    const std::string one = Enciphered(text, "m");
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(one[i], Enciphered(std::string(1, text[i]), "m")[0]);
    }
}

TEST(TableCipher, CaseMattersInTextAndKey) {
    EXPECT_NE(Enciphered("a", "k"), Enciphered("A", "k"));
    EXPECT_NE(Enciphered("a", "k"), Enciphered("a", "K"));
}

TEST(TableCipher, LineEndsAreEncipheredLikeOtherCharacters) {
    const std::string text = "line\r\nnext\n";
    const std::string once = Enciphered(text, "key");
    EXPECT_EQ(once.size(), text.size());
    EXPECT_EQ(Enciphered(once, "key"), text);
    // The line feed itself, with a key of a line feed: (K - P) mod 97 = 0, the first character.
    EXPECT_EQ(Enciphered("\n", "\n"), " ");
}

TEST(TableCipher, ATextCharacterOutsideTheAlphabetFailsWhateverTheKey) {
    for (const std::string key : {"", "k", "\t"}) {
        EXPECT_THROW(Enciphered("ab\tc", key), std::invalid_argument) << "key '" << key << "'";
        EXPECT_THROW(Enciphered("\xE4", key), std::invalid_argument);
    }
}

TEST(TableCipher, KeyCharactersOutsideTheAlphabetAddNothing) {
    // The key moves on for the skipped position: positions 1 and 3 use 'k' and 'j'.
    EXPECT_EQ(Enciphered("abc", "k\tj"), Enciphered("a", "k") + Enciphered("c", "j"));
    EXPECT_EQ(Enciphered("abc", ""), "");
}

TEST(TableCipher, LengthsUpTo32767AreAccepted) {
    const std::string longest(32767, 'q');
    EXPECT_EQ(Enciphered(longest, "key").size(), longest.size());

    dsEncrypt coder;
    coder.KeyString("key");
    EXPECT_THROW(coder.Encrypt(longest + "q"), std::overflow_error);
    // Checked before anything is enciphered: the tab in front would fail otherwise.
    EXPECT_THROW(coder.Encrypt("\t" + longest), std::overflow_error);
    coder.KeyString(std::string(32768, 'k'));
    EXPECT_THROW(coder.Encrypt("short"), std::overflow_error);
    coder.KeyString(std::string(32767, 'k'));
    EXPECT_EQ(coder.Encrypt("short").size(), 5u);
}

}  // namespace
