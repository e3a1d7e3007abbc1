// Runs the rest of a scope as an unprivileged user (nobody), so that permissions apply even when
// the tests run as root. Without root it changes nothing: the tests already run unprivileged.
#pragma once

#include <unistd.h>

#include <cstdlib>

class UnprivilegedUser {
  public:
    UnprivilegedUser() {
        if (::geteuid() == 0) {
            active_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        }
    }
    ~UnprivilegedUser() {
        if (active_) {
            // A test that cannot become root again would run the rest as nobody: stop there.
            if (::seteuid(0) != 0 || ::setegid(0) != 0) {
                std::abort();
            }
        }
    }
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

  private:
    bool active_ = false;
};
