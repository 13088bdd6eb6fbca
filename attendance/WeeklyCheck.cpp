#include "attendance/WeeklyCheck.h"

#include "attendance/DailyList.h"
#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "shell/services/PeriodDates.h"
#include "tables/Locks.h"

#include <algorithm>
#include <unordered_map>

namespace vdz {
namespace {

constexpr size_t kNomeWidth = 35;
constexpr const char *kDayNames[7] = {"lunedì ",  "martedì ", "mercoledì ", "giovedì ",
                                      "venerdì ", "sabato ",  "domenica "};

// One attendance row of the week, as COMPILA needs it.
struct WeekRecord {
  std::string sortKey; // REPARTO + NOME as the table orders them (Windows-1252 bytes)
  std::string nome;
  std::string reparto;
  int day = 0; // 0 Monday .. 6 Sunday
  std::string ore;
  std::string orer;
  bool ordinary = false; // no justification code
  uint32_t recno = 0;
  size_t seq = 0; // place in the date order (date, name, job order)
};

// A blank stored value is no value.
std::string valueOf(const std::string &stored) { return AllTrim(stored).empty() ? std::string() : stored; }

std::string rowText(const std::string &nome, const std::string &reparto) {
  std::string text = AllTrim(nome);
  if (!AllTrim(reparto).empty())
    text += " [" + AllTrim(reparto) + "]";
  return text;
}

// The week's rows in the order of REPND (department, name, date; equal keys
// in record order), gathered day by day through the date order: a walk of
// seven short ranges instead of a pass over the whole table.
std::vector<WeekRecord> weekRecords(tables::TableServer &rovu, const Date &monday, bool head,
                                    const std::string &department) {
  std::vector<WeekRecord> out;
  rovu.clearFilter();
  if (!rovu.engine() || !rovu.selectOrder("DNOME"))
    return out; // a table or bag that cannot be used; the open check has told it
  dbf::Table &t = *rovu.engine();
  const int nome = t.fieldIndex("NOME"), reparto = t.fieldIndex("REPARTO"), ore = t.fieldIndex("ORE"),
            orer = t.fieldIndex("ORER"), gass = t.fieldIndex("GASS");
  {
    const dbf::Table::ReadTransaction reads(t);
    for (int d = 0; d < 7; ++d) {
      const std::string day = (monday + d).dtos();
      t.setScope(day, day);
      for (t.goTop(); !t.eof(); t.skip(1)) {
        WeekRecord r;
        r.reparto = t.getString(reparto);
        if (head && r.reparto != department)
          continue;
        r.nome = t.getString(nome);
        r.sortKey = textcodec::fromUtf8(r.reparto + r.nome);
        r.day = d;
        r.ore = valueOf(t.getString(ore));
        r.orer = valueOf(t.getString(orer));
        r.ordinary = AllTrim(t.getString(gass)).empty();
        r.recno = t.recNo();
        r.seq = out.size();
        out.push_back(std::move(r));
      }
    }
  }
  rovu.clearScope();
  // Sorted through their places, so that no record is moved more than once.
  std::vector<uint32_t> order(out.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&out](uint32_t x, uint32_t y) {
    const WeekRecord &a = out[x], &b = out[y];
    if (const int c = a.sortKey.compare(b.sortKey); c != 0)
      return c < 0;
    if (a.day != b.day)
      return a.day < b.day;
    return a.recno < b.recno;
  });
  std::vector<WeekRecord> sorted;
  sorted.reserve(out.size());
  for (uint32_t i : order)
    sorted.push_back(std::move(out[i]));
  return sorted;
}

// A new row for a day's correction: the employee's code and company, the
// head's department. The row and its fields reach the table together, or
// nothing does; the batch is over before anyone is told.
dbf::Status appendCorrection(tables::TableServer &rovu, const std::string &name, const Date &date,
                             const std::string &department, const std::string &stored) {
  const EmployeeInfo who = INFOP("", name);
  dbf::Table::WriteBatch batch(*rovu.engine());
  if (!batch.status().ok())
    return batch.status();
  dbf::Status s = rovu.append();
  if (s.ok())
    s = rovu.put("NOME", name);
  if (s.ok())
    s = rovu.put("DATA", date);
  if (s.ok())
    s = rovu.put("COD", who.cod);
  if (s.ok())
    s = rovu.put("DITTA", who.ditta);
  if (s.ok())
    s = rovu.put("REPARTO", department);
  if (s.ok())
    s = rovu.put("ORER", stored);
  if (s.ok())
    s = rovu.commit();
  if (!s.ok())
    return s; // the batch takes back what it staged
  return batch.commit();
}

} // namespace

