#include "acquisition/PunchWriter.h"

#include "acquisition/HourComputation.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/HourTexts.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "tables/Values.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace vdz {
namespace {

using tables::TableServer;

// A line shown to the operator or logged is cut to this many characters.
constexpr size_t kShownLine = 80;
constexpr size_t kReleaseBatch = 256; // new rows' locks given back together
// Punches written before the table is saved, closed and read again: what
// the run keeps of them to check is this many rows at most.
constexpr size_t kCheckedBatch = 16384;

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

std::string joined(const RIGATIMB &row) {
  std::string out;
  for (size_t i = 0; i < row.size(); ++i)
    out += (i ? " " : "") + row[i];
  return out;
}

void keepEarlier(Date &kept, const Date &d) {
  if (!d.empty() && (kept.empty() || d < kept))
    kept = d;
}

} // namespace

dbf::Status putCut(TableServer &t, std::string_view field, std::string_view value) {
  const tables::FieldDecl *f = t.decl().field(field);
  return t.put(field, f ? Left(value, static_cast<size_t>(f->width)) : std::string(value));
}

namespace punchstore {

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

} // namespace punchstore

struct PunchWriter::State {
  using NewestProcessed = punchstore::NewestProcessed;

  State(PunchImportResult &result, PROGWIN &progressWindow) : r(result), progress(progressWindow) {}

  struct Written {
    std::string key;
    Date date;
    std::string time;
  };

  PunchImportResult &r;
  PROGWIN &progress;
  size_t position = 0; // rows handed in so far
  // Read before the newest processed punch: a computation that starts after
  // this may unmark every punch before the comparison is made.
  std::optional<CalcRuns> runsBefore = READCALCRUNS();
  std::optional<NewestProcessed> newest;
  std::optional<tables::MOPERS> mopers;
  std::optional<tables::MACCOP> maccop;
  // Every new row is locked while it is filled: the lock table stays open
  // meanwhile, and the locks go back together a batch at a time, after the
  // rows are saved.
  std::optional<outside::LockBatch> keepLockTable;
  std::vector<uint32_t> taken;
  std::vector<Written> written; // since the table was last read again
  std::string writeError;
  std::vector<std::string> holders;
  std::string bagLost;
  std::string unusable; // why MOPERS could not be opened ("" while it could)
  // The earliest days among the punches stored: of all of them, and of
  // those older than the newest processed punch.
  Date earliest, earliestOlder;

  void list(const PunchLine &line) {
    size_t &count = r.notImportedCount[static_cast<size_t>(line.fault)];
    if (count++ < kListedLines)
      r.notImported.push_back({line.number, {}, {}, {}, shownLine(joined(line.fields)), line.fault});
  }

  // The punch table open for writing; false when it cannot be.
  bool open() {
    if (mopers)
      return true;
    if (!unusable.empty())
      return false;
    mopers.emplace(tableFolders());
    if (!mopers->isOpen()) {
      unusable = "archivio delle timbrature non utilizzabile (" + mopers->openError() + ")";
      mopers.reset();
      return false;
    }
    if (!newest) {
      try {
        newest = punchstore::newestProcessed(*mopers);
      } catch (const dbf::IndexDamaged &) {
        // bagFailure() says why; nothing is stored then
      }
    }
    mopers->selectOrder("CODATA");
    if (!maccop) {
      maccop.emplace(tableFolders(), TableServer::Mode::SharedReadOnly);
      maccop->selectOrder("COD");
      keepLockTable.emplace();
    }
    return true;
  }

  void releaseTaken() {
    if (!taken.empty() && mopers && mopers->engine())
      (void)outside::URec(*mopers->engine(), taken); // a failure is logged by the lock library; the rows go stale when this process ends
    taken.clear();
  }

  void store(const PunchLine &line) {
    const RIGATIMB &row = line.fields;
    const Date date = Date::fromText(row[1]);
    const std::string code = punchBadge(row[3]);
    const std::string &time = row[2];

    // A blank code belongs to nobody; it must not reach the seeks, which
    // would match a blank code.
    const bool usable = !AllTrim(code).empty();
    const std::string key = tables::keyPunchCodata(code, date, time);
    bool duplicate = false, known = false;
    try {
      duplicate = usable && mopers->seek(key);
      known = !duplicate && usable && maccop->seek(tables::exactKey(code, punchwidth::kBadge));
    } catch (const dbf::IndexDamaged &e) {
      bagLost = e.what(); // whether this punch is new, or whose it is, cannot be told
      return;
    }
    if (duplicate) {
      ++r.duplicates;
      return;
    }
    if (!known) {
      if (r.unknownCount++ < kListedLines)
        r.unknown.push_back({line.number, code, date, time, {}, LineFault::None});
      return;
    }

    if (auto s = mopers->append(); !s) {
      ++r.notStored;
      writeError = s.text();
      return;
    }
    const uint32_t rec = mopers->recNo();
    bool took = false;
    const std::string holder = outside::BRec(*mopers->engine(), rec, 1, punchimport::kRoutine, &took);
    if (!holder.empty()) {
      // Someone holds this record number: the row is not left blank behind,
      // and the punch is told as not stored, with who held it.
      (void)mopers->deleteRecord(); // a failed delete leaves a blank row, never a punch; the punch is already counted as not stored
      ++r.notStored;
      if (std::find(holders.begin(), holders.end(), holder) == holders.end())
        holders.push_back(holder);
      return;
    }
    const PunchTarget target = punchTarget(row[4]);
    dbf::Status s = putCut(*mopers, "COD", code);
    if (s)
      s = mopers->put("NOME", maccop->get("NOME"));
    if (s)
      s = mopers->put("REPARTO", maccop->get("REPARTO"));
    if (s && !target.comm.empty())
      s = putCut(*mopers, "COMM", target.comm);
    if (s && !target.tmov.empty())
      s = putCut(*mopers, "TMOV", target.tmov);
    if (s)
      s = mopers->put("DATA", date);
    if (s)
      s = putCut(*mopers, "ORA", time);
    if (s)
      s = putCut(*mopers, "CAT", row[0]);
    if (s)
      s = putCut(*mopers, "TER", row[5]);
    // Saved here, not at the next move: a save that fails must not leave
    // the punch counted as stored.
    if (s && !(s = mopers->commit())) {
      ++r.notStored;
      writeError = s.text();
    } else if (s) {
      written.push_back({key, date, time});
    } else {
      (void)mopers->deleteRecord(); // the row holds no punch either way; the write's own failure is the one reported
      ++r.notStored;
      writeError = s.text();
    }
    if (took)
      taken.push_back(rec);
    if (taken.size() >= kReleaseBatch)
      releaseTaken();
  }

