#include "Rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <vector>

namespace encryptor {

namespace {

bool NewFileKeepsAccess(const FileFacts& file, const UserFacts& user) {
    return user.user == 0 || (file.owner == user.user && user.InGroup(file.group));
}

bool WritesInPlace(const TargetFile& file) {
    const PlaceFacts& place = file.Place();
    return !place.takesNewFiles || !place.swapsSafely ||
           !NewFileKeepsAccess(file.File(), file.User());
}

// Someone who may or may not pass through folders: a user, and the groups the user is in.
struct Someone {
    std::uint32_t user;
    std::set<std::uint32_t> groups;
};

// Whether `who` may search `folder`, as the system decides it: the owner by the owner's bits, a
// named user by that entry, anyone in the owning group or a named group by those entries, any
// other by the others' bits.
bool MaySearch(const FolderAccess& folder, const Someone& who) {
    if (who.user == folder.owner) {
        return folder.ownerMay;
    }
    for (const auto& [user, may] : folder.users) {
        if (user == who.user) {
            return may;
        }
    }
    bool inAGroup = false;
    bool may = false;
    if (who.groups.contains(folder.group)) {
        inAGroup = true;
        may = folder.groupMay;
    }
    for (const auto& [group, groupMay] : folder.groups) {
        if (who.groups.contains(group)) {
            inAGroup = true;
            may = may || groupMay;
        }
    }
    return inAGroup ? may : folder.othersMay;
}

bool Reaches(const std::vector<FolderAccess>& way, const Someone& who) {
    return std::all_of(way.begin(), way.end(),
                       [&](const FolderAccess& folder) { return MaySearch(folder, who); });
}

// The groups that matter, those the folders name; at most this many are tried in every mix.
constexpr std::size_t kMixedGroups = 12;

}  // namespace

bool LetsInWhomTheFileKeepsOut(const BackupFacts& facts) {
    // Only the users and groups the folders name are told apart by them; anyone else is like a
    // user none of them names, in no group they name.
    std::set<std::uint32_t> users;
    std::set<std::uint32_t> groupSet;
    for (const auto* way : {&facts.fileWay, &facts.backupWay}) {
        for (const FolderAccess& folder : *way) {
            users.insert(folder.owner);
            groupSet.insert(folder.group);
            for (const auto& named : folder.users) {
                users.insert(named.first);
            }
            for (const auto& named : folder.groups) {
                groupSet.insert(named.first);
            }
        }
    }
    std::uint32_t nobodyNamed = 1;
    while (users.contains(nobodyNamed)) {
        ++nobodyNamed;
    }
    users.insert(nobodyNamed);
    users.erase(0);  // root passes everywhere
    const std::vector<std::uint32_t> groups(groupSet.begin(), groupSet.end());
    // Every mix of the named groups, or, where they are too many, each alone and with none.
    const bool mixes = groups.size() <= kMixedGroups;
    const std::uint64_t combinations =
        mixes ? std::uint64_t{1} << groups.size() : groups.size() + 1;
    for (const std::uint32_t user : users) {
        for (std::uint64_t mix = 0; mix < combinations; ++mix) {
            Someone who{user, {}};
            for (std::size_t g = 0; g < groups.size(); ++g) {
                if (mixes ? (mix >> g & 1) != 0 : mix == g + 1) {
                    who.groups.insert(groups[g]);
                }
            }
            if (Reaches(facts.backupWay, who) && !Reaches(facts.fileWay, who)) {
                return true;
            }
        }
    }
    return false;
}

Plan PlanEncrypt(const TargetFile& file, const std::string& backup) {
    const BackupFacts facts = file.BackupFactsOf(backup);
    Plan plan;
    plan.inPlace = WritesInPlace(file);
    switch (facts.name) {
        case BackupFacts::Name::TheFile:
            // Encrypting it would leave the plain text nowhere.
            throw FileError(FileError::Operation::BackupIsFile, backup, EEXIST);
        case BackupFacts::Name::AnotherFile:
            plan.backup = Plan::Backup::Kept;
            return plan;
        case BackupFacts::Name::Absent:
        case BackupFacts::Name::NotAFile:
            break;
    }
    if (LetsInWhomTheFileKeepsOut(facts)) {
        throw FileError(FileError::Operation::Exposed, backup, EACCES);
    }
    const FileFacts& own = file.File();
    const std::uint32_t user = file.User().user;
    const bool removable =
        !facts.folderSticky || user == 0 || facts.folderOwner == user || own.owner == user;
    const bool linked = !plan.inPlace && own.names == 1 && !own.grantsPrivileges && removable &&
                        facts.sameFileSystem;
    plan.backup = linked ? Plan::Backup::Link : Plan::Backup::Copy;
    return plan;
}

Plan PlanDecrypt(const TargetFile& file) {
    return Plan{Plan::Backup::None, WritesInPlace(file)};
}

}  // namespace encryptor
