#include "acquisition/PunchImport.h"

#include "acquisition/HourTexts.h"
#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/FileIni.h"
#include "shell/Globals.h"
#include "shell/Log.h"
#include "shell/Progress.h"
#include "shell/QlHelpers.h"
#include "tables/TableServer.h"
#include "tables/Values.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace vdz {
namespace {

using tables::TableServer;

constexpr size_t kBadgeWidth = 10; // MOPERS.COD, MACCOP.COD
constexpr const char *kCrLf = "\r\n";

// The digits that lead a text after its leading blanks.
std::string leadingDigits(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9')
    ++j;
  return std::string(text.substr(i, j - i));
}

// The value of those digits, held at a ceiling so that a long run of digits
// cannot overflow; only "zero or not" and small codes matter.
long leadingValue(std::string_view text) {
  long value = 0;
  for (char c : leadingDigits(text)) {
    value = value * 10 + (c - '0');
    if (value > 99999999L)
      return 99999999L;
  }
  return value;
}

RIGATIMB splitLine(const std::string &line) {
  RIGATIMB fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      // A TAB at the very end closes the last field and opens no other.
      if (start < line.size() || fields.empty())
        fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  if (fields.size() >= 4)
    fields[3] = SubStr(fields[3], 2);
  if (fields.size() >= 5)
    fields[4] = leadingValue(fields[4]) == 0 ? std::string() : tables::padNprot(fields[4]);
  return fields;
}

// The table's fields are fixed widths: a longer text is cut, as the journal
// and the punch rows have always been written.
dbf::Status putCut(TableServer &t, std::string_view field, std::string_view value) {
  const tables::FieldDecl *f = t.decl().field(field);
  return t.put(field, f ? Left(value, static_cast<size_t>(f->width)) : std::string(value));
}

class Journal {
public:
  explicit Journal(std::string fileName) : file_(std::move(fileName)) {}

  TableServer &table() { return repin_; }

  // Appends one row; its record number (0 when it could not be appended).
  uint32_t row(std::optional<long> numr, std::string_view note, bool withFile = true) {
    if (!repin_.append().ok())
      return 0;
    const uint32_t rec = repin_.recNo();
    // The journal is read by no one: a field that cannot be written costs
    // nothing but the record of the run.
    (void)repin_.put("DATA", clock::today());
    (void)repin_.put("ORA", clock::timeText());
    if (withFile)
      (void)putCut(repin_, "DESPROV", file_);
    if (numr)
      (void)repin_.put("NUMR", static_cast<double>(*numr));
    if (!note.empty())
      (void)putCut(repin_, "NOTE", note);
    return rec;
  }

  void note(uint32_t rec, std::string_view text) {
    if (rec != 0 && repin_.goTo(rec))
      (void)putCut(repin_, "NOTE", text);
  }

  void commit() { (void)repin_.commit(); }

private:
  std::string file_;
  tables::REPIN repin_;
};

struct NewestProcessed {
  bool found = false;
  Date date;
  std::uint64_t seconds = 0;

