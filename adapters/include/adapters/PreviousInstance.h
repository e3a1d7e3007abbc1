// Whether another copy of this program is already running for this user.
#pragma once

#include <sys/un.h>

#include <optional>
#include <string>

// The first call decides, for the life of this process: it takes an advisory lock (flock) on a
// file in the user's runtime folder (a folder of the user's own under /tmp where there is none)
// and holds it until the process ends, when the kernel releases it, however the process ends.
// Only a running copy holding that lock makes the answer true: whatever else lies at the lock's
// place (an empty or garbled file, another user's file, a folder, a link) leaves the answer
// false, and nothing is ever written into the file or through a link.
namespace encryptor {

bool PrevInstance();

// The running copy listens on a socket of this name in the lock's folder, for kShowRequest alone.
inline constexpr const char* kInstanceSocketName = "text-encryptor.socket";
inline constexpr const char* kShowRequest = "show\n";

// The folder of the lock that PrevInstance found or took, where it is private to this user (the
// user's own, mode 0700); empty where it is not, or where there is no lock.
const std::string& PrivateInstanceFolder();

// The address of the running copy's socket in that folder; none where there is no private folder
// or where its name is too long for a socket's address.
std::optional<sockaddr_un> InstanceSocketAddress();

// Asks the running copy, over its socket, to bring its window to the front; answers whether the
// request went out. Needs no Qt, says nothing, waits for no answer, and asks nothing where there
// is no private folder.
bool AskPreviousInstanceToShow();

}  // namespace encryptor
