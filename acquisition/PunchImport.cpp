#include "acquisition/PunchImport.h"

#include "acquisition/HourComputation.h"
#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "tables/TableServer.h"
#include "tables/Values.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vdz {
namespace {

using tables::TableServer;

constexpr size_t kBadgeWidth = 10; // MOPERS.COD, MACCOP.COD
constexpr size_t kCommWidth = 10;  // MOPERS.COMM
constexpr size_t kTmovWidth = 4;   // MOPERS.TMOV
constexpr size_t kCatWidth = 2;    // MOPERS.CAT
constexpr const char *kCrLf = "\r\n";
// Editors that save "UTF-8 with BOM" put it before the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A line shown to the operator or logged is cut to this many characters.
constexpr size_t kShownLine = 80;
constexpr size_t kReleaseBatch = 256; // new rows' locks given back together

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

// The text right-aligned in `width`, or whole when it is longer: a cut
// value would stand for another one.
std::string fitOrWhole(std::string_view text, size_t width) {
  const std::string trimmed = AllTrim(text);
  return CharLen(trimmed) > width ? trimmed : PadL(trimmed, width);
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
    fields[4] = leadingValue(fields[4]) == 0 ? std::string() : fitOrWhole(fields[4], kCommWidth);
  return fields;
}

bool twoDigits(std::string_view s, size_t at, int max) {
  const auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  return digit(at) && digit(at + 1) && (s[at] - '0') * 10 + (s[at + 1] - '0') <= max;
}

// "dd/mm/yy" exactly, and a day that exists.
bool isPunchDate(std::string_view s) {
  return s.size() == 8 && s[2] == '/' && s[5] == '/' && twoDigits(s, 0, 99) && twoDigits(s, 3, 99) &&
         twoDigits(s, 6, 99) && !Date::fromText(s).empty();
}

// "hh:mm" or "hh:mm:ss" within one day.
bool isPunchTime(std::string_view s) {
  if ((s.size() != 5 && s.size() != 8) || s[2] != ':' || !twoDigits(s, 0, 23) || !twoDigits(s, 3, 59))
    return false;
  return s.size() == 5 || (s[5] == ':' && twoDigits(s, 6, 59));
}

bool hasControl(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = textcodec::nextCodePoint(utf8, pos);
    if (c != '\t' && textcodec::isControl(c))
      return true;
  }
  return false;
}

// A line of six fields or more that can be stored as it stands. A date or
// time that is not one would be stored empty or as garbage and then paired,
// and a value cut to its field would become another badge or job order.
bool storablePunch(const PunchLine &line) {
  const RIGATIMB &f = line.fields;
  if (hasControl(line.text) || !isPunchDate(f[1]) || !isPunchTime(f[2]))
    return false;
  // A longer kind cut to its field would be another kind ("0001" is not "00").
  if (CharLen(f[0]) > kCatWidth)
    return false;
  if (CharLen(punchBadge(f[3])) > kBadgeWidth)
    return false;
  const PunchTarget target = punchTarget(f[4]);
  return CharLen(target.comm) <= kCommWidth && CharLen(target.tmov) <= kTmovWidth;
}

// A line as the lists of lines not imported show it: control characters
// blanked, cut to a length a message box and a log line can hold.
std::string shownLine(std::string_view utf8) {
  std::string out;
  size_t pos = 0;
  size_t chars = 0;
  while (pos < utf8.size()) {
    if (chars == kShownLine)
      return out + "…";
    const char32_t c = textcodec::nextCodePoint(utf8, pos);
    textcodec::appendUtf8(out, textcodec::isControl(c) ? U' ' : c);
    ++chars;
  }
  return out;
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
    if (!check(repin_.append()))
      return 0;
    const uint32_t rec = repin_.recNo();
    // A field that cannot be written is told once, at the end (check keeps it).
    check(repin_.put("DATA", clock::today()));
    check(repin_.put("ORA", clock::timeText()));
    if (withFile)
      check(putCut(repin_, "DESPROV", file_));
    if (numr)
      check(repin_.put("NUMR", static_cast<double>(*numr)));
    if (!note.empty())
      check(putCut(repin_, "NOTE", note));
    return rec;
  }

  void note(uint32_t rec, std::string_view text) {
    if (rec != 0 && repin_.goTo(rec))
      check(putCut(repin_, "NOTE", text));
  }

  void commit() { check(repin_.commit()); }

  // The first write of the journal that failed ("" when none): the punches
  // do not depend on it, but the operator is told.
  const std::string &error() const { return error_; }

