// check_data_folder DIRMAIN [LINES]: every indexed table of a data folder against
// every order of its bag, read by the independent reader (folder_check.h).
// Prints what is wrong (at most LINES lines a table, 40 unless given) and ends with 1, or prints how much it read and ends
// with 0. For folders that a test, a benchmark or a user left behind.
#include "support/folder_check.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "uso: check_data_folder CARTELLA_DATI [RIGHE]\n");
    return 2;
  }
  const vdz::testsupport::FolderCheck c = vdz::testsupport::checkDataFolder(argv[1]);
  size_t rows = 0;
  for (const auto &[name, raw] : c.raw) {
    size_t live = raw.live().size();
    rows += live;
    std::printf("%s: %zu righe vive, %u record\n", name.c_str(), live, raw.count);
  }
  std::printf("%zu tabelle, %zu ordini, %zu righe vive\n", c.raw.size(), c.orders, rows);
  if (c.problems.empty())
    return 0;
  std::printf("%zu problemi:\n%s", c.problems.size(), vdz::testsupport::describe(c, argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 40).c_str());
  return 1;
}
