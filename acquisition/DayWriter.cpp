#include "acquisition/DayWriter.h"

#include "acquisition/DayDeductions.h"
#include "acquisition/PunchAdjust.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "shell/services/QlHelpers.h"
#include "tables/Values.h"

#include <algorithm>

namespace vdz {

namespace {

constexpr std::string_view kRoutine = "CALCORE";

std::string jobKey(std::string_view jobOrder) { return tables::padNprot(jobOrder); }

bool isZero(std::string_view t) { return hourTextSeconds(t) == 0; }

// Locks the current row. FALSE with the holder's name when refused.
bool lockRow(tables::ROVU &rovu, bool &took, std::string &holder) {
  took = false;
  dbf::Table *t = rovu.engine();
  if (!t)
    return false;
  const std::string who = outside::BRec(*t, 0, 1, kRoutine, &took);
  if (!who.empty()) {
    holder = who;
    return false;
  }
  return true;
}

// The rows a day's writing locked, released together when it ends, and the
// rows it added. An added row is seen by nobody else before the change of
// the table it is written in, which outlasts the day: a lock on it would be
// given back before anyone could meet it. Its number is only looked up,
// once for the day's new rows, so that a lock held elsewhere on it is named.
class RowLocks {
public:
  explicit RowLocks(tables::ROVU &rovu) : rovu_(rovu) {}
  ~RowLocks() {
    if (!taken_.empty())
      if (dbf::Table *t = rovu_.engine())
        (void)outside::URec(*t, taken_); // a failure is logged by the lock library; the rows go stale when this process ends
  }
  RowLocks(const RowLocks &) = delete;
  RowLocks &operator=(const RowLocks &) = delete;
  void done(bool took) {
    if (took)
      taken_.push_back(rovu_.recNo());
  }
  // The current row is new.
  void added() { added_.push_back(rovu_.recNo()); }
  bool isAdded() const {
    return std::find(added_.begin(), added_.end(), rovu_.recNo()) != added_.end();
  }
  // The holder of a lock on an added row, into `holder`; the rows stay written.
  void checkAdded(std::string &holder) {
    dbf::Table *t = rovu_.engine();
    if (added_.empty() || !t)
      return;
    if (std::string who = outside::TestRec(*t, std::move(added_)); !who.empty())
      holder = std::move(who);
    added_.clear();
  }

private:
  tables::ROVU &rovu_;
  std::vector<std::uint32_t> taken_;
  std::vector<std::uint32_t> added_;
};

// Writes the fields in turn; the first refusal is the answer.
dbf::Status putAll(tables::ROVU &rovu, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  for (const auto &[field, value] : values)
    if (dbf::Status s = rovu.put(field, value); !s)
      return s;
  return {};
}

dbf::Status putEmployee(tables::ROVU &rovu, const EmployeeRow &e) {
  return putAll(rovu, {{"COD", e.cod}, {"NOME", e.nome}, {"DITTA", e.ditta}, {"REPARTO", e.reparto}});
}

dbf::Status putJobOrder(tables::ROVU &rovu, const JobOrderDetails &j) {
  return putAll(rovu, {{"COMM", j.nprot}, {"DESCOM", j.descriz}, {"CANT", j.cantiere}, {"LINEA", j.linea}, {"CAT", j.cat}});
}

// A new worked-hours row. A new record is nobody else's: its values are
// written even when a stale lock on its number is held elsewhere, so no
// hours are lost; the holder is named for the run's message.
dbf::Status appendWorked(tables::ROVU &rovu, const EmployeeRow &e, const JobOrderDetails &j, const COPPIATIMB &row,
                         RowLocks &locks) {
  if (dbf::Status s = rovu.append(); !s)
    return s;
  locks.added();
  dbf::Status s = putAll(rovu, {{"COD", row.employeeCode}, {"NOME", e.nome}, {"DITTA", e.ditta}, {"REPARTO", e.reparto}});
  if (s)
    s = putJobOrder(rovu, j);
  if (s)
    s = rovu.put("DATA", row.day);
  if (s)
    s = putAll(rovu, {{"ORE", PadL(row.worked, 5)}, {"OREC", PadL(row.paid, 5)}});
  if (s)
    s = rovu.commit();
  return s;
}

} // namespace

JobOrderDetails openJobOrder(tables::COMMESSE &commesse, std::string_view jobOrder) {
  JobOrderDetails j;
  if (!commesse.seek(tables::keyOpenJobOrder(jobOrder)))
    return j;
  j.nprot = commesse.get("NPROT");
  j.descriz = commesse.get("DESCRIZ");
  j.cantiere = commesse.get("CANTIERE");
  j.linea = commesse.get("LINEA");
  j.cat = commesse.get("CAT");
  return j;
}

dbf::Status WRITEDAY(tables::ROVU &rovu, tables::COMMESSE &commesse, const EmployeeRow &employee, const Date &day,
                     const PairList &pairs, const std::vector<GIUSTAUTO> &supplements, std::string &holder) {
  if (pairs.empty())
    return {};
  RowLocks locks(rovu);
  const std::string firstJob = jobKey(pairs.front().jobOrder);
  // Whether the day closes on the job order it opened with. Only the last
  // row's answer is kept, on purpose: the supplement rows below carry a job
  // order only for such a day, whatever job orders the rows in between had.
  bool sameJob = false;
  for (const COPPIATIMB &row : pairs) {
    sameJob = jobKey(row.jobOrder) == firstJob;
    const JobOrderDetails j = openJobOrder(commesse, row.jobOrder);
    if (isZero(row.worked) && isZero(row.paid))
      continue; // a secondary row: its hours are on its job order's first row
    bool written = false;
    if (rovu.seek(tables::keyRovuDnome(row.day, employee.nome, jobKey(row.jobOrder))) &&
        AllTrim(rovu.get("GASS")).empty()) {
      bool took = false;
      if (locks.isAdded() || lockRow(rovu, took, holder)) {
        dbf::Status s = putAll(rovu, {{"ORE", PadL(SUMORE(rovu.get("ORE"), row.worked, true), 5)},
                                      {"OREC", PadL(SUMORE(rovu.get("OREC"), row.paid, true), 5)}});
        if (s)
          s = rovu.commit();
        locks.done(took);
        if (!s)
          return s;
        written = true;
      }
    }
    if (!written)
      if (dbf::Status s = appendWorked(rovu, employee, j, row, locks); !s)
        return s;
    QL_APPEXECWHILEEVENT();
  }

  for (const GIUSTAUTO &s : supplements) {
    if (s.seconds <= 0)
      continue;
    const JobOrderDetails j = openJobOrder(commesse, s.jobOrder);
    if (dbf::Status a = rovu.append(); !a)
      return a;
    locks.added(); // as for worked rows
    dbf::Status w = putEmployee(rovu, employee);
    if (w && sameJob)
      w = putJobOrder(rovu, j);
    if (w)
      w = rovu.put("DATA", day);
    if (w)
      w = putAll(rovu, {{"GASS", s.code}, {"DESAS", s.description}, {"TGAS", std::string(tables::kTgasSupplement)},
                        {"OREC", ORA4(timeText(s.seconds))}});
    if (w)
      w = rovu.commit();
    if (!w)
      return w;
    QL_APPEXECWHILEEVENT();
  }
  locks.checkAdded(holder);
  return {};
}

} // namespace vdz
