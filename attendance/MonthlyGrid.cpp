/*
 * Holds one employee's month of ROVU hours as up to 31 day cells with ordinary and justification
 * totals, and writes changes back. FILTRA must run first: it picks the name, reads each day of the
 * date's month into the cells and sets the year, month, last day and contract week that leaveCell,
 * AGGIORNA, ELIMINA and fillPaidHours use. AGGIORNA and ELIMINA lock the rows they touch, write
 * inside one WriteBatch and release the locks afterwards. ROVU is the caller's server, so each
 * method sets the order and scope it needs; contracts, supplement types and holidays come from
 * read-only servers opened in the constructor.
 */
#include "attendance/MonthlyGrid.h"

#include "acquisition/Supplements.h"
#include "attendance/DailyList.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"
#include "shell/services/PeriodDates.h"
#include "tables/Values.h"

#include <map>

namespace vdz {
namespace {

constexpr int kModeEdit = 5;
constexpr size_t kNameWidth = 35;
// One day in seconds; AGGIORNA refuses only more than this, so 24:00 is accepted.
constexpr std::int64_t kDaySeconds = 86400;

// Indexed by dayOfWeek minus one, so 1 is Sunday and 7 is Saturday.
const char *const kWeekdays[7] = {"Domenica", "Lunedì", "Martedì", "Mercoledì", "Giovedì", "Venerdì", "Sabato"};

// Hours in the stored five-character form: " 8:30", "10:15", "24:00".
std::string storedHours(std::string_view hhmm) { return PadL(hhmm, 5); }

// The justification sum of a day's supplements, in the stored form.
std::string secondsAsStored(std::int64_t seconds) {
  return ORA4(Left(timeText(seconds), 5));
}

// An empty list makes no call to the lock library.
void release(dbf::Table &t, const std::vector<uint32_t> &recnos) {
  // A failed release is logged by the lock library; the lock goes stale
  // when this process ends.
  if (!recnos.empty())
    static_cast<void>(outside::URec(t, recnos));
}

// The records in the server's current scope.
std::vector<uint32_t> scopedRecords(tables::ROVU &rovu) {
  // Records are gathered first so the caller can delete or edit them without disturbing this walk;
  // the server is left past its last row.
  std::vector<uint32_t> r;
  for (rovu.goTop(); !rovu.eof(); rovu.skip())
    r.push_back(rovu.recNo());
  return r;
}

// Locks every record of `recnos` as one change; on refusal the user is told
// who holds one and FALSE comes back with nothing taken.
bool lockAll(outside::Owner owner, tables::ROVU &rovu, const std::vector<uint32_t> &recnos, std::string_view routine,
             std::vector<uint32_t> &took) {
  // No records is success with nothing locked.
  if (recnos.empty())
    return true;
  const std::string holder = outside::BRec(*rovu.engine(), recnos, kModeEdit, routine, &took);
  if (holder.empty())
    return true;
  outside::Warning(owner, heldRecordText(holder, kRetryLater));
  return false;
}

// Every status of the list is produced before the call, so each put of a group is tried even after
// one fails; only the first failure's text is kept.
std::string firstFailure(std::initializer_list<dbf::Status> all) {
  for (const dbf::Status &s : all)
    if (!s)
      return s.text();
  return {};
}

} // namespace

std::string weekdayName(int dayOfWeek) {
  // Any other number gives an empty name.
  return dayOfWeek >= 1 && dayOfWeek <= 7 ? kWeekdays[dayOfWeek - 1] : std::string();
}

std::string dayDetailCaption(const Date &day, std::string_view name) {
  return weekdayName(day.dayOfWeek()) + " " + day.text() + " dettaglio ore di " + RTrim(name);
}

// Employees are read once, in NOME order when that order exists; the first becomes FILTRA's
// default name.
MonthlyGrid::MonthlyGrid(tables::ROVU &rovu)
    : rovu_(rovu), contr_(rovu.folders(), tables::TableServer::Mode::SharedReadOnly),
      caas_(rovu.folders(), tables::TableServer::Mode::SharedReadOnly),
      feste_(rovu.folders(), tables::TableServer::Mode::SharedReadOnly) {
  if (!caas_.selectOrder("TIPCO"))
    LOGG("e", "Ordine TIPCO di CAAS non disponibile");
  if (!feste_.selectOrder("DATA"))
    LOGG("e", "Ordine DATA di FESTE non disponibile");
  tables::MACCOP m(rovu.folders(), tables::TableServer::Mode::SharedReadOnly);
  if (!m.selectOrder("NOME"))
    LOGG("e", "Ordine NOME di MACCOP non disponibile");
  for (m.goTop(); !m.eof(); m.skip())
    employees_.push_back({m.get("NOME"), m.get("CODCO")});
  // Read only: nothing to save, so the close has nothing to fail on.
  static_cast<void>(m.close());
}

void MonthlyGrid::PNOME(std::string_view name) { snomeok_ = std::string(name); }

std::string MonthlyGrid::nameKey() const { return tables::exactKey(snomeok_, kNameWidth); }

// Any filter left by another user of the server is dropped first, so the scope alone decides the
// rows.
void MonthlyGrid::scope(std::string_view order, const std::string &key) {
  rovu_.clearFilter();
  // Without the order the scope would cut another order's keys: show nothing.
  if (!rovu_.selectOrder(order)) {
    LOGG("e", "Ordine " + std::string(order) + " di ROVU non disponibile");
    rovu_.setScope(std::string("\x01"), std::string("\x01"));
  } else {
    rovu_.setScope(key, key);
  }
  rovu_.goTop();
}

bool MonthlyGrid::FILTRA(bool labels, const Date &ddata, const std::string &windowName) {
  ddata_ = ddata;
  windowName_ = windowName;
  // A blank name stays blank when there is no employee; otherwise it takes windowName when that is
  // not blank, else the first employee.
  if (AllTrim(snomeok_).empty())
    snomeok_ = employees_.empty()          ? std::string()
               : !AllTrim(windowName).empty() ? windowName
                                              : employees_.front().nome;
  scope("DNOME", ddata.dtos() + nameKey());
  std::string to, tg;
  // Without a name or a date no day is read and the cells keep their contents.
  if (!AllTrim(snomeok_).empty() && !ddata.empty()) {
    info_ = INFOP("", snomeok_);
    week_ = DETTCO(info_.codco, &contr_).week;
    NDAY = ddata.day();
    NMESE = ddata.month();
    NANNO = ddata.year();
    NULTIMO = FINEMESE(ddata).day();
    aore_.clear();
    // One read transaction covers every day's reads of the month.
    dbf::Table::ReadTransaction reading(*rovu_.engine());
    for (int n = 1; n <= NULTIMO; ++n) {
      const Date day = Date::fromYmd(NANNO, NMESE, n);
      MonthCell &cell = cells[n - 1];
      rovu_.setScope(day.dtos() + nameKey(), day.dtos() + nameKey());
      rovu_.goTop();
      if (labels) {
        cell.red = contractDay(week_, day.dayOfWeek()).dayOff;
        cell.label = Upper(weekdayName(day.dayOfWeek()));
        cell.number = std::to_string(n);
      }
      std::string o, g;
      int ordinaryRows = 0;
      for (; !rovu_.eof(); rovu_.skip()) {
        // Rows with no justification code add to the ordinary hours; the rest add to the
        // justification hours.
        if (AllTrim(rovu_.get("GASS")).empty()) {
          o = SUMORE(o, rovu_.get("OREC"), true);
          ++ordinaryRows;
        } else {
          g = SUMORE(g, rovu_.get("OREC"), true);
        }
      }
      cell.enabled = true;
      cell.ordinary = PadL(o, 5);
      cell.justification = g;
      // With two or more ordinary rows a day is read-only, since AGGIORNA would write the one
      // typed value into each of them.
      cell.readOnly = ordinaryRows >= 2;
      // aore_ keeps each day's unpadded ordinary sum, which leaveCell compares against and takes
      // off the totals.
      aore_.push_back(o);
      to = SUMORE(to, o, true);
      tg = SUMORE(tg, g, true);
    }
    // Days past the month's end, such as the 31st of a 30-day month, are emptied and disabled.
    for (int n = NULTIMO + 1; n <= 31; ++n) {
      MonthCell &cell = cells[n - 1];
      cell.label.clear();
      cell.number.clear();
      cell.ordinary.clear();
      cell.justification.clear();
      cell.enabled = false;
    }
  }
  rovu_.goTop();
  FTTOTT = to;
  // The false flag takes away, as leaveCell shows: FTTOTT1 is ordinary minus justification, e.g.
  // 160:00 and 8:00 give 152:00, and leaveCell rebuilds FTTOTT as FTTOTT1 plus FTTOTT2.
  FTTOTT1 = SUMORE(to, tg, false);
  FTTOTT2 = tg;
  // TRUE when the month has no ordinary hours.
  return hourTextSeconds(to) == 0;
}

MonthlyGrid::Leave MonthlyGrid::leaveCell(outside::Owner owner, int n, bool ordinary, std::string_view text) {
  if (AllTrim(snomeok_).empty() || n < 1 || n > NULTIMO)
    return Leave::Ignored;
  // NDAY follows the last cell left, ordinary or not, so selectedDay and ELIMINA act on it.
  NDAY = n;
  if (!ordinary)
    return Leave::Selected;
  // A zero entry, or a cell emptied altogether, is no change: hours go
  // with Elimina.
  const std::string value = STRORA(text);
  if (value.empty())
    return Leave::Unchanged;
  // Both sides are padded to five characters: a stored 8:00 gives " 8:00", so typing 8:00 again is
  // no change.
  const std::string now = storedHours(value);
  const std::string &stored = aore_[size_t(n - 1)];
  const std::string old = storedHours(stored.empty() ? "0:00" : stored);
  if (Left(old, now.size()) == now)
    return Leave::Unchanged;
  if (!AGGIORNA(owner, n, now))
    return Leave::Refused;
  cells[size_t(n - 1)].ordinary = std::string(text);
  // Totals move by the difference: a day changed from 8:00 to 6:00 takes FTTOTT1 from 152:00 to
  // 150:00 and FTTOTT from 160:00 to 158:00.
  FTTOTT1 = SUMORE(SUMORE(FTTOTT1, now, true), stored, false);
  aore_[size_t(n - 1)] = AllTrim(now);
  FTTOTT = SUMORE(FTTOTT1, FTTOTT2, true);
  return Leave::Saved;
}

bool MonthlyGrid::AGGIORNA(outside::Owner owner, int n, std::string_view value) {
  if (AllTrim(value).empty() || n < 1 || n > NULTIMO)
    return false;
  // The limit is checked before any lock or write, so a refusal leaves the day as it was.
  const std::int64_t seconds = std::int64_t(MSECS(value, true));
  if (seconds > kDaySeconds) {
    outside::Error(owner, "Non è possibile lavorare oltre 24 ore al giorno");
    return false;
  }
  const Date day = Date::fromYmd(NANNO, NMESE, n);
  const std::string hours = storedHours(AllTrim(value));
  const std::vector<COPPIATIMB> row{{"", "", std::string(value), std::string(value), day, "", ""}};
  // FSUPP is given the read-only servers, the contract week and the new seconds; its list is what
  // gets appended below as justification rows.
  const std::vector<GIUSTAUTO> items = FSUPP(caas_, feste_, week_, seconds, row, 0, true).list;

  if (!rovu_.isOpen()) {
    outside::Error(owner, "Impossibile salvare le ore del giorno: archivio non aperto");
    return false;
  }
  dbf::Table &t = *rovu_.engine();
  scope("DNOME", day.dtos() + nameKey());
  const std::vector<uint32_t> existing = scopedRecords(rovu_);
  std::vector<uint32_t> took;
  // Every existing row of the day is locked before the first write; a refusal returns with nothing
  // changed.
  if (!lockAll(owner, rovu_, existing, "TCGM_MEN:AGGIORNA", took))
    return false;

  // Notifications are held for the whole batch and resumed whatever its outcome.
  t.suspendNotifications();
  std::string why;
  {
    dbf::Table::WriteBatch batch(t);
    why = batch.status() ? std::string() : batch.status().text();
    bool found = false;
    for (uint32_t recno : existing) {
      if (!why.empty())
        break;
      if (!rovu_.goTo(recno) || rovu_.eof()) {
        why = "la presenza non esiste più";
        break;
      }
      // Rows with a blank ORE are deleted; rows appended here never set ORE, so rewriting a day
      // drops the rows and supplements of an earlier entry instead of adding to them.
      if (AllTrim(rovu_.get("ORE")).empty()) {
        why = firstFailure({rovu_.deleteRecord()});
      } else {
        // A kept row takes the new hours, and no plain row is then appended.
        found = true;
        why = firstFailure({rovu_.put("OREC", hours)});
      }
    }
    // Each appended row is written under its own lock, as every row of
    // the table that another operator might open meanwhile.
    auto appendRow = [&](std::string_view orec, const GIUSTAUTO *item) {
      if (!why.empty())
        return;
      if (const dbf::Status s = rovu_.append(); !s) {
        why = s.text();
        return;
      }
      const uint32_t recno = rovu_.recNo();
      bool mine = false;
      if (const std::string holder = outside::BRec(t, recno, kModeEdit, "TCGM_MEN:AGGIORNA", &mine);
          !holder.empty()) {
        why = tables::lockRefusalText(rovu_.folders(), holder, "riga bloccata da " + Upper(AllTrim(holder)));
        return;
      }
      why = firstFailure({rovu_.put("DATA", day), rovu_.put("NOME", snomeok_), rovu_.put("OREC", orec),
                          rovu_.put("DITTA", info_.ditta), rovu_.put("REPARTO", info_.reparto)});
      if (why.empty() && item)
        why = firstFailure({rovu_.put("TGAS", tables::kTgasSupplement), rovu_.put("GASS", item->code),
                            rovu_.put("DESAS", item->description)});
      if (why.empty())
        why = firstFailure({rovu_.commit()});
      if (mine)
        release(t, {recno});
    };
    if (!found)
      appendRow(hours, nullptr);
    for (const GIUSTAUTO &item : items)
      appendRow(secondsAsStored(item.seconds), &item);
    if (why.empty())
      why = firstFailure({rovu_.commit()});
    if (why.empty())
      why = firstFailure({batch.commit()});
  }
  t.resumeNotifications();
  // Locks of the existing rows are released only after the batch has ended.
  release(t, took);
  // The scope is set again since the appends and goTo calls moved the server.
  scope("DNOME", day.dtos() + nameKey());
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile salvare le ore del giorno " + day.text() + ": " + why, rovu_));
    return false;
  }
  // The justification cell shows the summed seconds of the new supplements in the stored form.
  if (!items.empty()) {
    std::int64_t sum = 0;
    for (const GIUSTAUTO &item : items)
      sum += item.seconds;
    cells[size_t(n - 1)].justification = secondsAsStored(sum);
  }
  return true;
}

