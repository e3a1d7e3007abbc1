// dsEncrypt: the program's coder.
//
// A text is a std::string of bytes; every byte is one character and its character code is the
// byte's value (0..255).
//
// Two independent ciphers live here:
//
//  * The shift coder (`Encode`, `Decode`) moves every character code up or down by `Depth`,
//    wrapping by 255. It is what the window uses to encrypt and decrypt files. It only hides a
//    text from a casual look; it protects nothing from anyone who tries to read it.
//
//  * The keyed table cipher (`KeyString`, `Encrypt`) works over a fixed 97-character alphabet:
//    the printable ASCII characters from space to tilde, then carriage return and line feed.
//    With a text character at alphabet position P and a key character at position K (both from
//    0), the result character is the one at position (K - P) mod 97, so enciphering twice with
//    the same key gives the text back. The window does not use it.
//
// While the shift coder runs it drives the main progress bar (see ProgressIndicator.h): `Max` is
// set to the text's length, the bar is shown, `Value` rises block by block to the length, and the
// bar is hidden again on every way out, a failure included. A long text that comes a piece at a
// time, as the commands read a file, is coded through InPieces, the bar running over the whole of
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/ProgressIndicator.h"
#include "cipher/ShiftKernels.h"

namespace encryptor {

class dsEncrypt {
  public:
    // Builds the alphabet and the table of rotated alphabets.
    dsEncrypt();

    // Sets the key of the table cipher. There is deliberately no way to read it back.
    void KeyString(const std::string& sKeyString);

    // Enciphers `mstext` with the key; enciphering the result again deciphers it.
    //  - A text character outside the alphabet throws std::invalid_argument, whatever the key.
    //  - A key character outside the alphabet adds nothing for its position; the key still
    //    moves on, so the result can be shorter than the text. An empty key gives "".
    //  - A text or key longer than 32767 characters throws std::overflow_error before anything
    //    is enciphered.
    // Keeps its working values in the object: one instance must not run two calls at once.
    std::string Encrypt(const std::string& mstext);

    // The shift used when the caller passes a `Depth` of 0.
    static constexpr std::int16_t DefaultDepth = 128;
    // The largest shift; a larger `Depth` is lowered to it.
    static constexpr std::int16_t MaxDepth = 254;

    // Shifts every character code of `Data` up by `Depth`: a sum above 255 loses 255 (so 256
    // becomes 1 and 255 stays 255), and code 255 becomes 0 so that every code keeps its own image.
    // When `Data` is not empty, `Depth` is normalised in place first: 0 becomes DefaultDepth and
    // values above MaxDepth become MaxDepth; a negative `Depth` throws std::invalid_argument.
    // An empty `Data` gives "" and leaves `Depth` as it was.
    std::string Encode(const std::string& Data, std::int16_t& Depth) const;

    // The inverse of `Encode` for the same `Depth`: a difference below 0 gains 255, and code 0
    // becomes 255. `Depth` is normalised as for `Encode`.
    std::string Decode(const std::string& Data, std::int16_t& Depth) const;

    // The same two for a text the caller gives up: it is coded where it lies and its memory
    // becomes the result's, so a large text is never held twice.
    std::string Encode(std::string&& Data, std::int16_t& Depth) const;
    std::string Decode(std::string&& Data, std::int16_t& Depth) const;

    // A text coded a piece at a time: `Max` is its length and the indicator shown when this
    // begins, `Value` the characters coded so far after each piece, and the indicator hidden when
    // this ends, on every way out.
    class Pieces {
      public:
        Pieces(const Pieces&) = delete;
        Pieces& operator=(const Pieces&) = delete;

        // Encode as the encrypt command codes its text, in one pass: shifts the `n` bytes of whole
        // units at `in` up into `out`, and puts an encoded carriage return before every line feed
        // that lacks one (see shift::Kernels::encodeLines for `units` and
        // `afterCarriageReturn`). Answers the bytes written; `out` has room for 2n + kSlack.
        std::size_t EncodeLines(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                shift::Units units, bool& afterCarriageReturn);
        // Encode of `n` bytes, from `in` to `out`.
        void Encode(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
        // Decode of `n` bytes where they lie.
        void Decode(std::uint8_t* text, std::size_t n);

      private:
        friend class dsEncrypt;
        Pieces(std::uint64_t length, std::int16_t& depth);
        // `n` more characters are coded.
        void Coded(std::size_t n);

        ShownProgress shown_;
        std::uint64_t length_;
        std::uint64_t position_ = 0;
        std::uint8_t amount_ = 0;
    };

    // Begins to code a text of `length` characters a piece at a time. `Depth` is normalised in
    // place as Encode and Decode do, where `length` is not 0.
    Pieces InPieces(std::uint64_t length, std::int16_t& Depth) const;

  private:
    static constexpr int kAlphabetSize = 97;

    std::string Alphabet;
    std::int16_t AlphabetLen = 0;
    // Row 0 stays empty; row r holds the alphabet rotated left by r - 1.
    std::array<std::string, kAlphabetSize + 1> Table;

    std::string key_;

    // Working values of Encrypt, started afresh by every call.
    std::int16_t textLen_ = 0;
    std::int16_t keyLen_ = 0;
    std::int16_t column_ = 0;
    std::string keyChar_;
    std::string result_;
    std::string lastChar_;
};

}  // namespace encryptor