private:
  bool check(const dbf::Status &s) {
    if (!s && error_.empty())
      error_ = s.text();
    return s.ok();
  }
  std::string file_;
  tables::REPIN repin_{tableFolders()};
  std::string error_;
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

// Why a write failed, as the operator reads it: the kind of trouble in
// Italian, then the system's own words.
std::string failureReason(std::string_view text) {
  const auto says = [&](int e) { return text.find(std::strerror(e)) != std::string_view::npos; };
  std::string kind;
  if (says(ENOSPC) || says(EDQUOT) || says(EFBIG))
    kind = "spazio su disco esaurito";
  else if (says(EACCES) || says(EPERM) || says(EROFS))
    kind = "permesso di scrittura mancante";
  else if (text.find("illeggibil") != std::string_view::npos || text.find("danneggiat") != std::string_view::npos)
    kind = "archivio danneggiato";
  return kind.empty() ? std::string(text) : kind + " (" + std::string(text) + ")";
}

// Appends the new punches of `lines` and fills the counts and lists of `r`.
// The counts are of what the punch table holds afterwards: each punch
// written is sought again once the table is closed, so a save lost at the
// end is not counted as stored.
void storePunches(const std::vector<PunchLine> &lines, PROGWIN &progress, PunchImportResult &r) {
  struct Written {
    std::string key;
    Date date;
    std::string time;
  };
  std::vector<Written> written;
  std::string writeError;
  std::vector<std::string> holders;
  std::string bagLost;
  // Read before the newest processed punch: a computation that starts after
  // this may unmark every punch before the comparison below is made.
  const std::optional<CalcRuns> runsBefore = READCALCRUNS();
  NewestProcessed newest;
  {
    tables::MOPERS mopers(tableFolders());
    if (!mopers.isOpen()) {
      for (const PunchLine &line : lines)
        if (line.fields.size() >= kPunchFields && storablePunch(line))
          ++r.notStored;
      r.reason = "archivio delle timbrature non utilizzabile (" + mopers.openError() + ")";
      LOGG("e", "Importazione timbrature: " + std::to_string(r.notStored) + " timbrature non registrate: " +
                    r.reason);
      return;
    }
    try {
      newest = newestProcessed(mopers);
    } catch (const dbf::IndexDamaged &) {
      // bagFailure() says why; the loop below then stores nothing
    }
    mopers.selectOrder("CODATA");
    tables::MACCOP maccop(tableFolders(), TableServer::Mode::SharedReadOnly);
    maccop.selectOrder("COD");
    // Every new row is locked while it is filled: the lock table stays open
    // meanwhile, and the locks go back together a batch at a time, after the
    // rows are saved.
    outside::LockBatch keepLockTable;
    std::vector<uint32_t> taken;
    auto releaseTaken = [&] {
      if (!taken.empty() && mopers.engine())
        (void)outside::URec(*mopers.engine(), taken); // a failure is logged by the lock library; the rows go stale when this process ends
      taken.clear();
    };

    // Without its bag no punch may go in: duplicates could not be told, and
    // new rows would be missing from every order.
    for (size_t i = 0; i < lines.size() && mopers.bagFailure().empty(); ++i) {
      const RIGATIMB &row = lines[i].fields;
      progress.SetMessage("Record n° " + std::to_string(i + 1));
      QL_APPEXECWHILEEVENT();

      // Checked before the duplicate test: an unreadable date or time would
      // make a later good line look like its duplicate.
      if (row.size() < kPunchFields || !storablePunch(lines[i])) {
        r.notImported.push_back({lines[i].number, {}, {}, {}, shownLine(joined(row))});
        continue;
      }
      const Date date = Date::fromText(row[1]);
      const std::string code = punchBadge(row[3]);
      const std::string &time = row[2];

      // A blank code belongs to nobody; it must not reach the seeks, which
      // would match a blank code.
      const bool usable = !AllTrim(code).empty();
      const std::string key = tables::keyPunchCodata(code, date, time);
      bool duplicate = false, known = false;
      try {
        duplicate = usable && mopers.seek(key);
        known = !duplicate && usable && maccop.seek(tables::exactKey(code, kBadgeWidth));
      } catch (const dbf::IndexDamaged &e) {
        bagLost = e.what(); // whether this punch is new, or whose it is, cannot be told
        break;
      }
      if (duplicate) {
        ++r.duplicates;
        continue;
      }
      if (!known) {
        r.unknown.push_back({lines[i].number, code, date, time, {}});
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
        // Someone holds this record number: the row is not left blank behind,
        // and the punch is told as not stored, with who held it.
        (void)mopers.deleteRecord(); // a failed delete leaves a blank row, never a punch; the punch is already counted as not stored
        ++r.notStored;
        if (std::find(holders.begin(), holders.end(), holder) == holders.end())
          holders.push_back(holder);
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
      // Saved here, not at the next move: a save that fails must not leave
      // the punch counted as stored.
      if (s && !(s = mopers.commit())) {
        ++r.notStored;
        writeError = s.text();
      } else if (s) {
        written.push_back({key, date, time});
      } else {
        (void)mopers.deleteRecord(); // the row holds no punch either way; the write's own failure is the one reported
        ++r.notStored;
        writeError = s.text();
      }
      if (took)
        taken.push_back(rec);
      if (taken.size() >= kReleaseBatch)
        releaseTaken();
    }
    if (bagLost.empty())
      bagLost = mopers.bagFailure();
    if (auto s = mopers.commit(); !s)
      writeError = s.text();
    releaseTaken();
    if (auto s = mopers.close(); !s && writeError.empty())
      writeError = s.text();
  }

  // What the table holds now.
  std::vector<const Written *> stored;
  {
    tables::MOPERS check(tableFolders(), TableServer::Mode::SharedReadOnly);
    bool reread = check.isOpen() && check.selectOrder("CODATA");
    if (reread) {
      try {
        dbf::Table::ReadTransaction reading(*check.engine());
        for (const Written &w : written)
          if (check.seek(w.key))
            stored.push_back(&w);
      } catch (const dbf::IndexDamaged &e) {
        if (bagLost.empty())
          bagLost = e.what();
        stored.clear();
        reread = false;
      }
    }
    if (!reread) {
      // Not to be read again now (a change left for the next opener to take
      // back, on a disk still full): the rows whose save succeeded count.
      for (const Written &w : written)
        stored.push_back(&w);
      LOGG("e", "Importazione timbrature: archivio delle timbrature non riletto: " +
                    (check.openError().empty() ? bagLost : check.openError()));
    }
  }
  r.appended = stored.size();
  r.notStored += written.size() - stored.size();
  if (!bagLost.empty()) {
    r.failed = true;
    r.text = (r.appended == 0 ? std::string("Importazione annullata: nessuna timbratura registrata.")
                              : "Importazione interrotta dopo " + std::to_string(r.appended) +
                                    " timbrature registrate.") +
             kCrLf + bagLost + "." + kCrLf + "Eseguire la ricostruzione degli indici.";
    LOGG("e", "Importazione timbrature: " + bagLost);
  }

  // A computation that ran beside this run may have passed these punches by
  // (it computes the unprocessed punches it finds when it reaches each
  // employee): then the oldest of them is pending, whatever it was older
  // than.
  const std::optional<CalcRuns> runsAfter = READCALCRUNS();
  const bool beside = !runsBefore || !runsAfter || runsAfter->overlaps(*runsBefore);
  for (const Written *w : stored)
    if ((beside || newest.olderThan(w->date, w->time)) && !w->date.empty() &&
        (r.pending.empty() || w->date < r.pending))
      r.pending = w->date;

  if (r.notStored > 0) {
    std::string reason;
    if (!writeError.empty())
      reason = failureReason(writeError);
    for (const std::string &h : holders) {
      const std::string held = h == outside::kLockTableUnavailable
                                   ? std::string("archivio dei blocchi (LOCK) non disponibile")
                                   : "record bloccato dall'utente " + Upper(AllTrim(h));
      reason += (reason.empty() ? "" : "; ") + held;
    }
    r.reason = reason.empty() ? std::string("motivo sconosciuto") : reason;
    LOGG("e", "Importazione timbrature: " + std::to_string(r.notStored) +
                  " timbrature non registrate in MOPERS, " + std::to_string(r.appended) + " registrate: " + r.reason);
  }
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
  if (!r.notImported.empty()) {
    std::string text = "Le seguenti righe del file non contengono tutti i dati e non sono state importate :";
    std::string log = std::string("Righe non importate:") + kCrLf;
    for (const RejectedPunch &p : r.notImported) {
      const std::string entry = "- record n° " + std::to_string(p.record) + ": " + p.line;
      text += kCrLf + entry;
      log += std::string(20, ' ') + entry + kCrLf;
    }
    appendText(r.text, text);
    LOGG("n", log);
  }
  if (r.notStored > 0)
    appendText(r.text, "Impossibile registrare " + std::to_string(r.notStored) +
                           " timbrature nell'archivio delle timbrature: " + r.reason + "." + kCrLf +
                           "Timbrature registrate: " + std::to_string(r.appended) +
                           ", non registrate: " + std::to_string(r.notStored) + ".");
}

// The import writes the journal, the punches and the lock table in the
// archive folder, and the pending date and the logs in the data folder. Asked
// before any table is opened: a table that cannot be written fails to open as
// if it were damaged, and the lock table then looks held by someone else.
std::string unwritableDataFolder() {
  for (const std::string &folder : {G().DIRMAIN, G().DIRARC}) {
    if (const std::string problem = fsutil::folderWriteProblem(folder); !problem.empty())
      return "Impossibile scrivere nella cartella dei dati " + folder + ": " + problem + ".";
  }
  return {};
}

// Why nothing can be written in `folder` now, as a short Italian phrase
// with the system's words; empty when a small file can be written there.
// Asked only once a lock could not be taken, to tell a full disk from a
// colleague's run.
std::string diskProblem(const std::string &folder) {
  const std::string path = folder + ".vdzprova" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string block(8192, ' ');
    if (!fsutil::writeAll(fd, block) || ::fsync(fd) != 0)
      error = errno;
    ::close(fd);
    ::unlink(path.c_str());
  }
  return error == 0 ? std::string() : failureReason(std::strerror(error));
}