  // Older than the newest processed punch: the computed hours of that day
  // or an earlier one are out of date.
  bool olderThan(const Date &d, std::string_view time) const {
    if (!found)
      return false;
    return d < date || (d == date && MSECS(time, true) < seconds);
  }
};

NewestProcessed newestProcessed(tables::MOPERS &mopers) {
  NewestProcessed n;
  if (mopers.selectOrder("OKDATA")) {
    mopers.setScope("X", "X");
    mopers.goBottom();
    if (!mopers.eof()) {
      n.found = true;
      n.date = mopers.date("DATA");
      n.seconds = MSECS(AllTrim(mopers.get("ORA")), true);
    }
    mopers.clearScope();
  }
  return n;
}

std::string joined(const RIGATIMB &row) {
  std::string out;
  for (size_t i = 0; i < row.size(); ++i)
    out += (i ? " " : "") + row[i];
  return out;
}

// Appends the new punches of `rows` and fills the counts and lists of `r`.
void storePunches(const std::vector<RIGATIMB> &rows, PROGWIN &progress, PunchImportResult &r) {
  tables::MOPERS mopers;
  const NewestProcessed newest = newestProcessed(mopers);
  mopers.selectOrder("CODATA");
  tables::MACCOP maccop(TableServer::Mode::SharedReadOnly);
  maccop.selectOrder("COD");
  std::string writeError;

  for (size_t i = 0; i < rows.size(); ++i) {
    const RIGATIMB &row = rows[i];
    const size_t n = i + 1;
    progress.SetMessage("Record n° " + std::to_string(n));
    QL_APPEXECWHILEEVENT();

    if (row.size() < kPunchFields) {
      r.incomplete.push_back({n, {}, {}, {}, joined(row)});
      continue;
    }
    const Date date = Date::fromText(row[1]);
    const std::string code = punchBadge(row[3]);
    // The time as it is stored is the time the next run compares with.
    const std::string time = Left(row[2], 8);

    // A code that is blank or does not fit the field belongs to nobody; it
    // must not reach the seeks, which would cut it or match a blank code.
    const bool usable = !AllTrim(code).empty() && CharLen(code) <= kBadgeWidth;
    if (usable && mopers.seek(tables::keyPunchCodata(code, date, time))) {
      ++r.duplicates;
      continue;
    }
    if (!usable || !maccop.seek(tables::exactKey(code, kBadgeWidth))) {
      r.unknown.push_back({n, code, date, time, {}});
      continue;
    }

    if (auto s = mopers.append(); !s) {
      ++r.notStored;
      writeError = s.text();
      continue;
    }
    const uint32_t rec = mopers.recNo();
    bool took = false;
    const std::string holder = outside::BRec(*mopers.engine(), rec, 1, punchimport::kRoutine, &took);
    if (!holder.empty()) {
      // Someone holds this record number: the row is not left blank behind.
      (void)mopers.deleteRecord();
      // Without a usable lock table no punch can be stored: that must show.
      if (holder == outside::kLockTableUnavailable) {
        ++r.notStored;
        writeError = holder;
      }
      continue;
    }
    const PunchTarget target = punchTarget(row[4]);
    dbf::Status s = putCut(mopers, "COD", code);
    if (s)
      s = mopers.put("NOME", maccop.get("NOME"));
    if (s)
      s = mopers.put("REPARTO", maccop.get("REPARTO"));
    if (s && !target.comm.empty())
      s = putCut(mopers, "COMM", target.comm);
    if (s && !target.tmov.empty())
      s = putCut(mopers, "TMOV", target.tmov);
    if (s)
      s = mopers.put("DATA", date);
    if (s)
      s = putCut(mopers, "ORA", time);
    if (s)
      s = putCut(mopers, "CAT", row[0]);
    if (s)
      s = putCut(mopers, "TER", row[5]);
    if (s) {
      ++r.appended;
      if (newest.olderThan(date, time) && !date.empty() && (r.pending.empty() || date < r.pending))
        r.pending = date;
    } else {
      (void)mopers.deleteRecord();
      ++r.notStored;
      writeError = s.text();
    }
    if (took)
      // A failed release is logged by the lock library; the row turns stale when this process ends.
      (void)outside::URec(*mopers.engine(), rec);
  }
  if (auto s = mopers.commit(); !s && r.appended > 0) {
    r.notStored += r.appended;
    writeError = s.text();
  }
  mopers.close();
  maccop.close();
  if (r.notStored > 0)
    LOGG("e", "Importazione timbrature: " + std::to_string(r.notStored) +
                  " timbrature non registrate in MOPERS: " + writeError);
}

void appendText(std::string &text, const std::string &more) {
  if (!text.empty())
    text += kCrLf;
  text += more;
}

void reportRejected(PunchImportResult &r) {
  if (!r.unknown.empty()) {
    std::string text = std::string("Il terminale ha registrato le seguenti timbrature :") + kCrLf;
    std::string log = std::string("Timbrature non valide:") + kCrLf;
    for (const RejectedPunch &p : r.unknown) {
      text += "- " + p.code + "  del " + p.date.text() + "  ore: " + p.time + kCrLf;
      log += std::string(20, ' ') + "- data: " + p.date.text() + "  ora: " + p.time + "  [" + p.code + "]" +
             kCrLf;
    }
    text += "che non corrispondono ad alcun addetto !";
    appendText(r.text, text);
    LOGG("n", log);
  }
  if (!r.incomplete.empty()) {
    std::string text = "Le seguenti righe del file non contengono tutti i dati e non sono state importate :";
    std::string log = std::string("Righe incomplete non importate:") + kCrLf;
    for (const RejectedPunch &p : r.incomplete) {
      const std::string entry = "- record n° " + std::to_string(p.record) + ": " + p.line;
      text += kCrLf + entry;
      log += std::string(20, ' ') + entry + kCrLf;
    }
    appendText(r.text, text);
    LOGG("n", log);
  }
  if (r.notStored > 0)
    appendText(r.text, "Impossibile registrare " + std::to_string(r.notStored) +
                           " timbrature nell'archivio delle timbrature !");
}

} // namespace

