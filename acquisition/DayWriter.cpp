#include "acquisition/DayWriter.h"

#include "acquisition/DayDeductions.h"
#include "acquisition/HourTexts.h"
#include "acquisition/PunchAdjust.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/HourDate.h"
#include "shell/QlHelpers.h"
#include "tables/Values.h"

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

void unlockRow(tables::ROVU &rovu, bool took) {
  if (took)
    if (dbf::Table *t = rovu.engine())
      // A failed release is logged by the lock library; the row turns stale when this process ends.
      (void)outside::URec(*t, rovu.recNo());
}

void putEmployee(tables::ROVU &rovu, const EmployeeRow &e) {
  (void)rovu.put("COD", e.cod);
  (void)rovu.put("NOME", e.nome);
  (void)rovu.put("DITTA", e.ditta);
  (void)rovu.put("REPARTO", e.reparto);
}

void putJobOrder(tables::ROVU &rovu, const JobOrderDetails &j) {
  (void)rovu.put("COMM", j.nprot);
  (void)rovu.put("DESCOM", j.descriz);
  (void)rovu.put("CANT", j.cantiere);
  (void)rovu.put("LINEA", j.linea);
  (void)rovu.put("CAT", j.cat);
}

// A new worked-hours row. A new record is nobody else's: its values are
// written even when a stale lock on its number refuses ours, so no hours
// are lost.
void appendWorked(tables::ROVU &rovu, const EmployeeRow &e, const JobOrderDetails &j, const COPPIATIMB &row,
                  std::string &holder) {
  if (!rovu.append().ok())
    return;
  bool took = false;
  (void)lockRow(rovu, took, holder);
  (void)rovu.put("COD", row.employeeCode);
  (void)rovu.put("NOME", e.nome);
  (void)rovu.put("DITTA", e.ditta);
  (void)rovu.put("REPARTO", e.reparto);
  putJobOrder(rovu, j);
  (void)rovu.put("DATA", row.day);
  (void)rovu.put("ORE", PadL(row.worked, 5));
  (void)rovu.put("OREC", PadL(row.paid, 5));
  (void)rovu.commit();
  unlockRow(rovu, took);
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

void WRITEDAY(tables::ROVU &rovu, tables::COMMESSE &commesse, const EmployeeRow &employee, const Date &day,
              const PairList &pairs, const std::vector<GIUSTAUTO> &supplements, std::string &holder) {
  if (pairs.empty())
    return;
  const std::string firstJob = jobKey(pairs.front().jobOrder);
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
      if (lockRow(rovu, took, holder)) {
        (void)rovu.put("ORE", PadL(SUMORE(rovu.get("ORE"), row.worked, true), 5));
        (void)rovu.put("OREC", PadL(SUMORE(rovu.get("OREC"), row.paid, true), 5));
        (void)rovu.commit();
        unlockRow(rovu, took);
        written = true;
      }
    }
    if (!written)
      appendWorked(rovu, employee, j, row, holder);
    QL_APPEXECWHILEEVENT();
  }

  for (const GIUSTAUTO &s : supplements) {
    if (s.seconds <= 0)
      continue;
    const JobOrderDetails j = openJobOrder(commesse, s.jobOrder);
    if (!rovu.append().ok())
      continue;
    bool took = false;
    (void)lockRow(rovu, took, holder);
    putEmployee(rovu, employee);
    if (sameJob)
      putJobOrder(rovu, j);
    (void)rovu.put("DATA", day);
    (void)rovu.put("GASS", s.code);
    (void)rovu.put("DESAS", s.description);
    (void)rovu.put("TGAS", tables::kTgasSupplement);
    (void)rovu.put("OREC", ORA4(timeText(s.seconds)));
    (void)rovu.commit();
    unlockRow(rovu, took);
    QL_APPEXECWHILEEVENT();
  }
}

} // namespace vdz
