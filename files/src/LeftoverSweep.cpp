#include "LeftoverSweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

constexpr std::string_view kPrefix = ".text-encryptor-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomBytes = 8;

bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string RandomTemporaryName() {
    unsigned char bytes[kRandomBytes];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        ThrowErrno("getrandom");
    }
    static const char digits[] = "0123456789abcdef";
    std::string name(kPrefix);
    for (unsigned char b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name.append(kSuffix);
}

bool IsTemporaryName(std::string_view name) {
    if (name.size() != kPrefix.size() + 2 * kRandomBytes + kSuffix.size() ||
        !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size(), 2 * kRandomBytes)) {
        if (!IsLowerHex(c)) {
            return false;
        }
    }
    return true;
}

void RemoveLeftovers(int folder, const std::string& path) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return;
    }
    struct CloseFolder {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };
    const std::unique_ptr<DIR, CloseFolder> entries(::fdopendir(listed));
    if (!entries) {
        // Only read from: closing it cannot lose or misreport anything, and the sweep is a
        // courtesy that the command does not depend on.
        ::close(listed);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries.get())) {
        struct stat status {};
        if (!IsTemporaryName(entry->d_name) ||
            ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != user) {
            continue;
        }
        // One that cannot be removed now is left for the next command: the command at hand has
        // nothing to do with it.
        (void)Calls().unlink((path + "/" + entry->d_name).c_str());
    }
}

}  // namespace encryptor::posix_file
