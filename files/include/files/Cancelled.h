// What a command throws when the user has asked it to stop before its new text is in place.
#pragma once

#include <stdexcept>

namespace encryptor {

// Thrown instead of finishing a step once a stop has been requested (std::stop_token): the file
// is as it was, and nothing the command made is left.
class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace encryptor
