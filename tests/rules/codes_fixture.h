#pragma once
// A scratch data folder for the code tables: operator TESTER on PC1,
// messages recorded, rows added and read back as text.
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vdz::testing {

// A vector, not an initializer list: cases keep their rows past the
// expression that wrote them.
using TextFields = std::vector<std::pair<const char *, std::string>>;

// Appends one row of texts; empty on success, else what failed.
inline std::string addTextRow(tables::TableServer &t, TextFields fields) {
  if (!t.append().ok())
    return "append";
  for (const auto &[name, value] : fields)
    if (const dbf::Status s = t.put(name, value); !s)
      return std::string(name) + ": " + s.text();
  return t.commit().ok() ? std::string() : "commit";
}

// Every live row of a table in `order`, its fields trimmed on the right and
// joined by "|".
inline std::vector<std::string> tableRows(const char *table, const char *order, std::vector<const char *> fields) {
  tables::TableServer t(*tables::findTable(table), tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> out;
  if (!t.selectOrder(order))
    return {"no order " + std::string(order)};
  for (t.goTop(); !t.eof(); t.skip()) {
    std::string line;
    for (const char *f : fields) {
      if (!line.empty())
        line += "|";
      const char type = t.engine()->field(t.engine()->fieldIndex(f)).type;
      line += type == 'N'   ? std::to_string(static_cast<int>(t.num(f)))
              : type == 'L' ? std::string(t.logic(f) ? "T" : "F")
                            : RTrim(t.get(f));
    }
    out.push_back(line);
  }
  return out;
}

class CodesData {
public:
  std::string create() {
    if (std::string e = folder.create(false, &clock); !e.empty())
      return e;
    actAs("TESTER", "PC1");
    G().LIVOPER = "M";
    G().ANNOLAV = 2015;
    return {};
  }

  // Another operator on another workstation locks `recno` of `table`.
  static std::string lockAsOther(tables::TableServer &table, uint32_t recno) {
    actAs("ALTRO", "PC2");
    std::string holder = outside::BRec(*table.engine(), recno, 5, "test");
    actAs("TESTER", "PC1");
    return holder;
  }
  static bool unlockAsOther(tables::TableServer &table, uint32_t recno) {
    actAs("ALTRO", "PC2");
    const bool ok = outside::URec(*table.engine(), recno);
    actAs("TESTER", "PC1");
    return ok;
  }
  // Whether another operator could lock the record now (and gives it back):
  // no lock of ours was left on it.
  static bool freeForOthers(tables::TableServer &table, uint32_t recno) {
    return lockAsOther(table, recno).empty() && unlockAsOther(table, recno);
  }

  clock::ScopedFixedClock clock{{Date::fromYmd(2015, 5, 5), 9, 0, 0}};
  ScratchDataFolder folder;
  outside::ScopedRecorder messages;
};

} // namespace vdz::testing
