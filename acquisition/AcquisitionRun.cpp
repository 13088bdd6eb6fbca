#include "acquisition/AcquisitionRun.h"

#include "acquisition/PunchImport.h"
#include "acquisition/TerminalExchange.h"
#include "acquisition/Terminals.h"
#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"
#include "platform/reasons.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace vdz {
namespace {

namespace fs = std::filesystem;
using tables::TableServer;

// The run's terminal rows, file rows and failure row in REPIN. Texts longer
// than a field are cut to it, as the journal has always been written.
class ScanJournal {
public:
  TableServer &table() { return repin_; }

  // Appends a row dated now; false when it could not be appended.
  bool row() {
    if (!check(repin_.append()))
      return false;
    check(repin_.put("DATA", clock::today()));
    check(repin_.put("ORA", clock::timeText()));
    return true;
  }
  void put(std::string_view field, std::string_view text) {
    const tables::FieldDecl *f = repin_.decl().field(field);
    check(repin_.put(field, f ? Left(text, static_cast<size_t>(f->width)) : std::string(text)));
  }
  void put(std::string_view field, double value) { check(repin_.put(field, value)); }
  void commit() { check(repin_.commit()); }

  // The first write that failed ("" when none).
  const std::string &error() const { return error_; }

private:
  bool check(const dbf::Status &s) {
    if (!s && error_.empty())
      error_ = s.text();
    return s.ok();
  }
  tables::REPIN repin_{tableFolders()};
  std::string error_;
};

// Counts the records a socket terminal has put in the file.
class CountingSink : public RecordSink {
public:
  explicit CountingSink(AcquisitionFile &file) : file_(file) {}
  bool appendRecord(std::string_view record) override {
    if (!file_.appendRecord(record))
      return false;
    ++count_;
    return true;
  }
  size_t count() const { return count_; }

private:
  AcquisitionFile &file_;
  size_t count_ = 0;
};

// A new file's name is on disk only once its folder is synced.
bool syncFolder(const std::string &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool createMarker(const std::string &path) {
  fsutil::UniqueFd fd = fsutil::openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  return fd && ::close(fd.release()) == 0;
}

std::string markerOf(const std::string &fileName) { return acquisitionMarker(fileName); }

bool present(const std::string &path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool sameFolder(const std::string &a, const std::string &b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return ec ? a == b : same;
}

// Only a missing file or an empty regular one surely holds no punch; one
// that cannot even be looked at is left to the import to report.
bool holdsNothing(const std::string &path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found)
    return true;
  if (ec || st.type() != fs::file_type::regular)
    return false;
  const auto size = fs::file_size(path, ec);
  return !ec && size == 0;
}

// Whether an import left every punch of its file stored; a file of nothing
// but blank lines has nothing to store.
bool punchesStored(const PunchImportResult &r) {
  return (!r.failed && r.notStored == 0) || (r.failed && r.text == punchimport::kNoRecords);
}

class Run {
public:
  explicit Run(const ScanHooks &hooks) : hooks_(hooks) {}

  struct LeftOverRow {
    std::string path;
    double appended = 0;
    std::string note;
  };

  ScanResult run() {
    say(std::string(scan::kReading));
    const std::string lockName = tables::findTable("REPIN")->fileName;
    bool locked = outside::BFile(lockName, 10, 1, scan::kRoutine, &tookLock_);
    if (!locked) {
      // Someone else's run, or why the lock could not be taken.
      const std::string text = punchimport::lockRefusal(lockName);
      say(text);
      outside::Warning(hooks_.owner, text);
      fail(text);
      if (text != scan::kAlreadyRunning)
        LOGG("e", "Importazione da terminali: " + text);
    }

    AcquisitionFile file;
    bool created = false;
    std::string fileName;
    if (locked && importLeftOvers()) {
      fileName = acquisitionFileName();
      const std::vector<DEFTERM> terminals = GTERM();
      QL_APPEXECWHILEEVENT();
      if (terminals.empty()) {
        say(std::string(scan::kNoTerminals));
        if (const std::string why = termIniProblem(); !why.empty())
          say(why);
        fail(std::string(scan::kNoTerminals));
      } else {
        created = createFile(file, fileName);
        QL_APPEXECWHILEEVENT();
        if (result_.outcome)
          readTerminals(terminals, file);
      }
    }
    finish(file, created, fileName);
    return result_;
  }

private:
  void say(const std::string &text) const {
    if (hooks_.ADDINFO)
      hooks_.ADDINFO(text);
  }
  void note(const std::string &text) {
    if (!text.empty())
      result_.note = text;
  }
  void fail(const std::string &text) {
    note(text);
    result_.outcome = false;
  }

  void removeMarker(const std::string &fileName) {
    // Left, the file is imported again next time, its punches skipped as stored.
    if (!fsutil::removeFile(G().DIRMAIN + markerOf(fileName)))
      LOGG("e", "Impossibile cancellare " + G().DIRMAIN + markerOf(fileName) + ": " + systemReason(errno));
  }

  // Imports the files of runs that stopped before their punches were
  // stored; each marker goes once its file's punches are. Held here under
  // the journal lock and the token "5", so no run that is alive has its
  // marker in the folder. A file the import refuses is set aside and the
  // run goes on; a file left with punches not stored keeps its marker for
  // the next run. False only when the disk or the folders cannot take what
  // any import writes: the run then stops and says why.
  bool importLeftOvers() {
    std::error_code ec;
    std::vector<std::string> markers;
    for (const fs::directory_entry &e : fs::directory_iterator(G().DIRMAIN, ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("term") && name.ends_with(scan::kMarkerExtension))
        markers.push_back(name);
    }
    if (ec) {
      const std::string text = "Impossibile leggere la cartella " + G().DIRMAIN + ": " + systemReason(ec);
      say(text);
      LOGG("e", text);
      fail(text);
      return false;
    }
    std::sort(markers.begin(), markers.end());
    for (const std::string &marker : markers) {
      const std::string file = marker.substr(0, marker.size() - scan::kMarkerExtension.size()) + ".txt";
      const std::string path = G().DIRMAIN + file;
      if (holdsNothing(path)) {
        removeMarker(file);
        continue;
      }
      say("Importazione del file " + file + " di una scansione interrotta");
      QL_APPEXECWHILEEVENT();
      // Never read through a link planted in the folder.
      std::error_code linkEc;
      PunchImportResult r;
      if (fs::is_symlink(fs::symlink_status(path, linkEc))) {
        r.failed = true;
        r.text = fsutil::fileProblem(path, ELOOP);
      } else {
        r = importPunchFile(path);
      }
      const bool empty = r.failed && r.text == punchimport::kNoRecords;
      LeftOverRow row{path, static_cast<double>(r.appended), {}};
      if (punchesStored(r)) {
        removeMarker(file);
        const std::string text = "Importato il file " + file + " di una scansione interrotta (timbrature nuove: " +
                                 std::to_string(r.appended) + ")";
        say(text);
        LOGG("e", text);
        if (!empty && !r.text.empty())
          say(r.text);
        row.note = "Importato file di scansione interrotta";
        leftOverRows_.push_back(row);
        result_.leftOver.push_back(file);
        QL_APPEXECWHILEEVENT();
        continue;
      }
      const std::string why = r.failed ? r.text : std::to_string(r.notStored) + " timbrature non registrate";
      const std::string failed = "Impossibile importare il file " + file + " di una scansione interrotta: " + why;
      row.note = failed;
      if (const std::string problem = foldersProblem(); !problem.empty() || importCouldNotStart(r)) {
        // No file could be imported now: the terminals are not read either.
        keptForNextRun(file, problem.empty() ? failed : failed + "\r" + problem, row);
        fail(result_.note);
        return false;
      }
      if (!r.failed) {
        // The file is good; the punch table refused some of it. The next run
        // tries again, skipping the punches stored by now.
        keptForNextRun(file, failed, row);
        continue;
      }
      setAside(file, failed, row);
      QL_APPEXECWHILEEVENT();
    }
    return true;
  }

  // A file not imported whole keeps its marker: told, logged, journalled.
  void keptForNextRun(const std::string &file, const std::string &text, const LeftOverRow &row) {
    say(text);
    LOGG("e", text);
    note(text);
    result_.leftOverFailed = file;
    leftOverRows_.push_back(row);
  }

  // Why the data folders cannot take an import's writes now ("" when they
  // can): the disk, or the rights.
  static std::string foldersProblem() {
    for (const std::string &folder : {G().DIRMAIN, G().DIRARC}) {
      std::string problem = fsutil::folderWriteProblem(folder);
      if (problem.empty())
        problem = fsutil::diskProblem(folder);
      if (!problem.empty())
        return "Impossibile scrivere nella cartella dei dati " + folder + ": " + problem + ".";
    }
    return {};
  }

  // The import stopped before it looked at the file: its journal lock was
  // refused, so the trouble is not the file's.
  static bool importCouldNotStart(const PunchImportResult &r) {
    return r.failed && r.read == 0 &&
           (r.text == punchimport::kAlreadyRunning || r.text.starts_with("Impossibile avviare l'importazione"));
  }

  // Renames the refused file, which is kept, so that no later run tries it
  // again and no clean-up deletes it; its marker then goes. Told in the
  // message list, the journal and rovu.log.
  void setAside(const std::string &file, const std::string &failed, LeftOverRow &row) {
    const fsutil::UniqueFd dir = fsutil::openFolder(G().DIRMAIN, true);
    std::string aside;
    bool moved = false;
    for (int n = 1; dir && !moved && n < 1000; ++n) {
      aside = std::string(scan::kSetAsidePrefix) + (n > 1 ? std::to_string(n) + "_" : "") + file;
      moved = fsutil::renameNewAt(dir.get(), file, aside);
      if (!moved && errno != EEXIST)
        break;
    }
    if (!moved) {
      // Kept as it is, with its marker: the next run tries again.
      keptForNextRun(file, failed + "\rImpossibile mettere da parte il file: " +
                               fsutil::failureReason(systemReason(errno)), row);
      return;
    }
    if (::fsync(dir.get()) != 0) // the rename is done; only its durability is in doubt
      LOGG("e", "Impossibile sincronizzare la cartella " + G().DIRMAIN + ": " + systemReason(errno));
    removeMarker(file);
    const std::string text = failed + "\rIl file è stato messo da parte come " + aside;
    say(text);
    LOGG("e", text);
    note(text);
    result_.setAside.push_back(aside);
    row.path = G().DIRMAIN + aside;
    row.note = "Accantonato: " + aside; // the journal's 50 characters hold the name
    leftOverRows_.push_back(row);
  }

  // The journal is opened only after the imports of left-over files, which
  // open it themselves.
  ScanJournal &journal() {
    if (!journal_) {
      journal_.emplace();
      for (const LeftOverRow &r : leftOverRows_)
        if (journal_->row()) {
          journal_->put("DESPROV", r.path);
          journal_->put("NUMR", r.appended);
          journal_->put("NOTE", r.note);
          journal_->commit();
        }
    }
    return *journal_;
  }

  // The file is made empty, then marked as in use by this run; both names
  // are on disk before any terminal is contacted.
  bool createFile(AcquisitionFile &file, const std::string &fileName) {
    const std::string path = G().DIRMAIN + fileName;
    if (!file.create(path) || !createMarker(G().DIRMAIN + markerOf(fileName)) || !syncFolder(G().DIRMAIN)) {
      const int error = errno;
      say(std::string(scan::kCannotCreate));
      say(G().DIRMAIN + fileName + ": " + fsutil::failureReason(systemReason(error)));
      fail(std::string(scan::kCannotCreate));
      for (const std::string &planted : {path, G().DIRMAIN + markerOf(fileName)})
        if (const std::string why = fsutil::notAFile(planted); !why.empty()) {
          say(why);
          LOGG("e", why);
        }
      if (!fsutil::removeFile(G().DIRMAIN + markerOf(fileName))) // only its presence matters
        LOGG("e", "Impossibile cancellare " + G().DIRMAIN + markerOf(fileName) + ": " + systemReason(errno));
      return false;
    }
    result_.fileName = fileName;
    return true;
  }

  void readTerminals(const std::vector<DEFTERM> &terminals, AcquisitionFile &file) {
    CountingSink sink(file);
    size_t ftpLines = 0;
    for (const DEFTERM &term : terminals) {
      // Without its journal row a terminal is not read: its punches stay on
      // it for the next run, and the failure is told at the end.
      if (!journal().row())
        continue;
      journal().put("AUTO", hooks_.mode);
      const double start = clock::seconds();
      TerminalReading reading;
      if (Val(term.kind()) != 0) {
        journal().put("TP", "C");
        journal().put("DESPROV", "Com" + term.kind() + " - " + term.host() + " - " + term.name());
      } else {
        journal().put("TP", term.kind());
        journal().put("DESPROV", term.host() + " - " + term.name());
        if (term.kind() == "F") {
          FtpTerminalOptions options;
          options.addInfo = hooks_.ADDINFO;
          options.owner = hooks_.ftpOwner;
          reading = readFtpTerminal(term, start, file, result_.outcome, options);
          ftpLines += reading.count;
        } else {
          ExchangeOptions options;
          options.timeout = hooks_.socketTimeout;
          options.addInfo = hooks_.ADDINFO;
          reading = readSocketTerminal(term, sink, result_.outcome, options);
        }
      }
      journal().put("NUMR", static_cast<double>(reading.count));
      journal().put("NOTE", reading.note);
      journal().commit();
      note(reading.note);
      result_.unreadable += reading.unreadable;
      result_.failedTerminals += reading.failed ? 1 : 0;
      QL_APPEXECWHILEEVENT();
    }
    result_.delivered = sink.count() + ftpLines;
  }

  // Copies the file to the program folder, whole or not at all; false when
  // that failed.
  bool copyToProgramFolder(const std::string &fileName) {
    return fsutil::copyFile(G().DIRMAIN + fileName, G().DIRPROG + fileName);
  }

  void finish(AcquisitionFile &file, bool created, const std::string &fileName) {
    if (created) {
      if (!file.close())
        LOGG("e", "Chiusura non riuscita di " + G().DIRMAIN + fileName); // every record was synced as written
      if (journal().row()) {
        journal().put("DESPROV", G().DIRMAIN + fileName);
        journal().put("NOTE", scan::kSavedFile);
        journal().commit();
      }
      QL_APPEXECWHILEEVENT();
    }

    // What any terminal delivered is imported, whatever another terminal
    // did to the flag.
    const bool import = created && (result_.outcome || result_.delivered > 0);
    std::string importPath = G().DIRMAIN + fileName;
    if (import && !sameFolder(G().DIRMAIN, G().DIRPROG)) {
      say(std::string(scan::kCopying));
      if (copyToProgramFolder(fileName)) {
        importPath = G().DIRPROG + fileName;
        say(std::string(scan::kCopied));
        if (journal().row()) {
          journal().put("DESPROV", G().DIRPROG + fileName);
          journal().put("NOTE", result_.note);
          journal().commit();
        }
      } else {
        const std::string text = "Impossibile copiare il file " + fileName + " nella cartella del programma !";
        say(text);
        note(text);
      }
      QL_APPEXECWHILEEVENT();
    }
    if (!result_.outcome && journal().row()) {
      journal().put("NOTE", result_.note);
      journal().commit();
    }
    if (tookLock_ && !outside::UFile(tables::findTable("REPIN")->fileName))
      LOGG("e", "Importazione da terminali: blocco dell'archivio REPIN non rilasciato");
    // The journal closes before the import opens it again.
    if (const dbf::Status s = journal().table().close(); !s && closeError_.empty())
      closeError_ = s.text();
    QL_APPEXECWHILEEVENT();

    bool whole = false;
    if (import) {
      const PunchImportResult r = importPunchFile(importPath);
      result_.imported = true;
      result_.importText = r.text;
      whole = punchesStored(r);
      QL_APPEXECWHILEEVENT();
    }
    // The marker stays only while the file may hold punches not stored.
    if (created && (whole || result_.delivered == 0))
      removeMarker(fileName);
    // Another operator holding the token by now has been told so by TOTLO.
    static_cast<void>(TOTLO("0"));

    const std::string &journalError = journal().error().empty() ? closeError_ : journal().error();
    if (!journalError.empty()) {
      const std::string text = "Impossibile registrare il giornale delle importazioni: " +
                               fsutil::failureReason(journalError);
      say(text);
      LOGG("e", text);
    }
    if (!result_.importText.empty())
      say(result_.importText);
  }

  const ScanHooks &hooks_;
  ScanResult result_;
  std::vector<LeftOverRow> leftOverRows_;
  std::optional<ScanJournal> journal_;
  std::string closeError_;
  bool tookLock_ = false;
};

} // namespace

std::string acquisitionFileName() {
  const clock::DateTime now = clock::now();
  for (long seconds = now.hour * 3600L + now.minute * 60L + now.second;; ++seconds) {
    const std::string name = "term" + now.date.dtos() + std::to_string(seconds) + ".txt";
    if (!present(G().DIRMAIN + name) && !present(G().DIRMAIN + markerOf(name)))
      return name;
  }
}

std::string acquisitionMarker(const std::string &fileName) {
  return fileName.substr(0, fileName.size() - 4) + std::string(scan::kMarkerExtension);
}

ScanResult GETFILE(const ScanHooks &hooks) { return Run(hooks).run(); }

} // namespace vdz
