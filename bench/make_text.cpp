// make-text BYTES FILE
//
// Writes BYTES bytes of ordinary text lines to FILE (replacing it), the same text as the coder
// benchmark codes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "TextLines.h"

int main(int argc, char* argv[]) {
    char* end = nullptr;
    const unsigned long long size = argc == 3 ? std::strtoull(argv[1], &end, 10) : 0;
    if (argc != 3 || end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "usage: make-text BYTES FILE\n");
        return 2;
    }
    const std::string text = TextLines(size);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make-text: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
