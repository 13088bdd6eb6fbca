/*
 * Keeps the one Globals of the process and derives the table folders and INI paths from the two
 * folder setters.
 */
#include "shell/services/Globals.h"

#include "platform/fsutil.h"

namespace vdz {

Globals &G() {
  static Globals g;
  return g;
}

tables::TableFolders tableFolders(const Globals &g) { return {g.DIRMAIN, g.DIRARC, g.INRICIND}; }

void setDataFolder(Globals &g, const std::string &dirmain) {
  // The derived paths are appended directly, so they rely on asFolder ending the folder with "/".
  g.DIRMAIN = fsutil::asFolder(dirmain);
  g.DIRARC = g.DIRMAIN + "dati/";
  g.INIDATI = g.DIRMAIN + "rovu.ini";
}

void setProgramFolder(Globals &g, const std::string &dirprog) {
  g.DIRPROG = fsutil::asFolder(dirprog);
  g.INILOC = g.DIRPROG + "rovu.ini";
}

} // namespace vdz
