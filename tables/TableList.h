#pragma once
// The list of data tables that the jobs handling tables as files walk: the
// start-up presence check, the index rebuild and the backup.
#include <string>
#include <vector>

namespace vdz::tables {

struct DEFARCHIVIO {
  std::string name;   // base file name in lower case, also the table class name
  bool hasIndex;      // a bag name + ".cdx" exists
  bool hasMemo;       // a memo file name + ".fpt" exists (never, in this system)
  bool spare;         // unused
  std::string folder; // empty: the archive folder
};

// A new list on every call. The session table is not in it.
std::vector<DEFARCHIVIO> FILEAPP();

} // namespace vdz::tables
