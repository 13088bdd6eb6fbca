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
// rows the run added, which need no lock (see WRITEDAY).
class RowLocks {
public:
  RowLocks(tables::ROVU &rovu, std::vector<std::uint32_t> &added) : rovu_(rovu), added_(added) {}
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

private:
  tables::ROVU &rovu_;
  std::vector<std::uint32_t> taken_;
  std::vector<std::uint32_t> &added_;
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

// A new worked-hours row.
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
                     const PairList &pairs, const std::vector<GIUSTAUTO> &supplements, std::string &holder,
                     std::vector<std::uint32_t> &added) {
  if (pairs.empty())
    return {};
  RowLocks locks(rovu, added);
  const std::string firstJob = jobKey(pairs.front().jobOrder);
  // Whether the day closes on the job order it opened with. Only the last
  // row's answer is kept, on purpose: the supplement rows below carry a job
  // order only for such a day, whatever job orders the rows in between had.
  bool sameJob = false;
  for (const COPPIATIMB &row : pairs) {
    sameJob = jobKey(row.jobOrder) == firstJob;
    const JobOrderDetails j = openJobOrder(commesse, row.jobOrder);
    if (isZero(row.worked) && isZero(row.paid))
      continue; // a secondary row (its hours are on its job order's first row), or a row the break used up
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
    locks.added();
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
  return {};
}

} // namespace vdz
