#pragma once

// The benchmarks' reading of a process's own peak resident memory.

#include <cstdio>

namespace veltrane::bench {

// This process's peak resident KiB (VmHWM), 0 when it cannot be read. Unlike getrusage's, it
// holds nothing of what a parent held before this process started.
inline long own_peak_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

}  // namespace veltrane::bench
