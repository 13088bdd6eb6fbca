#include "acquisition/HourComputation.h"

#include "acquisition/DayDeductions.h"
#include "acquisition/DayWriter.h"
#include "acquisition/PunchPairing.h"
#include "acquisition/Supplements.h"
#include "platform/clock.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/lookups/Contract.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"
#include "tables/Values.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace vdz {

namespace {

constexpr IniKey kCalcAvv{ini::kDirectories, "CalcAvv"};
constexpr IniKey kCalcFin{ini::kDirectories, "CalcFin"};

std::string iniValue(const profile::Values &v, const IniKey &k) {
  return AllTrim(v.get(k.section, k.key).value_or(std::string()));
}

// Raises the start marker and reads the pending date with its counter, in
// one locked update: an import that writes the date after this also sees the
// marker raised. nullopt when the shared rovu.ini could not be written.
std::optional<PendingCalc> startCalcRun(std::string &marker) {
  PendingCalc p;
  const bool written = profile::update(G().INIDATI, [&](profile::Values &v) {
    p.date = iniValue(v, ini::kCalc);
    p.count = iniValue(v, ini::kCalcN);
    marker = std::to_string(static_cast<long long>(Val(iniValue(v, kCalcAvv))) + 1);
    return v.set(kCalcAvv.section, kCalcAvv.key, marker);
  });
  if (!written)
    return std::nullopt;
  return p;
}

void endCalcRun(const std::string &marker) {
  if (!profile::update(G().INIDATI, [&](profile::Values &v) { return v.set(kCalcFin.section, kCalcFin.key, marker); }))
    LOGG("e", "Scrittura non riuscita di Directories/CalcFin in " + G().INIDATI +
                  ": le importazioni vedranno un calcolo in corso fino al prossimo");
}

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
  bool isOwned(tables::ROVU &r) const;
  void phase3();
  void computeEmployee(const EmployeeRow &e);
  bool lockEmployeePunches(const std::string &scope, std::vector<std::uint32_t> &own);
  void giveBack(const std::vector<std::uint32_t> &own);
  bool deleteLeftRows();
  void computeDay(const EmployeeRow &e, const Date &day);
  const DETTCONTR &contractFor(const EmployeeRow &e, const Date &day);
  void returnCarryOver();
  void refusedBy(const std::string &holder);
  void clearPendingDate();
  void failWrite(const std::string &why);
  void restoreMarks();
  void undoWritten();
  void finish();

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
  // Punches phase 1 changed, with the mark each had. Hashed, and settled_
  // below only appended to: a large office's run keeps a hundred thousand.
  std::unordered_map<std::uint32_t, std::string> previousMark_;
  // Punches of employees whose hours and marks were written together: their
  // marks stand whatever happens later in the run. Sorted when read.
  std::vector<std::uint32_t> settled_;
  // The rows phase 2 took for deletion, by employee name; each employee's
  // go in the same change as its new rows, so a computation that cannot
  // finish leaves them as they were.
  std::map<std::string, std::vector<std::uint32_t>> rowsOf_;
  std::vector<std::uint32_t> rowLocks_; // rows locked by phase 2
  std::vector<std::uint32_t> addedRows_; // rows the employee's computation added
  bool employeeRefused_ = false;
  std::string marker_; // this run's start marker
  std::vector<std::uint32_t> carryOver_;
  std::vector<std::string> holders_;
  bool complete_ = true;
  std::string writeError_; // the first write that failed
  bool writeDamaged_ = false; // ... on damage of the table it wrote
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
  if (!writeError_.empty())
    return;
  writeError_ = why;
  // Damage is told with the advice that mends it: trying later never would.
  writeDamaged_ = (rovu_ && tables::metDamage(*rovu_)) || (mopers_ && tables::metDamage(*mopers_));
}

