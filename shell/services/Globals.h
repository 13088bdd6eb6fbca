#pragma once
// Program-wide state that the start-up sets and every subsystem reads.
// Folder values end in "/".
#include "tables/TableFolders.h"

#include <string>
#include <string_view>

namespace vdz {

// The maker's web address: the main window's caption, the about box and the
// reports' product line show it.
inline constexpr std::string_view kMakerWeb = "vudadoze";

struct Globals {
  std::string DIRPROG; // program folder (local rovu.ini, reports, voerror.log)
  std::string DIRMAIN; // shared data folder
  std::string DIRARC;  // DIRMAIN + "dati/", the table folder
  std::string DIREXP;  // export folder
  std::string INILOC;  // DIRPROG + "rovu.ini"
  std::string INIDATI; // DIRMAIN + "rovu.ini"

  std::string NOMEOPER; // logged-in operator, as typed at login
  std::string LIVOPER;  // "Z" administrator, "M" manager, "C" department head
  std::string NOMEINST; // installation owner name
  int ANNOLAV = 0;      // working year
  static constexpr int NUMBUILD = 160721;
  bool INAVVIO = false;   // TRUE while starting
  bool SCANAVVIO = false; // read the terminals at start
  bool INRICIND = false;  // TRUE while the index rebuild runs
};

// The one instance of the running program.
Globals &G();

// Where the running program's tables are, for every table it opens.
tables::TableFolders tableFolders(const Globals &g = G());

// Sets DIRMAIN and the folders and INI paths derived from it.
void setDataFolder(Globals &g, const std::string &dirmain);
// Sets DIRPROG and INILOC.
void setProgramFolder(Globals &g, const std::string &dirprog);

} // namespace vdz
