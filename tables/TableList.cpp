#include "tables/TableList.h"

namespace vdz::tables {

std::vector<DEFARCHIVIO> FILEAPP() {
  static const char *const kNames[] = {"lock",  "oper", "repin",  "maccop", "commesse", "rovu",
                                       "mopers", "cant", "ditt",   "linpro", "contr",    "rit",
                                       "caas",  "apart", "feste", "rep"};
  std::vector<DEFARCHIVIO> list;
  for (const char *n : kNames) {
    const std::string name = n;
    list.push_back({name, name != "oper" && name != "repin", false, false, ""});
  }
  return list;
}

} // namespace vdz::tables
