#include "Metadata.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>

#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

bool HasNoAccessLists(int error) {
    return error == ENOTSUP || error == ENOSYS;
}

// Collects the first failure libattr reports, with the system's reason.
struct AttributeErrors {
    error_context context{&Report, nullptr, nullptr};
    int first = 0;

    static void Report(error_context* context, const char* /*format*/, ...) {
        auto* self = reinterpret_cast<AttributeErrors*>(context);
        if (self->first == 0) {
            self->first = errno != 0 ? errno : EIO;
        }
    }
};
static_assert(offsetof(AttributeErrors, context) == 0);

// The attributes carried over: those the system's attribute configuration copies, but never file
// capabilities, and not the access list, which is carried on its own.
int IsCarried(const char* name, error_context* context) {
    return std::strcmp(name, "security.capability") != 0 &&
           attr_copy_check_permissions(name, context);
}

void CarryAttributes(int from, int to) {
    AttributeErrors errors;
    if (Calls().attr_copy_fd("", from, "", to, IsCarried, &errors.context) != 0) {
        errno = errors.first != 0 ? errors.first : EIO;
        ThrowErrno("setxattr");
    }
}

using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)>;

void CarryAccessList(int from, const struct stat& like, int to) {
    Acl acl(Calls().acl_get_fd(from), &acl_free);
    if (!acl) {
        if (!HasNoAccessLists(errno)) {
            ThrowErrno("acl_get_fd");
        }
        // The permission bits are the whole access list; a list the new file got from its folder
        // must not stay.
        acl.reset(acl_from_mode(like.st_mode));
        if (!acl) {
            ThrowErrno("acl_from_mode");
        }
    }
    if (Calls().acl_set_fd(to, acl.get()) != 0) {
        const int error = errno;
        if (!HasNoAccessLists(error) || acl_equiv_mode(acl.get(), nullptr) != 0) {
            errno = error;
            ThrowErrno("acl_set_fd");
        }
    }
}

}  // namespace

void CarryMetadata(int from, const struct stat& like, int to, Ownership ownership) {
    struct stat own = StatOf(to);
    if (own.st_uid != like.st_uid || own.st_gid != like.st_gid) {
        // Only a privileged user may hand a file to someone else; others may still give it a
        // group of their own. What took is what the fstat below finds.
        if (Calls().fchown(to, like.st_uid, like.st_gid) != 0) {
            (void)Calls().fchown(to, static_cast<uid_t>(-1), like.st_gid);
        }
        own = StatOf(to);
    }
    const bool ownerKept = own.st_uid == like.st_uid;
    const bool groupKept = own.st_gid == like.st_gid;
    if (ownership == Ownership::Exactly && !(ownerKept && groupKept)) {
        ThrowError(EPERM, "chown");
    }
    mode_t mode = like.st_mode & 07777;
    if (!ownerKept || !groupKept) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (!groupKept) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    CarryAttributes(from, to);
    CarryAccessList(from, like, to);
    // After the access list, whose owner, mask and other entries are these bits, so that both
    // agree (a group left without rights masks every named entry too); and after the owner,
    // since a change of owner clears setuid and setgid.
    if (Calls().fchmod(to, mode) != 0 && errno != EOPNOTSUPP) {
        ThrowErrno("chmod");
    }
}

}  // namespace encryptor::posix_file
