// Names that files of this process carry for a moment (a hidden temporary next to the file being
// rewritten, in an open folder), removed when a signal ends the process before it could remove
// them itself.
//
// The handler is installed for each signal that ends the process by default (SIGTERM, SIGINT,
// SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, the real-time signals and the rest; not those raised by a
// fault of the process itself) whose action is still the default, the first time a name is
// registered; a program that handles one itself keeps its own handler. SIGXFSZ is ignored, so that
// a write past the file-size limit fails like any other. The
// handler removes every registered name, then ends the process by the same signal. While a name
// is held (its file is being exchanged, and for a moment it may hold another program's file), the
// handler leaves it alone and the ending waits until the name is released.
#pragma once

#include <string>

namespace encryptor {

class TemporaryName {
  public:
    TemporaryName() = default;
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    // Forgets the name without removing it.
    ~TemporaryName() { Forget(); }

    // Registers `name` in the open folder `folder`, held: the file of that name is about to be
    // made. The folder stays open for as long as the name is registered.
    void RegisterHeld(int folder, const std::string& name);
    // A held name may be removed by a signal again.
    void Release();
    // A name that a signal may remove is held; answers false when a signal has removed it.
    bool Hold();
    // The name no longer belongs to this process (published, or removed).
    void Forget();

    // Holds the name for a scope.
    class Held {
      public:
        explicit Held(TemporaryName& name) : name_(name) { name_.Hold(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { name_.Release(); }

      private:
        TemporaryName& name_;
    };

  private:
    int slot_ = -1;  // none where the registry is full or nothing is registered
};

}  // namespace encryptor
