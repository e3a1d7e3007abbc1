// What the commands do with a file, decided once, from what the file layer found when it
// established the file (files/TargetFile.h). Every rule about the backup and about how the new
// text takes the file's place is here; the file layer carries them out.
//
// The text goes into a new file that takes the file's place, unless
//   - the folder refuses new files;
//   - a new file could not keep the file's owner and group: access would move to others (only a
//     privileged user may give a file away, and only the owner who is in the group may give it
//     that group);
//   - the file system offers no steps that never replace what another program put there
//     meanwhile (no exchange of names, no links, no move that refuses to replace);
// in which cases it goes over the file itself, whose inode keeps everything.
//
// Encrypt's backup is refused where its name is the file itself (a second name, or the same name
// in other case), since the plain text would then be nowhere; and where the backup's folder is
// another than the file's and someone could reach the backup who cannot reach the file through
// the folders on its way (owner, group, others and access lists). Otherwise, where no file has
// the backup's name, the backup is the former file itself under a second name, so that nothing is
// copied, where all of these hold:
//   - the text goes into a new file: text written over the file itself would reach the second
//     name too;
//   - the file has no other name: a new one would share the file with whoever holds that name;
//   - it grants no privileges (setuid, setgid, a file capability): a copy carries none;
//   - the user could remove the new name again after a failure, which a sticky folder allows
//     only the owner of the folder or of the file (and root);
//   - the backup is on the file's file system, and the system makes the link.
// Otherwise it is a copy, which gives no one more access than the file gave.
#pragma once

#include <string>

#include "files/TargetFile.h"

namespace encryptor {

struct Plan {
    enum class Backup {
        None,  // decrypt: the backup is never touched
        Kept,  // a file of the backup's name is there and stays as it is
        Link,  // a second name of the file, or a copy where the system makes no link
        Copy,
    };
    Backup backup = Backup::None;
    // The text goes over the file itself.
    bool inPlace = false;
};

// Throws FileError (BackupIsFile, Exposed) where encrypt must not go on.
Plan PlanEncrypt(const TargetFile& file, const std::string& backup);
Plan PlanDecrypt(const TargetFile& file);

// Whether someone could reach the end of `backupWay` who cannot reach the end of `fileWay`.
bool LetsInWhomTheFileKeepsOut(const BackupFacts& facts);

}  // namespace encryptor
