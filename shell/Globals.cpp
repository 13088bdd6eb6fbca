#include "shell/Globals.h"

namespace vdz {
namespace {
std::string asFolder(std::string f) {
  if (!f.empty() && f.back() != '/')
    f.push_back('/');
  return f;
}
} // namespace

Globals &G() {
  static Globals g;
  return g;
}

void setDataFolder(Globals &g, const std::string &dirmain) {
  g.DIRMAIN = asFolder(dirmain);
  g.DIRARC = g.DIRMAIN + "dati/";
  g.INIDATI = g.DIRMAIN + "rovu.ini";
}

void setProgramFolder(Globals &g, const std::string &dirprog) {
  g.DIRPROG = asFolder(dirprog);
  g.INILOC = g.DIRPROG + "rovu.ini";
}

} // namespace vdz
