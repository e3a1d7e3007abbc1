// Whether another copy of this program is already running for this user.
#pragma once

// The first call decides, for the life of this process: it takes a lock file in the user's
// runtime folder and holds it until the process ends. A lock left by a copy that crashed is
// stale and is taken over.
bool PrevInstance();
