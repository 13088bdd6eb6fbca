#pragma once
// Where the tables live and whether the index rebuild runs, handed to every
// table that opens: the table layer keeps no program state of its own.
// Folder values end in "/".
#include <string>

namespace vdz::tables {

struct TableFolders {
  std::string DIRMAIN;   // data folder: the session table
  std::string DIRARC;    // archive folder: every other table
  bool INRICIND = false; // the index rebuild runs: missing orders are not told
};

} // namespace vdz::tables
