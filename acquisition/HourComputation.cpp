#include "acquisition/HourComputation.h"

#include "acquisition/DayDeductions.h"
#include "acquisition/DayWriter.h"
#include "acquisition/PunchPairing.h"
#include "acquisition/Supplements.h"
#include "platform/clock.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Contract.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"
#include "tables/Values.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace vdz {

namespace {

constexpr std::string_view kRoutine = "CALCORE";
constexpr size_t kNameWidth = 35;
// Punches locked in one change of the lock table.
constexpr size_t kLockBatch = 256;

// The summer period of the shared settings ("dd/mm-dd/mm") as month*100+day
// bounds, with the contract that replaces the employees' own in it.
struct Summer {
  bool active = false;
  int from = 0, to = 0;
  std::string code;
  DETTCONTR detail;

  bool covers(const Date &day) const {
    if (!active || day.empty())
      return false;
    const int md = day.month() * 100 + day.day();
    return from <= to && md >= from && md <= to;
  }
};

int monthDay(std::string_view ddmm, int year) {
  const Date d = Date::fromText(std::string(ddmm) + "/" + std::to_string(year));
  return d.empty() ? 0 : d.month() * 100 + d.day();
}

class Computation {
public:
  Computation(const Date &first, const Date &last, std::string_view name)
      : first_(first), last_(last.empty() ? clock::today() : last), name_(RTrim(name)) {}

  bool run();

private:
  bool nameMatches(std::string_view nome) const { return name_.empty() || RTrim(nome) == name_; }
  void phaseText(const Date &day, std::string_view phase);
  bool phase1();
  void restorePunches();
  bool phase2();
  void phase3();
  void computeEmployee(const EmployeeRow &e);
  bool lockEmployeePunches(const std::string &scope);
  void computeDay(const EmployeeRow &e, const Date &day);
  const DETTCONTR &contractFor(const EmployeeRow &e, const Date &day);
  void returnCarryOver();
  void refusedBy(const std::string &holder);
  void clearPendingDate();
  void failWrite(const std::string &why);
  void restoreMarks();

  Date first_, last_;
  std::string name_;
  std::unique_ptr<PROGWIN> win_;
  std::string shown_;

  std::optional<tables::MOPERS> mopers_;
  std::optional<tables::ROVU> rovu_;
  std::optional<tables::CAAS> caas_;
  std::optional<tables::FESTE> feste_;
  std::optional<tables::CONTR> contr_;
  std::optional<tables::RIT> rit_;
  std::optional<tables::COMMESSE> commesse_;
  // The look-up tables are read in read transactions (declared after the
  // tables, so they end before the tables close).
  std::vector<std::unique_ptr<dbf::Table::ReadTransaction>> lookups_;
  void readAlong(tables::TableServer &t) {
    if (dbf::Table *e = t.engine())
      lookups_.push_back(std::make_unique<dbf::Table::ReadTransaction>(*e));
  }
  std::optional<PunchLocks> locks_;

  Date firstPunch_;
  std::map<std::uint32_t, std::string> previousMark_; // punches phase 1 changed
  std::vector<std::uint32_t> carryOver_;
  std::vector<std::string> holders_;
  bool complete_ = true;
  std::string writeError_; // the first write that failed
  std::optional<PendingCalc> pendingAtStart_; // "Calc" and "CalcN" when the run began

