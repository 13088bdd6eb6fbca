#pragma once
// Scratch files for the table engine fuzzers: the engine reads files, so each
// input is written to a file of this process first.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace vdz::dbf::fuzz {

// Removes the scratch files when the fuzzer ends.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (auto &p : paths)
      std::remove(p.c_str());
  }
};

inline std::string scratch(const char *name) {
  static ScratchFiles files;
  std::string p = "/tmp/vdz-dbf-fuzz-" + std::to_string(::getpid()) + "-" + name;
  files.paths.push_back(p);
  return p;
}

inline bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

} // namespace vdz::dbf::fuzz
