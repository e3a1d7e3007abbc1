// Whether another copy of this program is already running for this user.
#pragma once

// The first call decides, for the life of this process: it takes an advisory lock (flock) on a
// file in the user's runtime folder (a folder of the user's own under /tmp where there is none)
// and holds it until the process ends, when the kernel releases it, however the process ends.
// Only a running copy holding that lock makes the answer true: whatever else lies at the lock's
// place (an empty or garbled file, another user's file, a folder, a link) leaves the answer
// false, and nothing is ever written into the file or through a link.
bool PrevInstance();