// Whether someone holds the whole-table lock `name` in the lock table.
bool tableLockHeld(const std::string &name) {
  tables::LOCK locks(tableFolders(), TableServer::Mode::SharedReadOnly);
  if (!locks.isOpen())
    return false;
  const std::string f = outside::lockTableName(name);
  dbf::Table::ReadTransaction reading(*locks.engine());
  for (locks.goTop(); !locks.eof(); locks.skip(1))
    if (AllTrim(locks.get("F")) == f && AllTrim(locks.get("L")) == "F" && AllTrim(locks.get("N")).empty())
      return true;
  return false;
}

// The text of a journal lock that was not granted: someone else's import,
// or the reason the lock could not be taken.
std::string journalLockRefusal(const std::string &name) {
  if (const std::string problem = diskProblem(G().DIRARC); !problem.empty())
    return "Impossibile avviare l'importazione dei dati: " + problem + " in " + G().DIRARC + " !";
  if (tableLockHeld(name))
    return std::string(punchimport::kAlreadyRunning);
  return "Impossibile avviare l'importazione dei dati: archivio dei blocchi (LOCK) non disponibile !";
}

// A file to refuse whole: a program or other binary data (NUL bytes), or a
// text whose lines are mostly not punches.
bool notAPunchFile(std::string_view data, const std::vector<PunchLine> &lines) {
  if (data.find('\0') != std::string_view::npos)
    return true;
  const auto punches = std::count_if(lines.begin(), lines.end(), [](const PunchLine &l) {
    return l.fields.size() >= kPunchFields && storablePunch(l);
  });
  return size_t(punches) * 2 < lines.size();
}

} // namespace