  std::string heldCode_;
  bool heldLoaded_ = false;
  DETTCONTR held_;
  Summer summer_;
};

void Computation::refusedBy(const std::string &holder) {
  complete_ = false;
  const std::string h = AllTrim(holder);
  if (!h.empty() && std::find(holders_.begin(), holders_.end(), h) == holders_.end())
    holders_.push_back(h);
}

void Computation::failWrite(const std::string &why) {
  complete_ = false;
  if (writeError_.empty())
    writeError_ = why;
}

// After a failed write of the computation every punch gets back the mark it
// had before the run, so nothing reads as computed that has no hours.
void Computation::restoreMarks() {
  tables::MOPERS &m = *mopers_;
  std::set<std::uint32_t> recs(locks_->marked().begin(), locks_->marked().end());
  for (const auto &[rec, mark] : previousMark_)
    recs.insert(rec);
  m.clearScope();
  for (std::uint32_t rec : recs) {
    if (!m.goTo(rec) || !locks_->take())
      continue; // held by someone else now: its mark is theirs to change
    const auto it = previousMark_.find(rec);
    dbf::Status s = m.put("OK", it == previousMark_.end() ? std::string(" ") : it->second);
    if (s)
      s = m.commit();
    locks_->release();
    if (!s)
      break; // the table refuses writes: the first failure is already reported
  }
  locks_->clearRefusal();
}

void Computation::phaseText(const Date &day, std::string_view phase) {
  const std::string text = name_.empty() ? "Preparazione calcolo del giorno " + day.text() + std::string(phase)
                                         : "Preparazione calcolo " + Upper(name_) + std::string(phase);
  if (text != shown_) {
    shown_ = text;
    win_->SetMessage(text);
  }
}

bool Computation::phase1() {
  tables::MOPERS &m = *mopers_;
  m.selectOrder("DNOME");
  m.setScope(first_.dtos(), last_.dtos());
  PROGSET(*win_, 1, int(std::max<uint32_t>(1, m.orderKeyCount())));
  // The punches to take, read first; then locked a batch at a time, so the
  // lock table changes once for many and other workstations wait for at
  // most one batch.
  struct Punch {
    std::uint32_t recno;
    Date day;
    std::string mark;
  };
  std::vector<Punch> punches;
  {
    dbf::Table::ReadTransaction reading(*m.engine());
    m.goTop();
    firstPunch_ = m.eof() ? Date() : m.date("DATA");
    for (; !m.eof(); m.skip(1))
      if (nameMatches(m.get("NOME")))
        punches.push_back({m.recNo(), m.date("DATA"), m.get("OK")});
  }
  bool ok = true;
  for (size_t from = 0; ok && from < punches.size(); from += kLockBatch) {
    const size_t to = std::min(punches.size(), from + kLockBatch);
    std::vector<std::uint32_t> recnos;
    for (size_t i = from; i < to; ++i)
      recnos.push_back(punches[i].recno);
    if (!locks_->takeAll(recnos)) {
      ok = false;
      break;
    }
    dbf::Table::WriteBatch change(*m.engine()); // the batch's marks, written as one
    if (!change.status()) {
      failWrite(change.status().text());
      return false;
    }
    for (size_t i = from; i < to; ++i) {
      const Punch &p = punches[i];
      phaseText(p.day, "  (fase 1)");
      if (!AllTrim(p.mark).empty()) {
        if (!m.goTo(p.recno)) {
          failWrite(m.engine()->lastError());
          return false;
        }
        previousMark_[p.recno] = p.mark;
        if (dbf::Status s = m.put("OK", " "); !s) {
          failWrite(s.text());
          return false;
        }
      }
      PROGMOV(*win_, 1);
    }
    if (dbf::Status s = change.commit(); !s) {
      failWrite(s.text());
      return false;
    }
    QL_APPEXECWHILEEVENT();
  }
  if (dbf::Status s = m.commit(); !s) {
    failWrite(s.text());
    return false;
  }
  if (!ok)
    refusedBy(locks_->holder());
  return ok;
}

// Every punch of the period gets back the mark it had before the run, and
// the run's locks on them go.
void Computation::restorePunches() {
  tables::MOPERS &m = *mopers_;
  m.selectOrder("DNOME");
  m.setScope(first_.dtos(), last_.dtos());
  int counter = 0;
  for (m.goTop(); !m.eof(); m.skip(1)) {
    if (auto it = previousMark_.find(m.recNo()); it != previousMark_.end() && locks_->holds(m.recNo()))
      if (dbf::Status s = m.put("OK", it->second); !s)
        failWrite(s.text());
    locks_->release();
    win_->SetMessage("Calcolo interrotto, ripristino ingressi " + std::to_string(counter++));
    QL_APPEXECWHILEEVENT();
  }
  if (dbf::Status s = m.commit(); !s)
    failWrite(s.text());
  m.clearScope();
}

bool Computation::phase2() {
  tables::ROVU &r = *rovu_;
  r.selectOrder("DNOME");
  r.setScope(first_.dtos(), last_.dtos());
  PROGSET(*win_, 1, int(std::max<uint32_t>(1, r.orderKeyCount())));
  // Every row to delete is locked first, so that a refusal deletes nothing.
  std::vector<std::uint32_t> rows, taken;
  std::string holder;
  for (r.goTop(); !r.eof(); r.skip(1)) {
    const bool owned = AllTrim(r.get("GASS")).empty() || r.get("TGAS") == tables::kTgasSupplement;
    if (owned && nameMatches(r.get("NOME"))) {
      phaseText(r.date("DATA"), "  (fase 2)");
      bool took = false;
      holder = outside::BRec(*r.engine(), 0, 1, kRoutine, &took);
      if (!holder.empty())
        break;
      rows.push_back(r.recNo());
      if (took)
        taken.push_back(r.recNo());
    }
    QL_APPEXECWHILEEVENT();
    PROGMOV(*win_, 1);
  }
  bool written = true;
  if (holder.empty())
    for (std::uint32_t rec : rows)
      if (r.goTo(rec))
        if (dbf::Status s = r.deleteRecord(); !s) {
          failWrite(s.text());
          written = false;
          break;
        }
  if (dbf::Status s = r.commit(); !s) {
    failWrite(s.text());
    written = false;
  }
  for (std::uint32_t rec : taken)
    (void)outside::URec(*r.engine(), rec); // a failure is logged by the lock library; the row goes stale when this process ends
  r.clearScope();
  if (!holder.empty()) {
    refusedBy(holder);
    return false;
  }
  return written;
}

const DETTCONTR &Computation::contractFor(const EmployeeRow &e, const Date &day) {
  if (summer_.covers(day))
    return summer_.detail;
  if (!heldLoaded_ || e.codco != heldCode_) {
    held_ = DETTCO(e.codco, &*contr_, &*rit_);
    heldCode_ = e.codco;
    heldLoaded_ = true;
  }
  return held_;
}

void Computation::computeDay(const EmployeeRow &e, const Date &day) {
  tables::MOPERS &m = *mopers_;
  const std::string key = " " + tables::exactKey(e.cod, 10) + day.dtos();
  m.setScope(key, key);
  m.goTop();
  if (m.eof())
    return;
  const DETTCONTR &c = contractFor(e, day);
  PairingRules rules;
  rules.week = &c.week;
  rules.ladder = &c.ladder;
  rules.earlyEntry = c.earlyEntry;
  rules.roundingStep = c.entryExitRounding;
  PairingResult r;
  if (c.scheduleType == 3 || c.scheduleType == 4) {
    rules.adjust = c.scheduleType == 4;
    r = APPREST(m, std::move(carryOver_), rules, *locks_);
  } else {
    rules.adjust = c.scheduleType == 2;
    r = APPRES(m, std::move(carryOver_), rules, *locks_);
  }
  carryOver_ = std::move(r.carryOver);
  if (!locks_->writeError().empty()) {
    failWrite(locks_->writeError());
    return;
  }
  if (locks_->refused()) {
    refusedBy(locks_->holder());
    locks_->clearRefusal();
  }
  PairList pairs = std::move(r.pairs);
  QL_APPEXECWHILEEVENT();
  if (pairs.empty())
    return;

  std::int64_t paid = TOTOREG(pairs);
  const int pause = int(c.day(day.dayOfWeek()).breakMinutes);
  if (pause > 0) {
    pairs = MENORE(std::move(pairs), pause, paid, MenoreMode::Break);
    paid = TOTOREG(pairs);
  }
  if (paid > 0 && c.dailyDeduction > 0) {
    pairs = MENORE(std::move(pairs), c.dailyDeduction, paid, MenoreMode::Spread);
    paid = TOTOREG(pairs);
  }
  if (paid > 0 && c.dailyTotalRounding > 0) {
    pairs = MENORE(std::move(pairs), c.dailyTotalRounding, paid, MenoreMode::Rounding);
    paid = TOTOREG(pairs);
  }
  QL_APPEXECWHILEEVENT();
  std::vector<GIUSTAUTO> supplements;
  if (paid > 0 && !pairs.empty()) {
    FSUPPRESULT s = FSUPP(*caas_, *feste_, c.week, paid, pairs, c.overtimeThreshold, c.wholeOvertime);
    supplements = std::move(s.list);
    if (s.withheldMinutes > 0)
      pairs = MENORE(std::move(pairs), s.withheldMinutes, paid, MenoreMode::Spread);
  }
  QL_APPEXECWHILEEVENT();
  if (pairs.empty())
    return;
  std::string holder;
  if (dbf::Status s = WRITEDAY(*rovu_, *commesse_, e, day, pairs, supplements, holder); !s)
    failWrite(s.text());
  if (!holder.empty())
    refusedBy(holder);
}

// Locks every unprocessed punch of the employee before any is changed. On a
// refusal the employee is left for a later run: the locks taken for it go,
// and its punches stay unprocessed.
bool Computation::lockEmployeePunches(const std::string &scope) {
  tables::MOPERS &m = *mopers_;
  m.setScope(scope, scope);
  std::vector<std::uint32_t> mine, wanted;
  {
    dbf::Table::ReadTransaction reading(*m.engine());
    for (m.goTop(); !m.eof(); m.skip(1))
      (locks_->holds(m.recNo()) ? mine : wanted).push_back(m.recNo());
  }
  if (!locks_->takeAll(wanted)) {
    refusedBy(locks_->holder());
    locks_->clearRefusal();
    for (std::uint32_t r : mine)
      locks_->release(r);
    return false;
  }
  return true;
}

void Computation::computeEmployee(const EmployeeRow &e) {
  tables::MOPERS &m = *mopers_;
  win_->SetMessage("Calcolo ore:  " + Upper(RTrim(e.nome)));
  const Date today = clock::today();
  PROGSET(*win_, 1, int(std::max<long>(1, firstPunch_.empty() ? 1 : today - firstPunch_)));
  QL_APPEXECWHILEEVENT();
  const std::string scope = " " + tables::exactKey(e.cod, 10);
  if (!lockEmployeePunches(scope))
    return;
  // The employee's marks and rows are each one change of their table: a
  // failure takes back the employee's whole computation, and the lock
  // table and the bags are written once for it.
  dbf::Table::WriteBatch punchesChange(*m.engine());
  dbf::Table::WriteBatch rowsChange(*rovu_->engine());
  for (const dbf::Table::WriteBatch *b : {&punchesChange, &rowsChange})
    if (!b->status()) {
      failWrite(b->status().text());
      return;
    }
  m.setScope(scope, scope);
  m.goTop();
  Date previous = firstPunch_;
  std::uint32_t lastFirst = 0;
  while (!m.eof()) {
    const Date day = m.date("DATA");
    if (m.recNo() == lastFirst)
      break; // a punch that could not be marked: leave it for a later run
    lastFirst = m.recNo();
    if (!previous.empty() && day > previous)
      PROGMOV(*win_, int(day - previous));
    previous = day;
    computeDay(e, day);
    if (!writeError_.empty())
      return; // nothing more is written once a write failed
    m.setScope(scope, scope);
    m.goTop();
  }
  // Hours first: punches marked without their hours would be lost to the
  // next run, hours without marks are simply computed again.
  if (dbf::Status s = rowsChange.commit(); !s) {
    failWrite(s.text());
    return;
  }
  if (dbf::Status s = punchesChange.commit(); !s) {
    failWrite(s.text());
    return;
  }
  locks_->flushReleases();
  QL_APPEXECWHILEEVENT();
}

void Computation::phase3() {
  const std::vector<std::string> prefs =
      RWVALINI(false, true, {IniEntry(ini::kOrEstD), IniEntry(ini::kOrEstC)});
  contr_.emplace(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  rit_.emplace(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  readAlong(*contr_);
  readAlong(*rit_);
  rit_->selectOrder("CODCON");
  if (const std::string period = prefs[0]; !period.empty()) {
    const int year = first_.empty() ? clock::today().year() : first_.year();
    summer_.from = monthDay(SubStr(period, 1, 5), year);
    summer_.to = monthDay(SubStr(period, 7, 5), year);
    summer_.code = DESCO2COD(prefs[1]);
    // Without a summer contract that exists, everybody keeps their own.
    summer_.active = summer_.from > 0 && summer_.to > 0 && !AllTrim(summer_.code).empty();
    if (summer_.active)
      summer_.detail = DETTCO(summer_.code, &*contr_, &*rit_);
  }

  carryOver_.clear();
  commesse_.emplace(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  readAlong(*commesse_);
  commesse_->selectOrder("SPROT");
  std::vector<EmployeeRow> employees;
  {
    tables::MACCOP emp(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    emp.selectOrder("NOME");
    auto take = [&] {
      if (!AllTrim(emp.get("CODCO")).empty())
        employees.push_back(
            {emp.get("COD"), emp.get("NOME"), emp.get("CODCO"), emp.get("DITTA"), emp.get("REPARTO")});
    };
    if (name_.empty()) {
      for (emp.goTop(); !emp.eof(); emp.skip(1))
        take();
    } else if (emp.seek(tables::exactKey(name_, kNameWidth))) {
      take();
    }
  }
  QL_APPEXECWHILEEVENT();

  mopers_->clearScope();
  mopers_->selectOrder("OKCODD");
  for (const EmployeeRow &e : employees) {
    computeEmployee(e);
    if (!writeError_.empty())
      return;
  }
}

void Computation::returnCarryOver() {
  tables::MOPERS &m = *mopers_;
  PROGSET(*win_, 1, int(std::max<size_t>(1, carryOver_.size())));
  m.clearScope();
  for (std::uint32_t rec : carryOver_) {
    if (m.goTo(rec)) {
      if (locks_->take()) {
        dbf::Status s = m.put("OK", " ");
        if (s)
          s = m.commit();
        if (!s)
          failWrite(s.text());
        locks_->release();
      } else {
        refusedBy(locks_->holder());
        locks_->clearRefusal();
      }
    }
    QL_APPEXECWHILEEVENT();
    PROGMOV(*win_, 1);
  }
  if (dbf::Status s = m.commit(); !s)
    failWrite(s.text());
  carryOver_.clear();
}

// The pending date goes only when this run recomputed it: a complete run
// for every employee over a period that holds it, with no date written
// since the run began.
void Computation::clearPendingDate() {
  if (!complete_ || !name_.empty() || !pendingAtStart_)
    return;
  const std::string &stored = pendingAtStart_->date;
  if (stored.empty())
    return;
  const Date pending = Date::fromText(stored);
  if (!pending.empty() && (pending < first_ || pending > last_))
    return;
  // A date written meanwhile stays for the next run.
  (void)CLEARCALC(*pendingAtStart_); // a failure is logged by CLEARCALC; "Calc" then stays for the next run
}

bool Computation::run() {
  if (!TOTLO(totlo::kRecalculation))
    return false;
  pendingAtStart_ = READCALC();
  win_ = NewPROGWIN();
  win_->Show();
  win_->SetCaption("Calcolo ore di presenza");
  win_->SetMessage("Attendere...");

  mopers_.emplace(tableFolders());
  rovu_.emplace(tableFolders());
  caas_.emplace(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  readAlong(*caas_);
  caas_->selectOrder("TIPCO");
  feste_.emplace(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  readAlong(*feste_);
  feste_->selectOrder("DATA");
  locks_.emplace(*mopers_);
  // Every punch and row of the run is locked and released one by one: keep
  // the lock table open meanwhile rather than opening it for each.
  std::optional<outside::LockBatch> lockBatch(std::in_place);

  if (!mopers_->isOpen() || !rovu_->isOpen()) {
    complete_ = false; // the open check has told the operator
  } else if (!phase1()) {
    restorePunches();
  } else if (!phase2()) {
    restorePunches();
  } else if (phase3(), !writeError_.empty()) {
    // "Calc" stays, so the next run computes the period again.
    if (const dbf::Status s = rovu_->close(); !s)
      failWrite(s.text());
    restoreMarks();
  } else {
    if (const dbf::Status s = rovu_->close(); !s)
      failWrite(s.text());
    lookups_.clear(); // nothing stays locked past the computing
    contr_.reset();
    rit_.reset();
    PROGMOV(*win_, 1);
    win_->SetMessage("Calcolo terminato, Chiusura archivi in corso ....");
    returnCarryOver();
  }

  // Locks of punches that no computed employee consumed.
  const std::set<std::uint32_t> left = locks_->taken();
  for (std::uint32_t rec : left)
    locks_->release(rec);
  locks_->flushReleases();
  lockBatch.reset();
  locks_.reset();
  if (mopers_->isOpen())
    if (const dbf::Status s = mopers_->close(); !s)
      failWrite(s.text());
  mopers_.reset();
  rovu_.reset();
  lookups_.clear();
  caas_.reset();
  feste_.reset();
  commesse_.reset();

  clearPendingDate();
  (void)TOTLO(totlo::kRelease); // a failure is logged by TOTLO; the token goes stale when this process ends
  QL_APPEXECWHILEEVENT();
  win_.reset();

  if (!writeError_.empty()) {
    // One message: what failed, in which table, and that the run is to be redone.
    outside::Error(nullptr, "Impossibile registrare il calcolo delle ore:\r" + writeError_ +
                                "\rIl calcolo delle ore non è stato completato: riprovare più tardi.");
  } else if (!holders_.empty()) {
    std::string who;
    bool lockTable = false;
    for (const std::string &h : holders_) {
      if (h == outside::kLockTableUnavailable) {
        lockTable = true;
        continue;
      }
      who += (who.empty() ? "" : ", ") + Upper(h);
    }
    const std::string retry = "Il calcolo delle ore non è stato completato: riprovare più tardi.";
    if (!who.empty())
      outside::Warning(nullptr, "L'utente " + who + " sta visualizzando i dati selezionati !\r" + retry);
    else if (lockTable)
      outside::Warning(nullptr, "Archivio dei blocchi (LOCK) non disponibile.\r" + retry);
  }
  return complete_;
}

} // namespace

bool CALCORE(const Date &first, const Date &last, std::string_view name) {
  return Computation(first, last, name).run();
}

} // namespace vdz