std::vector<RIGATIMB> IMPOFILE(std::istream &in) {
  std::vector<RIGATIMB> rows;
  std::string raw;
  while (true) {
    QL_APPEXECWHILEEVENT();
    if (!std::getline(in, raw))
      break;
    if (!raw.empty() && raw.back() == '\r')
      raw.pop_back();
    if (raw.empty())
      continue;
    rows.push_back(splitLine(textcodec::toUtf8(raw)));
  }
  return rows;
}

std::string punchBadge(std::string_view code) {
  if (!code.starts_with("CF53") || code.size() > 16)
    return std::string(code);
  unsigned long long value = 0;
  for (char c : code) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::string(code);
    value = value * 16 + static_cast<unsigned>(digit);
  }
  const std::string decimal = std::to_string(value);
  if (decimal.size() > kBadgeWidth)
    return std::string(code);
  return PadL(decimal, kBadgeWidth, '0');
}

PunchTarget punchTarget(std::string_view field5) {
  PunchTarget t;
  const long value = leadingValue(field5);
  if (value == 0)
    return t;
  const std::string trimmed = AllTrim(field5);
  if (trimmed.starts_with("00"))
    t.tmov = tables::padCodu(value);
  else
    t.comm = tables::padNprot(trimmed);
  return t;
}

PunchImportResult importPunchFile(const std::string &fileName) {
  PunchImportResult r;
  Journal journal(fileName);
  const std::string lockName = journal.table().CNAME();
  bool tookLock = false;
  if (!outside::BFile(lockName, 10, 1, punchimport::kRoutine, &tookLock)) {
    journal.row(std::nullopt, punchimport::kAlreadyRunning, false);
    journal.commit();
    r.text = punchimport::kAlreadyRunning;
    r.failed = true;
    return r;
  }

  const uint32_t startRow = journal.row(std::nullopt, {});
  [&] {
    if (fileName.empty()) {
      journal.note(startRow, punchimport::kNoFile);
      return;
    }
    std::unique_ptr<PROGWIN> progress = NewPROGWIN();
    progress->Show();
    progress->SetCaption("Importazione dati");
    progress->SetMessage("Attendere...");
    journal.note(startRow, punchimport::kStart);

    const std::string path = fsutil::resolvePath(fileName);
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec))
      in.open(path, std::ios::binary);
    if (!in.is_open()) {
      r.text = "Impossibile aprire il file: " + fileName + "!";
      r.failed = true;
      journal.note(startRow, r.text);
      return;
    }
    const std::vector<RIGATIMB> rows = IMPOFILE(in);
    in.close();
    QL_APPEXECWHILEEVENT();

    r.read = rows.size();
    if (rows.empty()) {
      journal.row(0, punchimport::kNoRecords);
      r.text = punchimport::kNoRecords;
      r.failed = true;
      return;
    }
    journal.row(static_cast<long>(rows.size()), {});

    storePunches(rows, *progress, r);
    journal.row(static_cast<long>(r.appended), punchimport::kDone);
    bool pendingKept = true;
    if (!r.pending.empty())
      pendingKept = WRITECALC(r.pending);
    progress.reset();

    reportRejected(r);
    if (!pendingKept)
      appendText(r.text, "Impossibile registrare la data di ricalcolo delle ore in " + G().INIDATI + " !");
  }();

  journal.commit();
  if (tookLock)
    // A failed release is logged by the lock library; the row turns stale when this process ends.
    (void)outside::UFile(lockName);
  return r;
}

std::string IMPOTIMB(const std::string &fileName) { return importPunchFile(fileName).text; }

} // namespace vdz