std::uint8_t weekLimitOf(std::string_view text) {
  const double v = Val(text);
  if (!(v > 0))
    return 0;
  return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

WeeklyCheck::WeeklyCheck(tables::TableServer &rovu) : rovu_(rovu) {}

void WeeklyCheck::setWeek(const Date &monday) {
  start_ = monday;
  end_ = DOMEDATA(monday);
}

void WeeklyCheck::POSTINIT() {
  setUp();
  showWeek(clock::today() - 7);
}

void WeeklyCheck::showWeek(const Date &day) {
  setWeek(LUNEDATA(day));
  COMPILA();
}

void WeeklyCheck::setUp() {
  head_ = G().LIVOPER == "C";
  department_.clear();
  responsible_.clear();
  weekLimit_ = 0;
  if (head_) {
    department_ = CAPO2REP();
    responsible_ = OPER2ADD();
    weekLimit_ = weekLimitOf(FILEINI(G().INIDATI).GETSTRING(ini::kVSett));
  }
}

std::string WeeklyCheck::employeeOf(const RIGASETT &row) {
  std::string text = AllTrim(row.text);
  if (!text.empty() && text.back() == ']') {
    const size_t open = text.rfind(" [");
    if (open != std::string::npos)
      text = AllTrim(text.substr(0, open));
  }
  return text;
}

void WeeklyCheck::COMPILA() {
  rows_.clear();
  current_ = 0;
  // A head without a department sees nobody.
  const bool nobody = head_ && AllTrim(department_).empty();
  if (!nobody) {
    if (head_) {
      tables::MACCOP staff(rovu_.folders(), tables::TableServer::Mode::SharedReadOnly);
      if (staff.selectOrder("REP")) {
        staff.setScope(department_, department_);
        for (staff.goTop(); !staff.eof(); staff.skip(1))
          rows_.push_back({staff.get("NOME"), {}, {}});
      }
    }

    // Per row and day: how many ordinary records were added up, and the
    // date-order place of the one whose corrected hours are shown.
    std::vector<std::array<int, 7>> counts(rows_.size(), std::array<int, 7>{});
    std::vector<std::array<size_t, 7>> shownSeq(rows_.size(), std::array<size_t, 7>{});
    // The first row of each employee, the one its hours go to.
    std::unordered_map<std::string, size_t> rowOf;
    for (size_t i = 0; i < rows_.size(); ++i)
      rowOf.emplace(employeeOf(rows_[i]), i);
    auto addRow = [&](const WeekRecord &r) {
      rows_.push_back({rowText(r.nome, r.reparto), {}, {}});
      counts.push_back({});
      shownSeq.push_back({});
      rowOf.emplace(AllTrim(r.nome), rows_.size() - 1);
    };

    const std::vector<WeekRecord> records = weekRecords(rovu_, start_, head_, department_);
    std::string previous;
    bool first = true;
    for (const WeekRecord &r : records) {
      if (!head_ && (first || r.nome != previous))
        addRow(r);
      previous = r.nome;
      first = false;
      if (!r.ordinary)
        continue;
      auto found = rowOf.find(AllTrim(r.nome));
      if (found == rowOf.end()) {
        addRow(r);
        found = rowOf.find(AllTrim(r.nome));
      }
      const size_t i = found->second;
      RIGASETT &row = rows_[i];
      int &n = counts[i][r.day];
      // Several ordinary records of one day add up; the corrected hours are
      // those of the first in date order, the record a correction writes.
      size_t &seq = shownSeq[i][r.day];
      if (n == 0) {
        row.ore[r.day] = r.ore;
      } else {
        row.ore[r.day] = SUMORE(row.ore[r.day], r.ore, true);
      }
      if (n == 0 || r.seq < seq) {
        row.orer[r.day] = r.orer;
        seq = r.seq;
      }
      ++n;
    }
  }
  rovu_.clearFilter();
  rovu_.clearScope();
  if (!rovu_.selectOrder("DNOME"))
    rovu_.goTop();
  if (!rows_.empty())
    current_ = 1;
}

bool WeeklyCheck::PBPRE() {
  if (weekLimit_ != 0 && clock::today() - start_ >= long(weekLimit_) * 7)
    return false;
  setWeek(start_ - 7);
  COMPILA();
  return true;
}

bool WeeklyCheck::PBSUC() {
  if (!(start_ + 7 < LUNEDATA(clock::today())))
    return false;
  setWeek(start_ + 7);
  COMPILA();
  return true;
}

void WeeklyCheck::select(size_t row) { current_ = row >= 1 && row <= rows_.size() ? row : 0; }

ModiOutcome WeeklyCheck::MODIREC(int day, std::string_view value) {
  if (!editable() || current_ == 0 || day < 0 || day > 6)
    return ModiOutcome::Nothing;
  RIGASETT &row = rows_[current_ - 1];
  const std::string name = employeeOf(row);
  const Date date = start_ + day;
  const std::string key = date.dtos() + PadR(name, kNomeWidth);

  rovu_.clearFilter();
  if (!rovu_.selectOrder("DNOME")) {
    outside::Error(nullptr, "Archivio delle presenze non utilizzabile: " + rovu_.openError());
    return ModiOutcome::Failed;
  }
  rovu_.setScope(key, key);
  rovu_.goTop();
  while (!rovu_.eof() && !AllTrim(rovu_.get("GASS")).empty())
    rovu_.skip(1);
  const bool found = !rovu_.eof();
  const uint32_t recno = found ? rovu_.recNo() : 0;

  const std::string hours = ORA58(value, true);
  const bool zero = MSECS(hours, true) == 0;
  // A row is deleted only when the correction was all it held.
  const bool holdsNothingElse =
      found && AllTrim(rovu_.get("ORE")).empty() && MSECS(ORA58(rovu_.get("OREC"), true), true) == 0;
  enum class Action { Append, Update, Delete } action;
  if (!found && !zero)
    action = Action::Append;
  else if (zero && (!found || holdsNothingElse))
    action = Action::Delete;
  else
    action = Action::Update;

  const std::string stored = ORA4(hours);
  auto done = [&](ModiOutcome outcome) {
    rovu_.clearScope();
    return outcome;
  };
  auto failed = [&](const std::string &why) {
    outside::Error(nullptr, tables::withRebuildAdvice(
                                "Impossibile registrare le ore corrette di " + name + " del " + date.text() + ":\r" + why,
                                rovu_));
    return done(ModiOutcome::Failed);
  };

  if (action == Action::Delete && !found) {
    row.orer[day].clear();
    return done(ModiOutcome::Deleted);
  }

  if (action == Action::Append) {
    if (!rovu_.engine())
      return failed(rovu_.openError());
    if (dbf::Status s = appendCorrection(rovu_, name, date, department_, stored); !s.ok())
      return failed(s.text());
    row.orer[day] = stored;
    return done(ModiOutcome::Appended);
  }

  // Another operator may have the row open in the record form.
  bool took = false;
  const std::string holder = outside::BRec(rovu_, recno, 5, "MODIREC", &took);
  if (!holder.empty()) {
    outside::Warning(nullptr, heldRecordText(holder, kRetryLater));
    return done(ModiOutcome::Held);
  }
  dbf::Status s = action == Action::Delete ? rovu_.deleteRecord() : rovu_.put("ORER", stored);
  if (s.ok())
    s = rovu_.commit();
  if (took && !outside::URec(rovu_, recno)) {
    // The lock library has logged it; the lock goes when this process ends.
  }
  if (!s.ok())
    return failed(s.text());
  if (action == Action::Delete) {
    row.orer[day].clear();
    return done(ModiOutcome::Deleted);
  }
  row.orer[day] = stored;
  return done(ModiOutcome::Updated);
}

std::string WeeklyCheck::FTSETT() const { return "Settimana dal " + start_.text() + " al " + end_.text(); }

std::array<std::string, 7> WeeklyCheck::dayLabels() const {
  std::array<std::string, 7> out;
  for (int d = 0; d < 7; ++d)
    out[d] = kDayNames[d] + std::to_string((start_ + d).day());
  return out;
}

std::string WeeklyCheck::subtitle() const {
  if (!head_)
    return {};
  return "   reparto " + Upper(AllTrim(department_)) + "   responsabile " + Upper(AllTrim(responsible_));
}

std::string WeeklyCheck::caption() const { return "Verifica settimanale" + subtitle(); }

bool WeeklyCheck::writeReport(const std::string &file, const std::string &fontDir) const {
  reports::PRVESET report(fontDir);
  return report.STPDF(file, rows_, {start_, end_, subtitle()});
}

bool WeeklyCheck::STAMPA(bool preview) const {
  const std::string file = G().DIRPROG + "PrVeSet.pdf";
  // Only a file this run wrote whole is opened or printed.
  if (!writeReport(file, G().DIRPROG))
    return false;
  if (preview)
    PROPFILE(file);
  else
    PROPFILE(std::vector<std::string>{file}, 1);
  return true;
}

} // namespace vdz
