#include "LeftoverSweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "Folder.h"
#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

constexpr std::size_t kRandomBytes = 8;

std::string Stem(HiddenRole role) {
    const char* roles[] = {"new", "copy", "probe", "swap"};
    return ".text-encryptor-" + std::to_string(::geteuid()) + "-" + roles[static_cast<int>(role)];
}

std::string Suffix(HiddenRole role) {
    return role == HiddenRole::Swap ? "" : ".tmp";
}

// Removes `name` from `folder` where it is a file of this user's that `leftover` says may go.
template <typename MayGo>
void RemoveIf(const Folder& folder, const std::string& name, MayGo mayGo) {
    std::optional<struct stat> status;
    try {
        status = StatAt(folder.fd(), name, AT_SYMLINK_NOFOLLOW);
    } catch (const std::system_error&) {
        return;
    }
    if (status && S_ISREG(status->st_mode) && status->st_uid == ::geteuid() && mayGo(*status)) {
        // The command at hand has nothing to do with it: one that stays goes next time.
        (void)Calls().unlinkat(folder.fd(), name.c_str(), 0);
    }
}

}  // namespace

std::string HiddenName(HiddenRole role, bool second) {
    return Stem(role) + (second ? "-2" : "") + Suffix(role);
}

std::string RandomHiddenName(HiddenRole role) {
    unsigned char bytes[kRandomBytes];
    if (Calls().getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        ThrowErrno("getrandom");
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = Stem(role) + "-";
    for (const unsigned char b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name + Suffix(role);
}

void RemoveLeftovers(const Folder& folder) {
    const auto always = [](const struct stat&) { return true; };
    RemoveIf(folder, HiddenName(HiddenRole::New), always);
    RemoveIf(folder, HiddenName(HiddenRole::Copy), always);
    RemoveIf(folder, HiddenName(HiddenRole::Probe), always);
    RemoveIf(folder, HiddenName(HiddenRole::Probe, true), always);
    // The displaced file of a swap is removed only where another name keeps it (the backup).
    RemoveIf(folder, HiddenName(HiddenRole::Swap),
             [](const struct stat& status) { return status.st_nlink > 1; });
}

}  // namespace encryptor::posix_file
