// Functions of a test's own under the file layer: each call of its system-call table is shown to
// an interposer first, which may make it fail, or note what it is about to do. Every row of the
// table is replaced, by its name, from the table's own list.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>
#include <tuple>
#include <type_traits>

#include "files/SystemCalls.h"

namespace encryptor::hooks {

using posix_file::Calls;
using posix_file::SystemCalls;
using posix_file::SystemsOwnCalls;

// What every replaced call does first: answers true with errno set where the call is to fail.
struct Interposer {
    virtual ~Interposer() = default;
    // `call` is the table's row by name, `fd` the descriptor it works on (for the calls that take
    // one first, the folder of the *at calls among them) or -1.
    virtual bool Fails(const char* call, int fd) = 0;
    // A write that did not fail put these bytes at `at` of the file.
    virtual void Wrote(int /*fd*/, off_t /*at*/, const void* /*data*/, ssize_t /*written*/) {}
    // A call that did not fail has returned: `fd` as for Fails.
    virtual void Done(const char* /*call*/, int /*fd*/) {}
};
// The interposer, and the thread whose calls it is shown: the command's. A call from another
// thread (the file layer's background close of a former file) goes straight to the system.
inline std::atomic<Interposer*> interposer = nullptr;
inline std::thread::id interposedThread;

inline Interposer* InterposerHere() {
    return std::this_thread::get_id() == interposedThread ? interposer.load() : nullptr;
}

// A row's name as a template argument.
template <std::size_t N>
struct CallName {
    char text[N];
    constexpr CallName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <typename>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*SystemCalls::*)(A...)> {
    template <auto Member, CallName Name>
    static R Call(A... args) {
        Interposer* const interposer = InterposerHere();
        int fd = -1;
        if constexpr (sizeof...(A) > 0) {
            using First = std::tuple_element_t<0, std::tuple<A...>>;
            if constexpr (std::is_same_v<First, int>) {
                fd = std::get<0>(std::tuple<A...>(args...));
            }
        }
        if (interposer && interposer->Fails(Name.text, fd)) {
            // A close that fails has closed the descriptor all the same.
            if constexpr (std::is_same_v<decltype(Member), decltype(&SystemCalls::close)>) {
                const int error = errno;
                (SystemsOwnCalls().*Member)(args...);
                errno = error;
            }
            if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else if constexpr (std::is_same_v<decltype(Member),
                                                decltype(&SystemCalls::posix_fadvise)>) {
                return errno;  // answers its error
            } else {
                return static_cast<R>(-1);
            }
        }
        const R result = (SystemsOwnCalls().*Member)(args...);
        // The caller reads errno of a failed call; what the interposer does after one that went
        // through must not change it.
        const int error = errno;
        bool succeeded = false;
        if constexpr (std::is_pointer_v<R>) {
            succeeded = result != nullptr;
        } else {
            succeeded = result >= 0;
        }
        if (interposer && succeeded) {
            if constexpr (std::is_same_v<decltype(Member), decltype(&SystemCalls::pwrite)>) {
                const auto arguments = std::tuple<A...>(args...);
                interposer->Wrote(fd, std::get<3>(arguments), std::get<1>(arguments), result);
            }
            interposer->Done(Name.text, fd);
        }
        errno = error;
        return result;
    }
};

// Puts the interposer under the file layer for as long as it lives.
class Interposed {
  public:
    explicit Interposed(Interposer& with) {
        interposedThread = std::this_thread::get_id();
        interposer = &with;
#define ENCRYPTOR_HOOK_ROW(name, result, ...)                                                  \
    Calls().name = &Signature<decltype(&SystemCalls::name)>::template Call<&SystemCalls::name, \
                                                                           CallName(#name)>;
        ENCRYPTOR_SYSTEM_CALLS(ENCRYPTOR_HOOK_ROW)
#undef ENCRYPTOR_HOOK_ROW
    }
    ~Interposed() {
        Calls() = SystemsOwnCalls();
        interposer = nullptr;
    }
    Interposed(const Interposed&) = delete;
    Interposed& operator=(const Interposed&) = delete;
};

}  // namespace encryptor::hooks