std::vector<PunchLine> readPunchLines(std::istream &in) {
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string_view rest(data);
  if (rest.starts_with(kUtf8Bom))
    rest.remove_prefix(kUtf8Bom.size());
  std::vector<PunchLine> lines;
  size_t number = 0;
  while (!rest.empty()) {
    QL_APPEXECWHILEEVENT();
    ++number;
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view raw = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      const bool crLf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
      rest.remove_prefix(end + (crLf ? 2 : 1));
    }
    if (raw.empty())
      continue;
    PunchLine line{number, textcodec::toUtf8(raw), {}};
    line.fields = splitLine(line.text);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<RIGATIMB> IMPOFILE(std::istream &in) {
  std::vector<RIGATIMB> rows;
  for (PunchLine &line : readPunchLines(in))
    rows.push_back(std::move(line.fields));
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
    t.tmov = value < 10000 ? tables::padCodu(value) : std::to_string(value);
  else
    t.comm = fitOrWhole(trimmed, kCommWidth);
  return t;
}

PunchImportResult importPunchFile(const std::string &fileName) {
  PunchImportResult r;
  r.text = unwritableDataFolder();
  if (!r.text.empty()) {
    r.failed = true;
    return r;
  }
  Journal journal(fileName);
  const std::string lockName = journal.table().CNAME();
  bool tookLock = false;
  if (!outside::BFile(lockName, 10, 1, punchimport::kRoutine, &tookLock)) {
    r.text = journalLockRefusal(lockName);
    r.failed = true;
    journal.row(std::nullopt, r.text, false);
    journal.commit();
    if (r.text != punchimport::kAlreadyRunning)
      LOGG("e", "Importazione timbrature: " + r.text);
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
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bool readWhole = !in.bad();
    in.close();
    std::istringstream text(data);
    const std::vector<PunchLine> lines = readPunchLines(text);
    QL_APPEXECWHILEEVENT();

    r.read = lines.size();
    if (!readWhole) {
      r.text = "Impossibile leggere il file: " + fileName + "!";
      r.failed = true;
      journal.note(startRow, r.text);
      return;
    }
    if (lines.empty()) {
      journal.row(0, punchimport::kNoRecords);
      r.text = punchimport::kNoRecords;
      r.failed = true;
      return;
    }
    if (notAPunchFile(data, lines)) {
      journal.row(static_cast<long>(lines.size()), punchimport::kNotPunchFileNote);
      r.text = punchimport::kNotPunchFile;
      r.failed = true;
      return;
    }
    journal.row(static_cast<long>(lines.size()), {});

    storePunches(lines, *progress, r);
    journal.row(static_cast<long>(r.appended), punchimport::kDone);
    if (!r.pending.empty())
      r.pendingKept = WRITECALC(r.pending);
    progress.reset();

    reportRejected(r);
    if (!r.pendingKept)
      appendText(r.text, "Impossibile registrare la data di ricalcolo delle ore in " + G().INIDATI + " !");
  }();

  journal.commit();
  if (!journal.error().empty()) {
    appendText(r.text, "Impossibile registrare il giornale delle importazioni: " + journal.error());
    LOGG("e", "Importazione timbrature, giornale non registrato: " + journal.error());
  }
  if (tookLock)
    (void)outside::UFile(lockName); // a failure is logged by the lock library; the row goes stale when this process ends
  return r;
}

std::string IMPOTIMB(const std::string &fileName) { return importPunchFile(fileName).text; }

} // namespace vdz
