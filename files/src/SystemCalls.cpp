#include "files/SystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace encryptor::posix_file {

namespace {

const SystemCalls kSystemsOwn{
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    [](int from, off_t* fromOffset, int to, off_t* toOffset, size_t size, unsigned flags) {
        return ::copy_file_range(from, fromOffset, to, toOffset, size, flags);
    },
    ::fsync,
    [](int fd, off_t offset, off_t size, unsigned flags) {
        return ::sync_file_range(fd, offset, size, flags);
    },
    ::syncfs,
    ::link,
    ::linkat,
    ::rename,
    [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
        return ::renameat2(fromFolder, from, toFolder, to, flags);
    },
    ::unlink,
    ::mkdir,
    ::fchmod,
    ::fchown,
    ::ftruncate,
    [](int fd, int mode, off_t offset, off_t size) { return ::fallocate(fd, mode, offset, size); },
    ::acl_set_fd,
    ::attr_copy_fd,
    ::flock,
    ::close,
};

SystemCalls inUse = kSystemsOwn;

}  // namespace

SystemCalls& Calls() {
    return inUse;
}

const SystemCalls& SystemsOwnCalls() {
    return kSystemsOwn;
}

}  // namespace encryptor::posix_file
