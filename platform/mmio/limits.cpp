/*
 * Works out from /proc/meminfo and the calling thread's affinity mask what an image may use,
 * falling back to 0 bytes and 1 processor.
 */
#include "limits.h"

#include <sched.h>

#include <fstream>
#include <string>

namespace mmio {

uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return cpus > 0 ? static_cast<unsigned>(cpus) : 1;
}

bool ImageFits(uint64_t cx, uint64_t cy, unsigned extraBytesPerPel) {
  if (cx == 0 || cy == 0 || cx > kMaxSide || cy > kMaxSide) return false;
  // Sides of at most 65535 keep this 64-bit product from overflowing.
  return cx * cy * (4 + extraBytesPerPel) <= AvailableMemory();
}

}  // namespace mmio
