#pragma once
// One line of the engine's file calls divided by a count of rows or punches,
// split by kind: data and bag reads/writes, journal, byte locks (with flock),
// flushes; then pread and pwrite over all files.
#include "platform/dbf/file.h"

#include <cstdio>
#include <sys/resource.h>

namespace vdz::bench {

inline void printIoHeader(const char *what) {
  std::printf("%-36s %8s %8s %8s %8s %8s %8s %8s %8s %10s\n", what, "all", "data", "bag", "journal", "locks",
              "flushes", "pread", "pwrite", "us each");
}

inline void printIoLine(const char *name, const dbf::IoCounts &c, double n, double ms) {
  using dbf::FileRole;
  auto io = [&](FileRole r) {
    const dbf::RoleCounts &k = c.of(r);
    return double(k.reads + k.writes + k.truncates);
  };
  std::printf("%-36s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %10.2f\n", name, c.all() / n,
              io(FileRole::Data) / n, io(FileRole::Bag) / n, io(FileRole::Journal) / n, (c.locks + c.flocks) / n,
              c.syncs / n, c.reads / n, c.writes / n, ms * 1000 / n);
}

// The process's peak resident memory so far, in MiB, as one line.
inline void printPeakMemory() {
  struct rusage ru {};
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    std::printf("peak memory: unknown\n");
    return;
  }
  std::printf("peak memory: %ld MiB\n", ru.ru_maxrss / 1024);
}

} // namespace vdz::bench
