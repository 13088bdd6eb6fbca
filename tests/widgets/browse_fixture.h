#pragma once
// A data folder whose job-order table COMMESSE holds generated rows, for the
// data browser's tests and benchmark: row i (from 1) has NPROT i in ten
// digits, DESCRIZ "Commessa " + i and STATO "A", "C" or "R" in turn.
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "tables/TableServer.h"

#include <cstdio>
#include <string>

namespace vdz::testing {

inline std::string nprot(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%010d", i);
  return b;
}

inline const char *stato(int i) { return i % 3 == 0 ? "R" : i % 3 == 1 ? "A" : "C"; }

// Appends rows first..last; the table opened exclusively writes them in one
// batch. Empty on success, else the failure.
inline std::string fillCommesse(int first, int last) {
  tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::Exclusive);
  if (!t.isOpen())
    return t.openError();
  for (int i = first; i <= last; ++i) {
    for (dbf::Status s : {t.append(), t.put("NPROT", nprot(i)), t.put("DESCRIZ", "Commessa " + std::to_string(i)),
                          t.put("STATO", stato(i))})
      if (!s)
        return s.text();
  }
  if (dbf::Status s = t.close(); !s)
    return s.text();
  return {};
}

} // namespace vdz::testing