Date MonthlyGrid::selectedDay() const {
  // NANNO stays 0 until FILTRA reads a month, and then the date given to FILTRA is the answer;
  // NDAY 0 falls back to the first.
  if (NANNO == 0)
    return ddata_;
  return Date::fromYmd(NANNO, NMESE, NDAY > 0 ? NDAY : 1);
}

// The NOME order keys name then day, the reverse of DNOME.
void MonthlyGrid::scopeSelectedDay() { scope("NOME", nameKey() + selectedDay().dtos()); }

bool MonthlyGrid::ELIMINA(outside::Owner owner, bool *deleted) {
  // *deleted turns TRUE only when every row was deleted and committed.
  if (deleted)
    *deleted = false;
  if (AllTrim(snomeok_).empty() || !rovu_.isOpen())
    return rovu_.eof();
  scopeSelectedDay();
  const std::vector<uint32_t> rows = scopedRecords(rovu_);
  std::vector<uint32_t> took;
  // A day with no rows, or a refused lock, deletes nothing but still refills.
  if (!rows.empty() && lockAll(owner, rovu_, rows, "TCGM_MEN:ELIMINA", took)) {
    dbf::Table &t = *rovu_.engine();
    std::string why;
    {
      dbf::Table::WriteBatch batch(t);
      why = batch.status() ? std::string() : batch.status().text();
      for (uint32_t recno : rows)
        if (why.empty())
          why = rovu_.goTo(recno) ? firstFailure({rovu_.deleteRecord()}) : "la presenza non esiste più";
      if (why.empty())
        why = firstFailure({rovu_.commit()});
      if (why.empty())
        why = firstFailure({batch.commit()});
    }
    release(t, took);
    if (!why.empty())
      outside::Error(owner, tables::withRebuildAdvice("Impossibile eliminare le ore del giorno " + selectedDay().text() + ": " + why, rovu_));
    else if (deleted)
      *deleted = true;
  }
  refill();
  return rovu_.eof();
}

