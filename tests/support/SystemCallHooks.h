// Functions of a test's own under the file layer: each call of its system-call table is shown to
// an interposer first, which may make it fail, or note what it is about to do.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <type_traits>

#include "files/SystemCalls.h"

namespace encryptor::hooks {

using posix_file::Calls;
using posix_file::SystemCalls;
using posix_file::SystemsOwnCalls;

// What every replaced call does first: answers -1 with errno set where the call is to fail.
struct Interposer {
    virtual ~Interposer() = default;
    // `call` is the table's entry by name, `fd` the descriptor it works on or -1.
    virtual bool Fails(const char* call, int fd) = 0;
    // A write that did not fail put these bytes at the file's offset before the call.
    virtual void Wrote(int /*fd*/, off_t /*at*/, const void* /*data*/, ssize_t /*written*/) {}
};
inline Interposer* interposer = nullptr;

template <typename>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*SystemCalls::*)(A...)> {
    template <auto Member, const char* Name>
    static R Call(A... args) {
        int fd = -1;
        if constexpr (sizeof...(A) > 0) {
            using First = std::tuple_element_t<0, std::tuple<A...>>;
            if constexpr (std::is_same_v<First, int>) {
                fd = std::get<0>(std::tuple<A...>(args...));
            }
        }
        if (interposer && interposer->Fails(Name, fd)) {
            return static_cast<R>(-1);
        }
        if constexpr (std::is_same_v<decltype(Member), decltype(&SystemCalls::write)>) {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            const ssize_t written = (SystemsOwnCalls().*Member)(args...);
            if (interposer && written > 0) {
                interposer->Wrote(fd, at, std::get<1>(std::tuple<A...>(args...)), written);
            }
            return written;
        }
        return (SystemsOwnCalls().*Member)(args...);
    }
};

template <auto Member, const char* Name>
inline void Replace() {
    Calls().*Member = &Signature<decltype(Member)>::template Call<Member, Name>;
}

// The entries that change files or put them on disk, by name.
inline constexpr char kOpen[] = "open", kWrite[] = "write", kCopyFileRange[] = "copy_file_range",
                      kFsync[] = "fsync", kSyncFileRange[] = "sync_file_range",
                      kSyncfs[] = "syncfs", kLink[] = "link", kLinkat[] = "linkat",
                      kRename[] = "rename", kRenameat2[] = "renameat2", kUnlink[] = "unlink",
                      kMkdir[] = "mkdir", kFchmod[] = "fchmod", kFchown[] = "fchown",
                      kFtruncate[] = "ftruncate", kFallocate[] = "fallocate",
                      kAclSetFd[] = "acl_set_fd", kAttrCopyFd[] = "attr_copy_fd",
                      kFlock[] = "flock";

// Puts the interposer under the file layer for as long as it lives.
class Interposed {
  public:
    explicit Interposed(Interposer& with) {
        interposer = &with;
        Replace<&SystemCalls::open, kOpen>();
        Replace<&SystemCalls::write, kWrite>();
        Replace<&SystemCalls::copy_file_range, kCopyFileRange>();
        Replace<&SystemCalls::fsync, kFsync>();
        Replace<&SystemCalls::sync_file_range, kSyncFileRange>();
        Replace<&SystemCalls::syncfs, kSyncfs>();
        Replace<&SystemCalls::link, kLink>();
        Replace<&SystemCalls::linkat, kLinkat>();
        Replace<&SystemCalls::rename, kRename>();
        Replace<&SystemCalls::renameat2, kRenameat2>();
        Replace<&SystemCalls::unlink, kUnlink>();
        Replace<&SystemCalls::mkdir, kMkdir>();
        Replace<&SystemCalls::fchmod, kFchmod>();
        Replace<&SystemCalls::fchown, kFchown>();
        Replace<&SystemCalls::ftruncate, kFtruncate>();
        Replace<&SystemCalls::fallocate, kFallocate>();
        Replace<&SystemCalls::acl_set_fd, kAclSetFd>();
        Replace<&SystemCalls::attr_copy_fd, kAttrCopyFd>();
        Replace<&SystemCalls::flock, kFlock>();
    }
    ~Interposed() {
        Calls() = SystemsOwnCalls();
        interposer = nullptr;
    }
    Interposed(const Interposed&) = delete;
    Interposed& operator=(const Interposed&) = delete;
};

}  // namespace encryptor::hooks
