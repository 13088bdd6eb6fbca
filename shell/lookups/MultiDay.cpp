#include "shell/lookups/MultiDay.h"

#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/HourTexts.h"
#include "tables/Values.h"

#include <functional>

namespace vdz {
namespace {

constexpr const char *kRoutine = "MULTGIU";
constexpr int kModeEdit = 5;  // lock mode of edits and deletions
constexpr int kModeBatch = 1; // lock mode of rows being appended

// The row the caller stands on, read before anything moves.
struct CurrentRow {
  uint32_t recno = 0;
  std::string nome, gass;
  Date data, assdal, assal;
};

// What one call changed, so that it can be undone whole.
class Changes {
public:
  explicit Changes(tables::TableServer &work) : work_(work) {}

  // Locks, deletes and releases one row. `holder` names another operator
  // holding it (the row is then untouched); `error` a failed write.
  struct Outcome {
    std::string holder, error;
  };
  Outcome remove(uint32_t recno) {
    bool took = false;
    const std::string holder = outside::BRec(*work_.engine(), recno, kModeEdit, kRoutine, &took);
    if (!holder.empty())
      return {holder, {}};
    const bool done = work_.goTo(recno) && work_.deleteRecord().ok() && work_.commit().ok();
    if (done)
      deleted_.push_back(recno);
    release(recno, took);
    return {{}, done ? std::string() : failure()};
  }

  // Appends and fills one row under its lock; an empty text when written.
  std::string write(const std::function<bool(tables::TableServer &)> &fill) {
    if (!work_.append().ok())
      return failure();
    const uint32_t recno = work_.recNo();
    appended_.push_back(recno);
    // No one else can hold a row that did not exist a moment ago.
    bool took = false;
    (void)outside::BRec(*work_.engine(), recno, kModeBatch, kRoutine, &took);
    const bool done = fill(work_) && work_.commit().ok();
    release(recno, took);
    return done ? std::string() : failure();
  }

  // Puts back every row this call deleted and removes every row it added.
  void undo() {
    work_.clearFilter();
    for (uint32_t r : appended_)
      if (work_.goTo(r))
        (void)work_.deleteRecord();
    for (uint32_t r : deleted_)
      if (work_.goTo(r))
        (void)work_.recall();
    (void)work_.commit();
    appended_.clear();
    deleted_.clear();
  }

private:
  // Only a lock this call took is released: one the caller already held
  // (an edit form on its own row) stays with the caller.
  void release(uint32_t recno, bool took) {
    if (took)
      (void)outside::URec(*work_.engine(), recno); // a failure is logged by the lock library; the row goes stale when this process ends
  }
  std::string failure() {
    std::string why = work_.engine() ? work_.engine()->lastError() : std::string();
    return why.empty() ? std::string("scrittura non riuscita") : why;
  }

