// Where a file's backup may be the former file itself under a second name, so that nothing is
// copied. The rules, all of which must hold:
//   - the file is replaced by a new one: text written over the file itself would reach the
//     second name too, so that backup is a copy;
//   - the file has no other name: a new one would share the file with whoever holds that name,
//     and later changes made through it would change the backup;
//   - it grants no privileges (setuid, setgid, a file capability): a copy carries none of them;
//   - the user could remove the new name again after a failure, which a sticky folder allows only
//     the owner of the folder or of the file (and root);
//   - the system makes the link (not across file systems, nor where links are refused).
// Otherwise the backup is a copy.
#pragma once

#include <optional>
#include <string>

#include "files/FileSystemObject.h"

namespace encryptor {

// Gives the file `path`, which must be the file `file` (else Changed), the second name `backup`
// where the rules above allow it; answers its identity then, or nothing where the backup is to be
// a copy. `replaced`: the rewrite puts a new file in the place of `path`.
std::optional<FileIdentity> LinkBackupWhereAllowed(const FileSystemObject& fso,
                                                   const std::string& path,
                                                   const std::string& backup,
                                                   const FileIdentity& file, bool replaced);

}  // namespace encryptor
