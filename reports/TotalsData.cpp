/*
 * Gathers report rows from the attendance table. RIGACOMMROWS walks one month in the COMDIT order
 * under a date and paid-hours filter, opening a row whenever the job order or the employee code
 * changes. RIGATOTROWS and RIGASEDEROWS walk a date scope in the kind's order through walkRange,
 * merging records that share a group value or a site-and-name key into first-met rows through a
 * hash map. Each leaves its order, scope or filter on the table for the caller to undo.
 */
#include "reports/TotalsData.h"

#include "platform/clock.h"
#include "platform/xbase.h"
#include "reports/MonthlyData.h"
#include "shell/services/HourTexts.h"

#include <unordered_map>

namespace vdz::reports {
namespace {

// Indexed by the value of TotalsKind, so these rows must keep the enum's order: Commessa, Linea,
// Ditta, Sede.
constexpr TotalsChoice kChoices[] = {
    {"DDESCO", "DESCOM", "Commessa"},
    {"DLINEA", "LINEA", "Linea di Produzione"},
    {"DDITT", "DITTA", "Ditta"},
    {"DCANT", "CANT", "Sede o Cantiere"},
};

// Field positions of the attendance table, looked up once per gathering so
// that the walk reads by position.
struct RovuFields {
  int cod, nome, comm, descom, ditta, data, orec, tgas;
  explicit RovuFields(const dbf::Table &t)
      : cod(t.fieldIndex("COD")), nome(t.fieldIndex("NOME")), comm(t.fieldIndex("COMM")),
        descom(t.fieldIndex("DESCOM")), ditta(t.fieldIndex("DITTA")), data(t.fieldIndex("DATA")),
        orec(t.fieldIndex("OREC")), tgas(t.fieldIndex("TGAS")) {}
};

// The first value is kept as stored; later ones are added as hour texts.
void addHours(std::string &total, const std::string &hours) { total = SUMORE(total, hours, true); }

} // namespace

// TotalsKind::Ditta, value 2, gives {"DDITT", "DITTA", "Ditta"}.
const TotalsChoice &totalsChoice(TotalsKind kind) { return kChoices[static_cast<int>(kind)]; }

// Code "  12" with description "Scavi" gives "[12] Scavi"; a code of blanks gives " " whatever the
// description.
std::string jobOrderText(const std::string &code, const std::string &description) {
  if (AllTrim(code).empty())
    return " ";
  return "[" + AllTrim(code) + "] " + description;
}

std::vector<RIGACOMM> RIGACOMMROWS(tables::TableServer &rovu, int year, int month) {
  std::vector<RIGACOMM> rows;
  dbf::Table *t = rovu.engine();
  if (!t)
    return rows;
  // February 2012 gives n = 29, so each row has 29 day slots and the range runs from 01/02 to
  // 29/02.
  const int n = Date::daysInMonth(year, month);
  const Date first = Date::fromYmd(year, month, 1);
  const Date last = Date::fromYmd(year, month, n);
  // Without this order nothing is gathered and no filter is set.
  if (!rovu.selectOrder("COMDIT"))
    return rows;
  const RovuFields f(*t);
  // The paid hours of the monthly summary per employee, and no others.
  rovu.setFilter([first, last, data = f.data, tgas = f.tgas](const dbf::Table &r) {
    const Date d = r.getDate(data);
    return d >= first && d <= last && countsInPaidHours(r.getString(tgas));
  });
  // A record that differs from the previous one in job order or employee code opens a new row, so
  // an employee met again after another's records gets a second row.
  std::string lastComm, lastCod;
  dbf::Table::ReadTransaction read(*t);
  for (rovu.goTop(); !rovu.eof(); rovu.skip()) {
    const std::string comm = t->getString(f.comm);
    const std::string cod = t->getString(f.cod);
    const std::string orec = t->getString(f.orec);
    // The filter keeps the date within the month, so d - 1 is always an index into the row's days.
    const int d = t->getDate(f.data).day();
    if (rows.empty() || comm != lastComm || cod != lastCod) {
      RIGACOMM row;
      row.days.resize(size_t(n));
      row.name = t->getString(f.nome);
      row.company = t->getString(f.ditta);
      row.jobOrder = jobOrderText(comm, t->getString(f.descom));
      rows.push_back(std::move(row));
      lastComm = comm;
      lastCod = cod;
    }
    // A second record on the same day adds its hours to the first.
    std::optional<std::string> &day = rows.back().days[size_t(d - 1)];
    if (day)
      addHours(*day, orec);
    else
      day = orec;
  }
  return rows;
}

int TOTALSDATECHECK(const Date &from, const Date &to) {
  const Date today = clock::today();
  // The from check comes first, so a range that is wrong at both ends returns 1. With today
  // 10/05/11, a from date of 05/05/11 and a to date of 01/05/11 returns 2.
  if (!from.empty() && from > today)
    return 1;
  if (to.empty() || to > today || (!from.empty() && to < from))
    return 2;
  return 0;
}

namespace {

// Walks the kind's date order from `from` to `to` (an empty from date is
// eight blanks, below every stored date) and hands each record whose hours
// are paid hours, as the monthly summary per employee counts them, to `visit`.
template <typename Visit>
void walkRange(tables::TableServer &rovu, TotalsKind kind, const Date &from, const Date &to, Visit visit) {
  dbf::Table *t = rovu.engine();
  // With no engine or no order, visit is never called and the callers return no rows.
  if (!t || !rovu.selectOrder(totalsChoice(kind).order))
    return;
  const int tgas = t->fieldIndex("TGAS");
  rovu.setScope(from.dtos(), to.dtos());
  dbf::Table::ReadTransaction read(*t);
  for (rovu.goTop(); !rovu.eof(); rovu.skip())
    if (countsInPaidHours(t->getString(tgas)))
      visit(*t);
}

} // namespace

std::vector<RIGATOT> RIGATOTROWS(tables::TableServer &rovu, TotalsKind kind, const Date &from,
                                 const Date &to) {
  std::vector<RIGATOT> rows;
  std::unordered_map<std::string, size_t> where;
  // These positions stay -1 only when there is no engine, and then walkRange returns before any
  // read.
  int group = -1, orec = -1;
  if (const dbf::Table *t = rovu.engine()) {
    group = t->fieldIndex(totalsChoice(kind).field);
    orec = t->fieldIndex("OREC");
  }
  walkRange(rovu, kind, from, to, [&](const dbf::Table &t) {
    std::string value = t.getString(group);
    std::string hours = t.getString(orec);
    // Values met in the order A, B, A make two rows, with A's second hours added to its first row.
    const auto [it, added] = where.try_emplace(value, rows.size());
    if (added)
      rows.push_back({std::move(value), std::move(hours)});
    else
      addHours(rows[it->second].hours, hours);
  });
  return rows;
}

std::vector<RIGASEDE> RIGASEDEROWS(tables::TableServer &rovu, const Date &from, const Date &to) {
  std::vector<RIGASEDE> rows;
  std::unordered_map<std::string, size_t> where;
  int cant = -1, nome = -1, orec = -1;
  if (const dbf::Table *t = rovu.engine()) {
    cant = t->fieldIndex("CANT");
    nome = t->fieldIndex("NOME");
    orec = t->fieldIndex("OREC");
  }
  walkRange(rovu, TotalsKind::Sede, from, to, [&](const dbf::Table &t) {
    std::string site = t.getString(cant);
    std::string name = t.getString(nome);
    // Trimming the site first keeps one key per site and employee pair even when the site field is
    // padded.
    std::string key = RTrim(site) + name;
    std::string hours = t.getString(orec);
    const auto [it, added] = where.try_emplace(key, rows.size());
    if (added)
      rows.push_back({std::move(key), std::move(site), std::move(name), std::move(hours)});
    else
      addHours(rows[it->second].hours, hours);
  });
  return rows;
}

OPZTOT OPZTOTOF(TotalsKind kind, const Date &from, const Date &to) {
  // An open end of the range prints as nothing, not as the empty date's picture.
  const auto shown = [](const Date &d) { return d.empty() ? std::string() : d.text(); };
  // An empty from date with a to date of 31/12/11 gives "dal  al 31/12/11".
  return {totalsChoice(kind).label, "dal " + shown(from) + " al " + shown(to)};
}

} // namespace vdz::reports