  // Saves and closes the punch table, then counts the punches written since
  // it was last read again by what it holds now.
  void closeAndCheck() {
    if (!mopers)
      return;
    if (bagLost.empty())
      bagLost = mopers->bagFailure();
    if (auto s = mopers->commit(); !s)
      writeError = s.text();
    releaseTaken();
    if (auto s = mopers->close(); !s && writeError.empty())
      writeError = s.text();
    mopers.reset();

    size_t stored = 0;
    const auto count = [&](const Written &w) {
      ++stored;
      keepEarlier(earliest, w.date);
      if (newest && newest->olderThan(w.date, w.time))
        keepEarlier(earliestOlder, w.date);
    };
    tables::MOPERS check(tableFolders(), TableServer::Mode::SharedReadOnly);
    bool reread = check.isOpen() && check.selectOrder("CODATA");
    if (reread) {
      try {
        dbf::Table::ReadTransaction reading(*check.engine());
        for (const Written &w : written)
          if (check.seek(w.key))
            count(w);
      } catch (const dbf::IndexDamaged &e) {
        if (bagLost.empty())
          bagLost = e.what();
        stored = 0; // counted again below; the earliest days only ever move back
        reread = false;
      }
    }
    if (!reread) {
      // Not to be read again now (a change left for the next opener to take
      // back, on a disk still full): the rows whose save succeeded count.
      std::for_each(written.begin(), written.end(), count);
      LOGG("e", "Importazione timbrature: archivio delle timbrature non riletto: " +
                    (check.openError().empty() ? bagLost : check.openError()));
    }
    r.appended += stored;
    r.notStored += written.size() - stored;
    written.clear();
  }
};

PunchWriter::PunchWriter(PunchImportResult &result, PROGWIN &progress)
    : s_(std::make_unique<State>(result, progress)) {}

PunchWriter::~PunchWriter() = default;

void PunchWriter::add(const PunchLine &line) {
  State &s = *s_;
  // Without its bag no punch may go in: duplicates could not be told, and
  // new rows would be missing from every order.
  if (!s.bagLost.empty())
    return;
  s.progress.SetMessage("Record n° " + std::to_string(++s.position));
  QL_APPEXECWHILEEVENT();
  // Checked before the duplicate test: an unreadable date or time would make
  // a later good line look like its duplicate.
  if (line.fault != LineFault::None) {
    s.list(line);
    return;
  }
  if (!s.open()) {
    ++s.r.notStored;
    return;
  }
  if (s.mopers->bagFailure().empty())
    s.store(line);
  if (!s.mopers->bagFailure().empty() || s.written.size() >= kCheckedBatch)
    s.closeAndCheck();
}

void PunchWriter::finish() {
  State &s = *s_;
  PunchImportResult &r = s.r;
  s.closeAndCheck();
  s.maccop.reset();
  s.keepLockTable.reset();

  if (!s.bagLost.empty()) {
    r.failed = true;
    r.text = (r.appended == 0 ? std::string("Importazione annullata: nessuna timbratura registrata.")
                              : "Importazione interrotta dopo " + std::to_string(r.appended) +
                                    " timbrature registrate.") +
             "\r\n" + s.bagLost + ".";
    r.text = tables::withRebuildAdvice(r.text);
    LOGG("e", "Importazione timbrature: " + s.bagLost);
  }

  // A computation that ran beside this run may have passed these punches by
  // (it computes the unprocessed punches it finds when it reaches each
  // employee): then the oldest of them is pending, whatever it was older
  // than.
  const std::optional<CalcRuns> runsAfter = READCALCRUNS();
  const bool beside = !s.runsBefore || !runsAfter || runsAfter->overlaps(*s.runsBefore);
  r.pending = beside ? s.earliest : s.earliestOlder;

  if (r.notStored > 0) {
    std::string reason = s.unusable;
    if (!s.writeError.empty())
      reason += (reason.empty() ? "" : "; ") + fsutil::failureReason(s.writeError);
    for (const std::string &h : s.holders) {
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

} // namespace vdz
