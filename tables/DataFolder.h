#pragma once
// Lays out a data folder the way an installation does: the archive folder
// with every table file and its index bag, the session table, the shared
// "rovu.ini", an empty "term.ini", the photo folder, and the program
// folder's own "rovu.ini" pointing at the data folder. Optionally fills a
// small demonstration data set.
#include <functional>
#include <string>

namespace vdz::tables {

struct DataFolderOptions {
  std::string dataFolder;    // DIRMAIN
  std::string programFolder; // DIRPROG: receives the local "rovu.ini"; empty = none
  bool demo = false;
};

// Returns an empty text on success, else what failed (in Italian).
// Refuses to overwrite a folder that already holds tables.
std::string createDataFolder(const DataFolderOptions &options,
                             const std::function<void(const std::string &step)> &progress = {});

// Creates one table file with its bag and every order, replacing nothing.
std::string createTableFiles(const std::string &folder, const struct TableDecl &decl);

} // namespace vdz::tables
