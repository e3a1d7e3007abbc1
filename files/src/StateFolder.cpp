/*
 * Works out one folder path from the environment and creates it on request. StateFolderPath only
 * computes the path, while StateFolder also makes each missing level and throws when that fails.
 */
#include "StateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "PosixFile.h"
#include "files/SystemCalls.h"

namespace encryptor::posix_file {

namespace {

// The folder that holds the program's own.
std::string StateBase() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME counts as unset, so HOME decides; with neither usable the result
    // is empty.
    return state && *state == '/' ? std::string(state)
           : home && *home        ? std::string(home) + "/.local/state"
                                  : std::string();
}

}  // namespace

std::string StateFolderPath() {
    const std::string base = StateBase();
    return base.empty() ? base : base + "/text-encryptor";
}

std::string StateFolder() {
    const std::string base = StateBase();
    if (base.empty()) {
        ThrowError(ENOENT, "state folder");
    }
    std::string folder;
    // Makes each parent in turn: "/a/b" gives "/a", then "/a/b" once find returns npos. EEXIST is
    // fine at each level.
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = base.find('/', slash + 1);
        folder = base.substr(0, slash);
        if (Calls().mkdirat(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) {
            ThrowErrno("mkdir");
        }
    }
    folder += "/text-encryptor";
    if (Calls().mkdirat(AT_FDCWD, folder.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowErrno("mkdir");
    }
    return folder;
}

}  // namespace encryptor::posix_file
