// Naming the calling thread, so that a debugger and the system's thread lists
// show what it is. One file per platform.
#pragma once

namespace velmora {

// Names the calling thread `name` (ASCII; cut to what the platform holds).
// Where the platform cannot name threads, nothing happens.
void SetThreadName(const char* name);

}  // namespace velmora
