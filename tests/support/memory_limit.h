// What the out-of-memory tests share: the address space a process has mapped,
// on which they set a limit a little above it (Linux, /proc).
#pragma once

#include <cstddef>
#include <cstdio>

namespace velmora::test_support {

// The address space this process has mapped, from /proc/self/status; 0 if unknown.
inline std::size_t MappedBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmSize: %zu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}

}  // namespace velmora::test_support
