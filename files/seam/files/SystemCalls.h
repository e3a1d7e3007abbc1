// Every system call through which the file layer changes, syncs or opens files, in one table.
//
// The file layer makes these calls only through Calls(), so that a test can put its own functions
// in their place: to fail the n-th sync, or to record what a sudden power cut would keep. Only the
// file layer and its tests include this header.
#pragma once

#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/types.h>

namespace encryptor::posix_file {

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    ssize_t (*copy_file_range)(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                               unsigned flags);
    int (*fsync)(int fd);
    int (*sync_file_range)(int fd, off_t offset, off_t size, unsigned flags);
    int (*syncfs)(int fd);
    int (*link)(const char* from, const char* to);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t user, gid_t group);
    int (*ftruncate)(int fd, off_t size);
    int (*fallocate)(int fd, int mode, off_t offset, off_t size);
    int (*acl_set_fd)(int fd, acl_t acl);
    int (*attr_copy_fd)(const char* fromPath, int from, const char* toPath, int to,
                        int (*check)(const char*, struct error_context*),
                        struct error_context* context);
    int (*flock)(int fd, int operation);
    int (*close)(int fd);
};

// The table in use: the system's own calls unless a test has replaced some.
SystemCalls& Calls();

// The system's own calls, for a test to restore or to pass calls on to.
const SystemCalls& SystemsOwnCalls();

}  // namespace encryptor::posix_file
