// Every system call of the file layer, one row each, with its name.
//
// The file layer makes every call that reaches the file system through Calls(), so that a test
// can put its own functions in their place: to fail the n-th of any of them, or to record what a
// sudden power cut would keep. Only the file layer and its tests include this header. Two kinds of
// code call the system directly, as they must: a signal handler (TemporaryNames.cpp), and a
// child process between its fork and its end (PosixFile.cpp).
#pragma once

#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>

// X(name, result, parameter types...) for each row.
#define ENCRYPTOR_SYSTEM_CALLS(X)                                           \
    X(openat, int, int, const char*, int, mode_t)                           \
    X(pread, ssize_t, int, void*, size_t, off_t)                            \
    X(pwrite, ssize_t, int, const void*, size_t, off_t)                     \
    X(copy_file_range, ssize_t, int, off_t*, int, off_t*, size_t, unsigned) \
    X(fsync, int, int)                                                      \
    X(sync_file_range, int, int, off_t, off_t, unsigned)                    \
    X(syncfs, int, int)                                                     \
    X(fstat, int, int, struct stat*)                                        \
    X(fstatat, int, int, const char*, struct stat*, int)                    \
    X(fstatfs, int, int, struct statfs*)                                    \
    X(fstatvfs, int, int, struct statvfs*)                                  \
    X(faccessat, int, int, const char*, int, int)                           \
    X(linkat, int, int, const char*, int, const char*, int)                 \
    X(renameat2, int, int, const char*, int, const char*, unsigned)         \
    X(unlinkat, int, int, const char*, int)                                 \
    X(mkdirat, int, int, const char*, mode_t)                               \
    X(fchmod, int, int, mode_t)                                             \
    X(fchown, int, int, uid_t, gid_t)                                       \
    X(ftruncate, int, int, off_t)                                           \
    X(fallocate, int, int, int, off_t, off_t)                               \
    X(fcntl, int, int, int, int)                                            \
    X(getflags, int, int, int*)                                             \
    X(flock, int, int, int)                                                 \
    X(close, int, int)                                                      \
    X(realpath, char*, const char*, char*)                                  \
    X(fgetxattr, ssize_t, int, const char*, void*, size_t)                  \
    X(getdents64, ssize_t, int, void*, size_t)                              \
    X(posix_fadvise, int, int, off_t, off_t, int)                           \
    X(getrandom, ssize_t, void*, size_t, unsigned)                          \
    X(pipe2, int, int*, int)                                                \
    X(fork, pid_t)                                                          \
    X(waitpid, pid_t, pid_t, int*, int)                                     \
    X(acl_get_fd, acl_t, int)                                               \
    X(acl_get_file, acl_t, const char*, acl_type_t)                         \
    X(acl_set_fd, int, int, acl_t)                                          \
    X(attr_copy_fd, int, const char*, int, const char*, int,                \
      int (*)(const char*, struct error_context*), struct error_context*)

namespace encryptor::posix_file {

// The calls as the C library has them, but for these: `openat` always takes a mode, `fcntl` an
// int argument, and `getflags` is ioctl's FS_IOC_GETFLAGS. `posix_fadvise` answers its error
// rather than setting errno; `realpath`, `acl_get_fd` and `acl_get_file` answer null on failure.
struct SystemCalls {
#define ENCRYPTOR_SYSTEM_CALL_ROW(name, result, ...) result (*name)(__VA_ARGS__);
    ENCRYPTOR_SYSTEM_CALLS(ENCRYPTOR_SYSTEM_CALL_ROW)
#undef ENCRYPTOR_SYSTEM_CALL_ROW
};

// The table in use: the system's own calls unless a test has replaced some.
SystemCalls& Calls();

// The system's own calls, for a test to restore or to pass calls on to.
const SystemCalls& SystemsOwnCalls();

}  // namespace encryptor::posix_file
