#include "acquisition/PunchImport.h"

#include "acquisition/PunchWriter.h"
#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "tables/TableServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <optional>
#include <unistd.h>

namespace vdz {
namespace {

using tables::TableServer;

constexpr const char *kCrLf = "\r\n";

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

void appendText(std::string &text, const std::string &more) {
  if (!text.empty())
    text += kCrLf;
  text += more;
}

// The heading of the lines not imported for each reason.
std::string_view faultHeading(LineFault fault) {
  switch (fault) {
  case LineFault::MissingFields:
    break;
  case LineFault::TooLong:
    return "Le seguenti righe del file sono troppo lunghe e non sono state importate :";
  case LineFault::Control:
    return "Le seguenti righe del file contengono caratteri di controllo e non sono state importate :";
  case LineFault::Date:
    return "Le seguenti righe del file hanno una data non valida e non sono state importate :";
  case LineFault::Time:
    return "Le seguenti righe del file hanno un'ora non valida e non sono state importate :";
  case LineFault::KindTooLong:
    return "Le seguenti righe del file hanno un tipo di timbratura più lungo di 2 caratteri e non sono state "
           "importate :";
  case LineFault::BadgeTooLong:
    return "Le seguenti righe del file hanno un codice del badge più lungo di 10 caratteri e non sono state "
           "importate :";
  case LineFault::TargetTooLong:
    return "Le seguenti righe del file hanno una commessa o un'uscita speciale più lunga del suo campo e non "
           "sono state importate :";
  case LineFault::None:
    break;
  }
  return "Le seguenti righe del file non contengono tutti i dati e non sono state importate :";
}

// The line that stands for the entries a list leaves out.
std::string moreEntries(size_t count, size_t listed, std::string_view what) {
  return "- … e altre " + std::to_string(count - listed) + " " + std::string(what);
}

void reportRejected(PunchImportResult &r) {
  if (r.unknownCount > 0) {
    std::string text = std::string("Il terminale ha registrato le seguenti timbrature :") + kCrLf;
    std::string log = std::string("Timbrature non valide:") + kCrLf;
    for (const RejectedPunch &p : r.unknown) {
      text += "- " + p.code + "  del " + p.date.text() + "  ore: " + p.time + kCrLf;
      log += std::string(20, ' ') + "- data: " + p.date.text() + "  ora: " + p.time + "  [" + p.code + "]" +
             kCrLf;
    }
    if (r.unknownCount > r.unknown.size()) {
      const std::string more = moreEntries(r.unknownCount, r.unknown.size(), "timbrature");
      text += more + kCrLf;
      log += std::string(20, ' ') + more + kCrLf;
    }
    text += "che non corrispondono ad alcun addetto !";
    appendText(r.text, text);
    LOGG("n", log);
  }
  // One list for each reason, the lines missing data first.
  std::vector<LineFault> order{LineFault::MissingFields};
  for (size_t f = 1; f < kLineFaults; ++f)
    if (static_cast<LineFault>(f) != LineFault::MissingFields)
      order.push_back(static_cast<LineFault>(f));
  std::string log;
  for (const LineFault fault : order) {
    const size_t count = r.notImportedCount[static_cast<size_t>(fault)];
    if (count == 0)
      continue;
    std::string text(faultHeading(fault));
    log += text + kCrLf;
    size_t listed = 0;
    for (const RejectedPunch &p : r.notImported) {
      if (p.fault != fault)
        continue;
      const std::string entry = "- record n° " + std::to_string(p.record) + ": " + p.line;
      text += kCrLf + entry;
      log += std::string(20, ' ') + entry + kCrLf;
      ++listed;
    }
    if (count > listed) {
      const std::string more = moreEntries(count, listed, "righe");
      text += kCrLf + more;
      log += std::string(20, ' ') + more + kCrLf;
    }
    appendText(r.text, text);
  }
  if (!log.empty())
    LOGG("n", std::string("Righe non importate:") + kCrLf + log);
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

} // namespace

std::string punchimport::lockRefusal(const std::string &name) {
  if (const std::string problem = fsutil::diskProblem(G().DIRARC); !problem.empty())
    return "Impossibile avviare l'importazione dei dati: " + problem + " in " + G().DIRARC + " !";
  if (tableLockHeld(name))
    return std::string(punchimport::kAlreadyRunning);
  return "Impossibile avviare l'importazione dei dati: archivio dei blocchi (LOCK) non disponibile !";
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
    r.text = punchimport::lockRefusal(lockName);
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
    // A link is followed, as for any file the operator picks; a pipe, device
    // or folder at the name is refused without waiting on it.
    fsutil::UniqueFd fd = fsutil::openFollowing(path);
    if (!fd) {
      r.text = "Impossibile aprire il file: " + fileName + "!";
      if (const std::string why = fsutil::notAFileFollowing(path); !why.empty())
        appendText(r.text, why);
      r.failed = true;
      journal.note(startRow, r.text);
      return;
    }
    __gnu_cxx::stdio_filebuf<char> buffer(fd.release(), std::ios::in | std::ios::binary);
    std::istream in(&buffer);
    // A first walk decides whether the file is a punch file at all: one
    // that is not is refused whole, before anything is stored.
    const PunchFileSurvey survey = surveyPunchFile(in);
    QL_APPEXECWHILEEVENT();
    r.read = survey.lines;
    const auto unreadable = [&] {
      appendText(r.text, "Impossibile leggere il file: " + fileName + "!");
      r.failed = true;
    };
    if (survey.failed) {
      unreadable();
      journal.note(startRow, r.text);
      return;
    }
    if (survey.notAPunchFile()) {
      journal.row(static_cast<long>(survey.lines), punchimport::kNotPunchFileNote);
      r.text = punchimport::kNotPunchFile;
      r.failed = true;
      return;
    }
    if (survey.lines == 0) {
      journal.row(0, punchimport::kNoRecords);
      r.text = punchimport::kNoRecords;
      r.failed = true;
      return;
    }
    journal.row(static_cast<long>(survey.lines), {});

    in.clear();
    if (!in.seekg(0)) {
      unreadable();
      return;
    }
    PunchWriter writer(r, *progress);
    PunchReader reader(in);
    PunchLine line;
    while (reader.next(line))
      writer.add(line);
    writer.finish();
    // The punches stored so far stay; the file is told as not read whole.
    const bool readWhole = !reader.failed();
    buffer.close();
    if (!readWhole)
      unreadable();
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
