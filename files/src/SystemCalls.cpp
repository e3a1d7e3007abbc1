/*
 * Builds a table of pointers to system functions and hands it out in two forms. Calls gives a
 * changeable table that other code calls through, and SystemsOwnCalls gives the constant original,
 * from which an entry can be put back.
 */
#include "files/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace encryptor::posix_file {

namespace {

// The system's own call of each row's name; a few take the row's fixed form here.
namespace own {

using ::acl_get_fd;
using ::acl_get_file;
using ::acl_set_fd;
using ::attr_copy_fd;
using ::close;
using ::copy_file_range;
using ::faccessat;
using ::fallocate;
using ::fchmod;
using ::fchown;
using ::fgetxattr;
using ::flock;
using ::fork;
using ::fstat;
using ::fstatat;
using ::fstatfs;
using ::fstatvfs;
using ::fsync;
using ::ftruncate;
using ::getdents64;
using ::getrandom;
using ::linkat;
using ::mkdirat;
using ::pipe2;
using ::posix_fadvise;
using ::pread;
using ::pwrite;
using ::realpath;
using ::renameat2;
using ::sync_file_range;
using ::syncfs;
using ::unlinkat;
using ::waitpid;

// The C function is variadic; this form with a fixed parameter list gives the table a plain
// function to point at.
int openat(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

int fcntl(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}

int getflags(int fd, int* flags) {
    return ::ioctl(fd, FS_IOC_GETFLAGS, flags);
}

}  // namespace own

// Each row expands to the address of the same name in own, so a new row needs a matching entry
// there.
const SystemCalls kSystemsOwn{
#define ENCRYPTOR_SYSTEM_CALL_OWN(name, result, ...) &own::name,
    ENCRYPTOR_SYSTEM_CALLS(ENCRYPTOR_SYSTEM_CALL_OWN)
#undef ENCRYPTOR_SYSTEM_CALL_OWN
};

// A copy, so replacing an entry here leaves kSystemsOwn as it was.
SystemCalls inUse = kSystemsOwn;

}  // namespace

SystemCalls& Calls() {
    return inUse;
}

const SystemCalls& SystemsOwnCalls() {
    return kSystemsOwn;
}

}  // namespace encryptor::posix_file
