// The table of the line-ending pass that spreads bytes by shuffles: where each of the 16 bytes
// that 8 bytes of text become comes from, for every pattern of line feeds among the 8 that lack
// their carriage return. A byte comes from its own place (0 to 7), or from 8, where the encoded
// carriage return is; the bytes past the pattern's size are never kept.
#pragma once

#include <cstdint>

namespace encryptor::shift {

struct LineSpread {
    std::uint8_t from[256][16];
    std::uint8_t size[256];
};

constexpr LineSpread MakeLineSpread() {
    LineSpread spread{};
    for (unsigned lone = 0; lone < 256; ++lone) {
        unsigned made = 0;
        for (unsigned at = 0; at < 8; ++at) {
            if ((lone >> at) & 1) {
                spread.from[lone][made++] = 8;
            }
            spread.from[lone][made++] = static_cast<std::uint8_t>(at);
        }
        spread.size[lone] = static_cast<std::uint8_t>(made);
    }
    return spread;
}

alignas(64) inline constexpr LineSpread kLineSpread = MakeLineSpread();

}  // namespace encryptor::shift
