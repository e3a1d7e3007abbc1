// What a command throws when it will not work on a file at all: before it has made or changed
// anything.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace encryptor {

class Refused : public std::runtime_error {
  public:
    enum class Reason {
        // Encrypt: the file is no text whose bytes would come back through encrypt and decrypt.
        NotText,
        // Decrypt: the file is not one that encrypt wrote.
        NotEncrypted,
    };

    Refused(Reason reason, std::string path)
        : std::runtime_error(reason == Reason::NotText ? "not a text file" : "not encrypted"),
          reason_(reason),
          path_(std::move(path)) {}

    Reason reason() const { return reason_; }
    const std::string& path() const { return path_; }

  private:
    Reason reason_;
    std::string path_;
};

}  // namespace encryptor