bool MonthlyGrid::fillPaidHours(outside::Owner owner, bool all) {
  if (!rovu_.isOpen() || NULTIMO == 0)
    return true;
  std::vector<MonthEmployee> whom;
  // All means every employee read in the constructor; otherwise only the current name, with its
  // contract code looked up again.
  if (all)
    whom = employees_;
  else if (!AllTrim(snomeok_).empty())
    whom.push_back({snomeok_, INFOP("", snomeok_).codco});
  // One look-up table and one contract detail per code for the whole run.
  tables::MACCOP maccop(rovu_.folders(), tables::TableServer::Mode::SharedReadOnly);
  const bool byName = maccop.selectOrder("NOME");
  // Contract weeks are cached by code, so employees sharing a contract read it once.
  std::map<std::string, std::array<GIORNOCONTR, 7>> weeks;
  dbf::Table &t = *rovu_.engine();
  std::string why;
  scope("NOME", std::string());
  {
    dbf::Table::WriteBatch batch(t);
    why = batch.status() ? std::string() : batch.status().text();
    for (const MonthEmployee &e : whom) {
      if (!why.empty())
        break;
      const std::string key = tables::exactKey(e.nome, kNameWidth);
      // An employee missing from MACCOP still gets rows, with blank COD, DITTA and REPARTO.
      const bool known = byName && maccop.seek(key);
      const std::string cod = known ? maccop.get("COD") : std::string();
      const std::string ditta = known ? maccop.get("DITTA") : std::string();
      const std::string reparto = known ? maccop.get("REPARTO") : std::string();
      auto week = weeks.find(e.codco);
      if (week == weeks.end())
        week = weeks.emplace(e.codco, DETTCO(e.codco, &contr_).week).first;
      for (int n = 1; n <= NULTIMO && why.empty(); ++n) {
        const Date day = Date::fromYmd(NANNO, NMESE, n);
        rovu_.setScope(key + day.dtos(), key + day.dtos());
        rovu_.goTop();
        // Any row on the day, ordinary or justification, leaves the day alone; only empty days get
        // the contract's daily total, and only when it is above zero.
        if (!rovu_.eof())
          continue;
        const std::string hours = ORA4(contractDay(week->second, day.dayOfWeek()).dailyTotal);
        if (hourTextSeconds(hours) <= 0)
          continue;
        // The first failed append or put stops every later day and employee, and the commits below
        // are skipped.
        if (const dbf::Status s = rovu_.append(); !s) {
          why = s.text();
          break;
        }
        why = firstFailure({rovu_.put("NOME", e.nome), rovu_.put("COD", cod), rovu_.put("DITTA", ditta),
                            rovu_.put("REPARTO", reparto), rovu_.put("DATA", day),
                            rovu_.put("OREC", storedHours(hours))});
      }
    }
    if (why.empty())
      why = firstFailure({rovu_.commit()});
    if (why.empty())
      why = firstFailure({batch.commit()});
  }
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile inserire le ore retribuite: " + why, rovu_));
    return false;
  }
  return true;
}

// Deletes the server's current row under its own lock; FALSE when there is no row, the lock is
// refused or the write fails.
bool VIEWPREMEN_ELIMINA(outside::Owner owner, tables::ROVU &rovu) {
  if (rovu.eof() || !rovu.isOpen())
    return false;
  dbf::Table &t = *rovu.engine();
  const uint32_t recno = rovu.recNo();
  bool took = false;
  if (const std::string holder = outside::BRec(t, recno, kModeEdit, "VIEWPREMEN:ELIMINA", &took); !holder.empty()) {
    outside::Warning(owner, heldRecordText(holder, kRetryLater));
    return false;
  }
  const dbf::Status s = rovu.deleteRecord();
  const dbf::Status c = s ? rovu.commit() : s;
  if (took)
    release(t, {recno});
  // The server goes back to its first row whether or not the deletion succeeded.
  rovu.goTop();
  if (!c) {
    outside::Error(owner, tables::withRebuildAdvice("Impossibile eliminare la presenza: " + c.text(), rovu));
    return false;
  }
  return true;
}

} // namespace vdz
