#pragma once
#include <string>

namespace tarnwick::test {

// In a child process only: gives it a mount namespace of its own (mounts
// made in it are private to it and go with it). False where that isn't allowed.
bool ownMountNamespace();

// Mounts a user-space file system at `point` whose server never answers, so
// that every look into it blocks; the server's descriptor is held open (and
// never read) until the process ends. False when it can't be mounted.
bool mountHungFuse(const std::string& point);

// Whether a look at `point` (a stat) blocks; it is given 200 ms.
bool looksBlock(const std::string& point);

} // namespace tarnwick::test
