#pragma once
// A small data folder for the attendance views: two employees on a contract
// of 8 hours Monday to Friday, one justification whose hours come from the
// contract and one that does not, three job orders (two open), today fixed
// on Tuesday 5 May 2015, messages recorded, operator TESTER on PC1.
#include "platform/clock.h"
#include "platform/date.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

namespace vdz::testing {

using FieldValue = std::variant<const char *, std::string, double, Date>;
using Fields = std::initializer_list<std::pair<const char *, FieldValue>>;

// Appends one row; empty on success, else what failed.
inline std::string addRow(tables::TableServer &t, Fields fields) {
  if (!t.append().ok())
    return "append";
  for (const auto &[name, value] : fields) {
    // clang 14 cannot capture a structured binding itself: name it again.
    const dbf::Status s = std::visit(
        [&t, &name = name](const auto &v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, const char *>)
            return t.put(name, std::string_view(v));
          else
            return t.put(name, v);
        },
        value);
    if (!s)
      return std::string(name) + ": " + s.text();
  }
  return t.commit().ok() ? std::string() : "commit";
}

inline Date d(int day, int month = 5) { return Date::fromYmd(2015, month, day); }

class AttendanceData {
public:
  // Empty when the folder is ready, else what failed.
  std::string create() {
    if (std::string e = folder_.create(false, &clock_); !e.empty())
      return e;
    actAs("TESTER", "PC1");
    G().LIVOPER = "M";
    {
      tables::CONTR c(tableFolders());
      if (std::string e = addRow(c, {{"CODCO", " 1"}, {"DESCO", "Impiegati"}}); !e.empty())
        return e;
      for (int day = 2; day <= 6; ++day) // Monday to Friday (1 = Sunday)
        if (!c.put("TOTG" + std::to_string(day), std::string_view("08:00")).ok())
          return "TOTG";
      if (!c.commit().ok())
        return "CONTR";
    }
    tables::MACCOP m(tableFolders());
    for (Fields f : {Fields{{"COD", "101"}, {"NOME", "BIANCHI ANNA"}, {"DITTA", "ACME"}, {"CODCO", " 1"},
                            {"REPARTO", "UFFICIO"}},
                     Fields{{"COD", "102"}, {"NOME", "ROSSI MARIO"}, {"DITTA", "ACME"}, {"CODCO", " 1"},
                            {"REPARTO", "CANTIERE"}}})
      if (std::string e = addRow(m, f); !e.empty())
        return e;
    tables::CAAS caas(tableFolders());
    for (Fields f : {Fields{{"CAAS", "   1"}, {"DESAS", "Ferie"}, {"TIPOG", " 2"}},
                     Fields{{"CAAS", "   2"}, {"DESAS", "Permesso"}, {"TIPOG", " 1"}}})
      if (std::string e = addRow(caas, f); !e.empty())
        return e;
    tables::COMMESSE co(tableFolders());
    for (Fields f : {Fields{{"NPROT", "         7"}, {"DESCRIZ", "Ponte"}, {"CANTIERE", "Pisa"},
                            {"LINEA", "Linea 1"}, {"CAT", "Edile"}, {"STATO", "R"}},
                     Fields{{"NPROT", "         9"}, {"DESCRIZ", "Argine"}, {"CANTIERE", "Lucca"},
                            {"LINEA", "Linea 2"}, {"CAT", "Idraulica"}, {"STATO", "R"}},
                     Fields{{"NPROT", "         8"}, {"DESCRIZ", "Chiusa"}, {"STATO", "C"}}})
      if (std::string e = addRow(co, f); !e.empty())
        return e;
    return {};
  }

  clock::ScopedFixedClock clock_{{Date::fromYmd(2015, 5, 5), 9, 0, 0}};
  ScratchDataFolder folder_;
  outside::ScopedRecorder messages;
};

} // namespace vdz::testing
