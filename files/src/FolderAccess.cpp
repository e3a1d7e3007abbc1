/*
 * Collects, for each folder from the root down, who may search it. AccessAlong cuts the path at
 * its slashes and calls AccessOf on each part, which starts from the permission bits and lets
 * ReadAccessList refine them where the folder has an access list.
 */
#include "FolderAccess.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

using Acl = std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)>;

// On a folder, execute means search. A failed query counts as no permission.
bool Searches(acl_entry_t entry) {
    acl_permset_t permissions = nullptr;
    return acl_get_permset(entry, &permissions) == 0 && acl_get_perm(permissions, ACL_EXECUTE) == 1;
}

std::uint32_t IdOf(acl_entry_t entry) {
    void* qualifier = acl_get_qualifier(entry);
    const std::uint32_t id = qualifier ? *static_cast<const std::uint32_t*>(qualifier) : 0;
    // The qualifier is memory libacl allocated for the caller, so the id is copied out before
    // this.
    acl_free(qualifier);
    return id;
}

// The access list's entries over the permission bits, the named ones masked.
void ReadAccessList(acl_t acl, FolderAccess& access) {
    // Applied after the loop, so the result does not depend on where the mask stands among the
    // entries. Owner and others are not subject to it and keep their bits.
    std::optional<bool> mask;
    bool groupObject = access.groupMay;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_get_tag_type(entry, &tag);
        if (tag == ACL_MASK) {
            mask = Searches(entry);
        } else if (tag == ACL_GROUP_OBJ) {
            // With a mask present, the mode's group bits show the mask, so the group's own entry
            // replaces them. Group r-x under mask r-- gives true here and false once masked.
            groupObject = Searches(entry);
        } else if (tag == ACL_USER) {
            access.users.emplace_back(IdOf(entry), Searches(entry));
        } else if (tag == ACL_GROUP) {
            access.groups.emplace_back(IdOf(entry), Searches(entry));
        }
    }
    // A list without a mask entry limits nothing.
    const bool masked = mask.value_or(true);
    access.groupMay = groupObject && masked;
    for (auto& named : access.users) {
        named.second = named.second && masked;
    }
    for (auto& named : access.groups) {
        named.second = named.second && masked;
    }
}

FolderAccess AccessOf(const std::string& folder) {
    const std::optional<struct stat> status = StatAt(AT_FDCWD, folder, 0);
    if (!status) {
        ThrowError(ENOENT, "stat");
    }
    FolderAccess access;
    access.owner = status->st_uid;
    access.group = status->st_gid;
    access.ownerMay = (status->st_mode & S_IXUSR) != 0;
    access.groupMay = (status->st_mode & S_IXGRP) != 0;
    access.othersMay = (status->st_mode & S_IXOTH) != 0;
    const Acl acl(Calls().acl_get_file(folder.c_str(), ACL_TYPE_ACCESS), &acl_free);
    if (!acl) {
        // A file system without access lists has the permission bits alone.
        if (errno != ENOTSUP && errno != ENOSYS) {
            ThrowErrno("acl_get_file");
        }
        return access;
    }
    ReadAccessList(acl.get(), access);
    return access;
}

}  // namespace

// For "/a/b" the parts are "/", "/a" and "/a/b": the last search finds no slash, and substr then
// takes the whole path. For "/" alone the loop does not run, so the root is listed once.
std::vector<FolderAccess> AccessAlong(const std::string& folder) {
    std::vector<FolderAccess> way{AccessOf("/")};
    for (std::size_t slash = folder.find('/', 1); folder.size() > 1;
         slash = folder.find('/', slash + 1)) {
        way.push_back(AccessOf(folder.substr(0, slash)));
        if (slash == std::string::npos) {
            break;
        }
    }
    return way;
}

}  // namespace encryptor::posix_file
