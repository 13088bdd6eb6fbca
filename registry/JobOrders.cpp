/*
 * Lists the open job orders by opening COMMESSE read-only on order SPROT, scoping it to state "R"
 * and collecting each row's DESCRIZ and NPROT.
 */
#include "registry/JobOrders.h"

#include "shell/services/Globals.h"
#include "tables/TableServer.h"

namespace vdz {

std::vector<VOCECOMM> BOXCOMMAP() {
  std::vector<VOCECOMM> open;
  tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!t.isOpen() || !t.selectOrder("SPROT"))
    return open;
  t.setScope(std::string("R"), std::string("R"));
  for (t.goTop(); !t.eof(); t.skip())
    open.push_back({t.get("DESCRIZ"), t.get("NPROT")});
  return open;
}

} // namespace vdz