// After a failed write of the computation every punch gets back the mark it
// had before the run, so nothing reads as computed that has no hours.
void Computation::restoreMarks() {
  tables::MOPERS &m = *mopers_;
  std::set<std::uint32_t> recs(locks_->marked().begin(), locks_->marked().end());
  for (const auto &[rec, mark] : previousMark_)
    recs.insert(rec);
  m.clearScope();
  std::sort(settled_.begin(), settled_.end());
  for (std::uint32_t rec : recs) {
    if (std::binary_search(settled_.begin(), settled_.end(), rec))
      continue;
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
  previousMark_.reserve(punches.size());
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

// A row of the computation's own (no justification, or a supplement it
// wrote) for the employee of the run.
bool Computation::isOwned(tables::ROVU &r) const {
  const bool ours = AllTrim(r.get("GASS")).empty() || r.get("TGAS") == tables::kTgasSupplement;
  return ours && r.engine() && !r.engine()->deleted() && nameMatches(r.get("NOME"));
}

bool Computation::phase2() {
  tables::ROVU &r = *rovu_;
  r.selectOrder("DNOME");
  r.setScope(first_.dtos(), last_.dtos());
  PROGSET(*win_, 1, int(std::max<uint32_t>(1, r.orderKeyCount())));
  // Every row to delete is locked first, so that a refusal deletes nothing.
  // They are deleted employee by employee in phase 3, each with its new rows.
  // As in phase 1 the rows are read first, then locked a batch at a time.
  struct Row {
    std::uint32_t recno;
    Date day;
    std::string nome;
  };
  std::vector<Row> owned;
  int others = 0; // rows of the period left alone, for the progress bar
  {
    dbf::Table::ReadTransaction reading(*r.engine());
    for (r.goTop(); !r.eof(); r.skip(1)) {
      ++others;
      if (isOwned(r))
        owned.push_back({r.recNo(), r.date("DATA"), RTrim(r.get("NOME"))});
    }
  }
  r.clearScope();
  others -= int(owned.size());
  for (size_t from = 0; from < owned.size(); from += kLockBatch) {
    const size_t to = std::min(owned.size(), from + kLockBatch);
    std::vector<std::uint32_t> recnos, took;
    for (size_t i = from; i < to; ++i)
      recnos.push_back(owned[i].recno);
    if (const std::string holder = outside::BRec(*r.engine(), recnos, 1, kRoutine, &took); !holder.empty()) {
      refusedBy(holder);
      return false;
    }
    rowLocks_.insert(rowLocks_.end(), took.begin(), took.end());
    // Read again under the locks: a row changed by someone else between the
    // read above and the lock may no longer be the computation's.
    dbf::Table::ReadTransaction reading(*r.engine());
    for (size_t i = from; i < to; ++i) {
      phaseText(owned[i].day, "  (fase 2)");
      if (r.goTo(owned[i].recno) && isOwned(r))
        rowsOf_[owned[i].nome].push_back(owned[i].recno);
      PROGMOV(*win_, 1);
    }
    QL_APPEXECWHILEEVENT();
  }
  PROGMOV(*win_, others);
  return true;
}

// The rows of the period of names that no employee of the run computed
// (no contract, no employee of that name any more) go as phase 2 took them.
bool Computation::deleteLeftRows() {
  if (rowsOf_.empty())
    return true;
  tables::ROVU &r = *rovu_;
  dbf::Table::WriteBatch change(*r.engine());
  if (!change.status()) {
    failWrite(change.status().text());
    return false;
  }
  for (const auto &[nome, recs] : rowsOf_)
    for (std::uint32_t rec : recs)
      if (r.goTo(rec))
        if (dbf::Status s = r.deleteRecord(); !s) {
          failWrite(s.text());
          return false;
        }
  if (dbf::Status s = change.commit(); !s) {
    failWrite(s.text());
    return false;
  }
  rowsOf_.clear();
  return true;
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
    employeeRefused_ = true; // the employee's whole computation is taken back
    return;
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
  if (dbf::Status s = WRITEDAY(*rovu_, *commesse_, e, day, pairs, supplements, holder, addedRows_); !s)
    failWrite(s.text());
  if (!holder.empty())
    refusedBy(holder);
}

// Locks every unprocessed punch of the employee before any is changed;
// `own` receives them all.
bool Computation::lockEmployeePunches(const std::string &scope, std::vector<std::uint32_t> &own) {
  tables::MOPERS &m = *mopers_;
  m.setScope(scope, scope);
  std::vector<std::uint32_t> wanted;
  {
    dbf::Table::ReadTransaction reading(*m.engine());
    for (m.goTop(); !m.eof(); m.skip(1)) {
      own.push_back(m.recNo());
      if (!locks_->holds(m.recNo()))
        wanted.push_back(m.recNo());
    }
  }
  if (!locks_->takeAll(wanted)) {
    refusedBy(locks_->holder());
    locks_->clearRefusal();
    return false;
  }
  return true;
}

// An employee left for a later run: each of its punches gets back the mark
// it had before the run, and the run's locks on them go. Its rows were never
// deleted.
void Computation::giveBack(const std::vector<std::uint32_t> &own) {
  tables::MOPERS &m = *mopers_;
  std::vector<std::uint32_t> back;
  for (std::uint32_t rec : own)
    if (previousMark_.count(rec))
      back.push_back(rec);
  if (!back.empty()) {
    if (!locks_->takeAll(back)) {
      // Held by someone else since: their marks are theirs to change.
      refusedBy(locks_->holder());
      locks_->clearRefusal();
    } else {
      m.clearScope();
      dbf::Table::WriteBatch change(*m.engine());
      dbf::Status s = change.status();
      for (size_t i = 0; s && i < back.size(); ++i) {
        if (!m.goTo(back[i]))
          s = dbf::Status::fail(m.engine()->lastError());
        else
          s = m.put("OK", previousMark_[back[i]]);
      }
      if (s)
        s = change.commit();
      if (!s)
        failWrite(s.text());
      else
        for (std::uint32_t rec : back)
          previousMark_.erase(rec);
    }
  }
  for (std::uint32_t rec : own)
    locks_->release(rec);
  locks_->flushReleases();
}

void Computation::computeEmployee(const EmployeeRow &e) {
  tables::MOPERS &m = *mopers_;
  win_->SetMessage("Calcolo ore:  " + Upper(RTrim(e.nome)));
  const Date today = clock::today();
  PROGSET(*win_, 1, int(std::max<long>(1, firstPunch_.empty() ? 1 : today - firstPunch_)));
  QL_APPEXECWHILEEVENT();
  const std::string scope = " " + tables::exactKey(e.cod, 10);
  const std::string nome = RTrim(e.nome);
  std::vector<std::uint32_t> own;
  if (!lockEmployeePunches(scope, own)) {
    rowsOf_.erase(nome); // its rows stay
    giveBack(own);
    return;
  }
  const size_t carryFrom = carryOver_.size();
  const size_t markedFrom = locks_->marked().size();
  employeeRefused_ = false;
  addedRows_.clear();
  bool written = false;
  {
    // The employee's old rows, new rows and marks are each one change of
    // their table: a failure or a refusal takes back the employee's whole
    // computation, and the lock table and the bags are written once for it.
    dbf::Table::WriteBatch punchesChange(*m.engine());
    dbf::Table::WriteBatch rowsChange(*rovu_->engine());
    for (const dbf::Table::WriteBatch *b : {&punchesChange, &rowsChange})
      if (!b->status()) {
        failWrite(b->status().text());
        return;
      }
    if (auto it = rowsOf_.find(nome); it != rowsOf_.end()) {
      for (std::uint32_t rec : it->second) {
        dbf::Status s = rovu_->goTo(rec) ? rovu_->deleteRecord() : dbf::Status::fail(rovu_->engine()->lastError());
        if (!s) {
          failWrite(s.text());
          return;
        }
      }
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
      if (!writeError_.empty() || employeeRefused_)
        break; // nothing more is written once a write failed or a lock was refused
      m.setScope(scope, scope);
      m.goTop();
    }
    if (writeError_.empty() && !employeeRefused_) {
      // A new row's number locked elsewhere (a stale lock) is named; the
      // row is written all the same, so that no hours are lost.
      if (dbf::Table *t = rovu_->engine(); t && !addedRows_.empty())
        if (const std::string holder = outside::TestRec(*t, addedRows_); !holder.empty())
          refusedBy(holder);
      // Hours first: punches marked without their hours would be lost to
      // the next run, hours without marks are simply computed again.
      if (dbf::Status s = rowsChange.commit(); !s)
        failWrite(s.text());
      else if (dbf::Status s2 = punchesChange.commit(); !s2)
        failWrite(s2.text());
      else
        written = true;
    }
  }
  if (written) {
    settled_.insert(settled_.end(), own.begin(), own.end());
    const std::vector<std::uint32_t> &marked = locks_->marked();
    settled_.insert(settled_.end(), marked.begin() + std::ptrdiff_t(markedFrom), marked.end());
    rowsOf_.erase(nome);
    locks_->flushReleases();
    QL_APPEXECWHILEEVENT();
    return;
  }
  // Taken back: none of the employee's entries waits for its exit any more.
  carryOver_.resize(std::min(carryOver_.size(), carryFrom));
  if (employeeRefused_) {
    rowsOf_.erase(nome);
    giveBack(own);
  }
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
  (void)deleteLeftRows(); // a failure is kept in writeError_ and ends the run as a failed write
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

// The end of a run that could not compute everything.
void Computation::undoWritten() {
  // "Calc" stays, so the next run computes the period again.
  if (const dbf::Status s = rovu_->close(); !s)
    failWrite(s.text());
  restoreMarks();
  returnCarryOver(); // entries of employees already written wait for their exits again
}

// The end of a run that computed everything.
void Computation::finish() {
  if (const dbf::Status s = rovu_->close(); !s)
    failWrite(s.text());
  lookups_.clear(); // nothing stays locked past the computing
  contr_.reset();
  rit_.reset();
  PROGMOV(*win_, 1);
  win_->SetMessage("Calcolo terminato, Chiusura archivi in corso ....");
  returnCarryOver();
}

bool Computation::run() {
  if (!TOTLO(totlo::kRecalculation))
    return false;
  pendingAtStart_ = startCalcRun(marker_);
  if (!pendingAtStart_) {
    // Without its start marker an import beside it could not know that its
    // punches may be passed by: the run does not start.
    (void)TOTLO(totlo::kRelease); // a failure is logged by TOTLO; the token goes stale when this process ends
    outside::Error(nullptr, "Impossibile registrare l'avvio del calcolo delle ore in " + G().INIDATI +
                                ".\rIl calcolo delle ore non è stato avviato: riprovare più tardi.");
    return false;
  }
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

  // Damage of an order met by a read ends the run as a failed write does
  // (the marks go back by record number, which needs no order) and is told
  // instead of it.
  std::optional<std::string> damage; // empty text: told already by the open check
  try {
    if (!mopers_->isOpen() || !rovu_->isOpen()) {
      complete_ = false; // the open check has told the operator
    } else if (!phase1()) {
      restorePunches();
    } else if (!phase2()) {
      restorePunches();
    } else if (phase3(), !writeError_.empty()) {
      undoWritten();
    } else {
      finish();
    }
  } catch (const dbf::IndexDamaged &e) {
    damage = tables::damageToTell(e);
    complete_ = false;
    undoWritten();
  }

  // Rows phase 2 locked, and punches that no computed employee consumed.
  if (!rowLocks_.empty())
    (void)outside::URec("ROVU", rowLocks_); // a failure is logged by the lock library; the rows go stale when this process ends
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
  endCalcRun(marker_);
  (void)TOTLO(totlo::kRelease); // a failure is logged by TOTLO; the token goes stale when this process ends
  QL_APPEXECWHILEEVENT();
  win_.reset();

  if (damage) {
    if (!damage->empty())
      outside::Error(nullptr, *damage);
  } else if (!writeError_.empty()) {
    // One message: what failed, in which table, and that the run is to be
    // redone, once the damage is mended when it met damage.
    const std::string failed = "Impossibile registrare il calcolo delle ore:\r" + writeError_ +
                               "\rIl calcolo delle ore non è stato completato";
    outside::Error(nullptr, writeDamaged_ ? tables::withRebuildAdvice(failed + ".")
                                          : failed + ": riprovare più tardi.");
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
    else if (lockTable) {
      const std::string unavailable = "Archivio dei blocchi (LOCK) non disponibile.\r";
      if (const std::string damage = tables::lockTableDamage(tableFolders()); !damage.empty())
        outside::Error(nullptr, unavailable + "Il calcolo delle ore non è stato completato.\r" + damage);
      else
        outside::Warning(nullptr, unavailable + retry);
    }
  }
  return complete_;
}

} // namespace

std::optional<CalcRuns> READCALCRUNS() {
  CalcRuns c;
  const bool read = profile::update(G().INIDATI, [&](profile::Values &v) {
    c.started = iniValue(v, kCalcAvv);
    c.ended = iniValue(v, kCalcFin);
    return false;
  });
  if (!read)
    return std::nullopt;
  return c;
}

bool CALCORE(const Date &first, const Date &last, std::string_view name) {
  return Computation(first, last, name).run();
}

} // namespace vdz