  tables::TableServer &work_;
  std::vector<uint32_t> deleted_, appended_;
};

// Every row of the stored period: same employee, same code, bounds inside
// the stored ones.
std::vector<uint32_t> periodRows(tables::TableServer &work, const CurrentRow &cur) {
  std::vector<uint32_t> rows;
  work.selectOrder("NOME");
  const std::string employee = tables::exactKey(cur.nome, 35);
  work.setScope(employee, employee);
  const std::string gass = cur.gass;
  const Date from = cur.assdal, to = cur.assal;
  work.setFilter([gass, from, to](const dbf::Table &row) {
    if (row.getString("GASS") != gass)
      return false;
    const Date dal = row.getDate("ASSDAL"), al = row.getDate("ASSAL");
    return !dal.empty() && !al.empty() && dal >= from && al <= to;
  });
  for (work.goTop(); !work.eof(); work.skip(1))
    rows.push_back(work.recNo());
  work.clearFilter();
  work.clearScope();
  return rows;
}

// Paid hours of one day in the stored 5-character form; "" for none.
std::string hoursOfDay(const JustificationPeriod &p, const Date &day) {
  std::string h;
  if (ORA58(p.hours, true) != "00:00:00") {
    h = p.hours;
  } else {
    const size_t i = static_cast<size_t>(day.dayOfWeek() - 1);
    if (i >= p.week.size())
      return {};
    h = p.week[i].dailyTotal;
  }
  h = PadL(ORA4(h), 5);
  return ORA58(h) == "00:00" ? std::string() : h;
}

} // namespace

std::vector<GIORNOCONTR> contractWeek(const DETTCONTR &contract) {
  return {contract.week.begin(), contract.week.end()};
}

std::string MULTGIU(std::string_view mode, tables::TableServer &rovu, const JustificationPeriod &p) {
  if (!rovu.isOpen() || (mode != "P" && mode != "M" && mode != "Z"))
    return {};
  const bool removes = mode != "P";
  const bool writes = mode != "Z";

  CurrentRow cur;
  if (!rovu.eof()) {
    cur.recno = rovu.recNo();
    cur.nome = rovu.get("NOME");
    cur.gass = rovu.get("GASS");
    cur.data = rovu.date("DATA");
    cur.assdal = rovu.date("ASSDAL");
    cur.assal = rovu.date("ASSAL");
  }
  // Changing or deleting needs the row it starts from.
  if (removes && cur.recno == 0)
    return {};

  Date first = p.first, last = p.last;
  if (first.empty() && last.empty())
    first = last = cur.data;
  if (writes && (first.empty() || last.empty()))
    return {};

  // The delete mode is confirmed by its caller; this question speaks of a change.
  if (mode == "M" && (first != cur.assdal || last != cur.assal) &&
      !outside::Conferma(nullptr, "Il periodo selezionato per la modifica non coincide con\r"
                                  "il periodo di origine, le cui ore verranno interamente\r"
                                  "eliminate e sostituite solo nel periodo selezionato.\r\r"
                                  "Sei sicuro di avviare la modifica ?"))
    return {};

  tables::TableServer work(rovu.decl(), rovu.folders(), tables::TableServer::Mode::Shared);
  if (!work.isOpen())
    return {};
  Changes changes(work);
  std::string holder, failed;

  if (removes) {
    const bool singleDay = cur.assdal.empty() && cur.assal.empty();
    const std::vector<uint32_t> rows = singleDay ? std::vector<uint32_t>{cur.recno} : periodRows(work, cur);
    for (uint32_t r : rows) {
      const Changes::Outcome o = changes.remove(r);
      holder = o.holder;
      failed = o.error;
      if (!holder.empty() || !failed.empty())
        break;
    }
  }

  if (writes && holder.empty() && failed.empty()) {
    const bool period = first != last;
    for (Date day = first; day <= last && failed.empty(); day = day + 1) {
      const std::string hours = hoursOfDay(p, day);
      if (hours.empty())
        continue;
      failed = changes.write([&](tables::TableServer &t) {
        bool ok = t.put("DATA", day).ok() && t.put("DITTA", p.ditta).ok() && t.put("REPARTO", p.reparto).ok() &&
                  t.put("NOME", p.nome).ok() && t.put("COD", p.cod).ok() && t.put("DESCOM", p.descom).ok() &&
                  t.put("COMM", p.comm).ok() && t.put("CANT", p.cant).ok() && t.put("OREC", hours).ok() &&
                  t.put("GASS", p.gass).ok() && t.put("DESAS", p.desas).ok();
        if (ok && period)
          ok = t.put("ASSDAL", first).ok() && t.put("ASSAL", last).ok();
        return ok;
      });
    }
  }

  if (!holder.empty() || !failed.empty())
    changes.undo();
  if (!failed.empty())
    outside::Error(nullptr, tables::withRebuildAdvice("Impossibile aggiornare le ore di presenza: " + failed, work));
  else if (const dbf::Status s = work.close(); !s)
    outside::Error(nullptr, tables::withRebuildAdvice("Impossibile aggiornare le ore di presenza: " + s.text(), work));

  // The caller's view is stale now; it stands past its last row until the
  // caller refreshes.
  rovu.goBottom();
  rovu.skip(1);
  return holder;
}

} // namespace vdz
