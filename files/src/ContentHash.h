// A hash of a file's bytes however they are cut into pieces, for telling whether a name still
// holds the text that was read where the file system cannot tell it by inode numbers and times.
// It finds accidental changes, not a forgery.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace encryptor::posix_file {

class ContentHash {
  public:
    void Add(std::string_view bytes) {
        size_ += bytes.size();
        // Whole words; the bytes of a word a piece cut in two wait for the rest.
        while (!bytes.empty()) {
            const std::size_t take = std::min(bytes.size(), sizeof(std::uint64_t) - pending_);
            std::memcpy(reinterpret_cast<char*>(&word_) + pending_, bytes.data(), take);
            pending_ += take;
            bytes.remove_prefix(take);
            if (pending_ == sizeof(std::uint64_t)) {
                Mix(word_);
                word_ = 0;
                pending_ = 0;
            }
        }
    }

    bool operator==(const ContentHash& other) const {
        return Value() == other.Value() && size_ == other.size_;
    }

  private:
    void Mix(std::uint64_t word) {
        word *= 0x9E3779B97F4A7C15u;
        state_ = ((state_ ^ word) << 27 | (state_ ^ word) >> 37) * 0xC2B2AE3D27D4EB4Fu;
    }
    std::uint64_t Value() const {
        ContentHash last = *this;
        last.Mix(word_ ^ pending_);
        return last.state_;
    }

    std::uint64_t state_ = 0x165667B19E3779F9u;
    std::uint64_t size_ = 0;
    std::uint64_t word_ = 0;
    std::size_t pending_ = 0;
};

}  // namespace encryptor::posix_file
