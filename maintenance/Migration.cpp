/*
 * Brings an older data folder forward to the layouts this program expects, or hands over to an
 * outside updater when the data are newer. UPG first checks a marker file in the data folder and
 * spawns the updater if it names a newer build. Otherwise it takes the exclusive token, reads the
 * data version from the shared ini and, while that version is below the last step, runs the next
 * step through APPEF and then records the step's number. APPEF rebuilds the bags of the fresh
 * files where they lie. For each table, migrateTable then backs the installed files up under "_"
 * names, copies the fresh files over them and appends the old rows back by field name.
 */
#include "maintenance/Migration.h"

#include "maintenance/Files.h"
#include "maintenance/Reindex.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Session.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the updater inherits this process's environment.
extern char **environ;

namespace vdz {

namespace {

// All three extensions a table may have: table, bag and memo. dropFresh and the backup loop walk
// all three, not just the ones extsOf lists for the row.
const char *const kExts[] = {".qmx", ".cdx", ".fpt"};

// Only the name and the index flag differ between step rows; every other member is false or empty.
tables::DEFARCHIVIO row(const char *name, bool index) { return {name, index, false, false, ""}; }

// The table directory moved to the data folder for a while, and back.
class ArchiveInDataFolder {
public:
  // While this object lives, G().DIRARC points at DIRMAIN, so code that reads tables from DIRARC
  // works on the fresh files in the data folder. The destructor puts the old folder back on every
  // way out of the scope.
  ArchiveInDataFolder() : saved_(G().DIRARC) { G().DIRARC = G().DIRMAIN; }
  ~ArchiveInDataFolder() { G().DIRARC = saved_; }
  ArchiveInDataFolder(const ArchiveInDataFolder &) = delete;
  ArchiveInDataFolder &operator=(const ArchiveInDataFolder &) = delete;

private:
  std::string saved_;
};

// The extensions a row has files of: the table, its bag when indexed, its
// memo when it has one.
std::vector<std::string> extsOf(const tables::DEFARCHIVIO &r) {
  // ".qmx" is always listed, so every row needs at least its table file.
  std::vector<std::string> out{".qmx"};
  if (r.hasIndex)
    out.push_back(".cdx");
  if (r.hasMemo)
    out.push_back(".fpt");
  return out;
}

// Copies every field of the current row of `from` that `to` has by name
// into a new row of `to`. "" or why not.
std::string appendRow(const dbf::Table &from, tables::TableServer &to) {
  // A blank row is added first; if that fails, its text is the answer and no field is written.
  if (dbf::Status s = to.append(); !s)
    return s.text();
  dbf::Table &t = *to.engine();
  for (size_t i = 0; i < from.fieldCount(); ++i) {
    const dbf::FieldInfo &f = from.field(i);
    // Old fields missing from the new layout are dropped. New fields the old layout lacks keep
    // whatever the append left in them.
    const int k = t.fieldIndex(f.name);
    if (k < 0)
      continue;
    const int n = static_cast<int>(i);
    dbf::Status s;
    switch (t.field(static_cast<size_t>(k)).type) {
    case 'N':
      // A numeric target takes the number as it is from a numeric source, and otherwise Val of the
      // text, so a character "12" becomes 12.
      s = t.putNumber(k, f.type == 'N' ? from.getNumber(n) : Val(from.getString(n)));
      break;
    case 'D':
      s = t.putDate(k, from.getDate(n));
      break;
    case 'L':
      s = t.putLogic(k, from.getLogic(n));
      break;
    default:
      // Other targets take a numeric source as the trimmed text of the number, and anything else
      // right-trimmed.
      s = t.putString(k, f.type == 'N' ? AllTrim(from.getNumberText(n)) : RTrim(from.getString(n)));
    }
    // The first field that fails ends the row, and the reason is prefixed with that field's name.
    if (!s)
      return f.name + ": " + s.text();
  }
  return {};
}

// Appends every visible row of the table file `old` into `table`, opened
// exclusively. "" or why not.
std::string appendFrom(const tables::TableDecl &decl, const std::string &old) {
  // An exclusive open of the new table, so it fails while anyone else holds it.
  tables::TableServer t(decl, tableFolders(), tables::TableServer::Mode::Exclusive);
  if (!t.isOpen())
    return t.openError();
  auto src = dbf::Table::open(old, dbf::OpenMode::SharedReadOnly);
  if (!src.ok())
    return src.error;
  std::string why;
  // The walk stops at the first row that fails. Only the rows the cursor visits from goTop to eof
  // are copied.
  for (src.table->goTop(); why.empty() && !src.table->eof(); src.table->skip(1))
    why = appendRow(*src.table, t);
  // The commit happens only when every row went in. Close always runs, but its error is reported
  // only when nothing failed before it.
  if (why.empty()) {
    if (dbf::Status s = t.commit(); !s)
      why = s.text();
  }
  if (dbf::Status s = t.close(); !s && why.empty())
    why = s.text();
  return why;
}

// One table of a step; "" when it was migrated.
std::string migrateTable(const tables::DEFARCHIVIO &r) {
  const std::string arc = G().DIRARC, main = G().DIRMAIN;
  const tables::TableDecl *decl = tables::findTable(r.name);
  if (!decl)
    return "tabella sconosciuta";
  // Every fresh file of the row must exist before any installed file is touched.
  for (const std::string &ext : extsOf(r))
    if (!maint::isFile(fsutil::resolve(main, r.name + ext)))
      return "manca il nuovo file " + r.name + ext;
  auto installed = [&](const std::string &ext) { return fsutil::resolve(arc, r.name + ext); };
  auto fresh = [&](const std::string &ext) { return fsutil::resolve(main, r.name + ext); };
  // A fresh file that cannot be removed is only logged; the table still counts as migrated.
  auto dropFresh = [&] {
    for (const char *ext : kExts)
      if (const std::string why = maint::removeFile(fresh(ext)); !why.empty())
        LOGG("e", "Aggiornamento: impossibile eliminare " + fresh(ext) + ": " + why);
  };

  // With no installed table there are no old rows, so the fresh files are simply copied into the
  // table folder.
  if (!maint::isFile(installed(".qmx"))) {
    for (const std::string &ext : extsOf(r))
      if (const std::string why = maint::copyFile(fresh(ext), arc + r.name + ext); !why.empty())
        return why;
    dropFresh();
    return {};
  }

  // The old files kept aside under "_" names.
  std::vector<std::string> kept;
  // The old files are kept aside in the table folder under the table name with a "_" prefix.
  auto backup = [&](const std::string &ext) { return arc + "_" + r.name + ext; };
  auto dropBackups = [&]() -> std::string {
    for (const std::string &ext : kept)
      if (const std::string why = maint::removeFile(backup(ext)); !why.empty())
        return why;
    return {};
  };
  // Only the installed files that exist are backed up. kept records which ones, so restore and
  // dropBackups touch only those.
  for (const char *ext : kExts) {
    if (!maint::isFile(installed(ext)))
      continue;
    if (const std::string why = maint::copyFile(installed(ext), backup(ext)); !why.empty()) {
      kept.push_back(ext); // a leftover temporary copy is removed with the others
      if (const std::string left = dropBackups(); !left.empty())
        LOGG("e", "Aggiornamento: impossibile eliminare le copie di " + r.name + ": " + left);
      return why;
    }
    kept.push_back(ext);
  }
  // restore copies each backup back over its installed file and then removes the backups. If
  // either part fails, the message says the "_" copies remain, and APPEF will refuse later runs
  // while they are there.
  auto restore = [&](const std::string &cause) -> std::string {
    for (const std::string &ext : kept)
      if (const std::string why = maint::copyFile(backup(ext), installed(ext)); !why.empty())
        return cause + "; ripristino non riuscito (" + why + "), copie _" + r.name + " rimaste in " + arc;
    if (const std::string why = dropBackups(); !why.empty())
      return cause + "; copie _" + r.name + " rimaste in " + arc;
    return cause;
  };
  // The installed files become the fresh, empty files of the new layout.
  for (const std::string &ext : extsOf(r))
    if (const std::string why = maint::copyFile(fresh(ext), installed(ext)); !why.empty())
      return restore(why);
  // The old rows are read from the backup table file, since the installed name now holds the new
  // layout.
  if (const std::string why = appendFrom(*decl, backup(".qmx")); !why.empty())
    return restore(why);
  // After a success, backups that cannot be removed are only logged. They still make the next
  // APPEF on this table stop at its check.
  if (const std::string why = dropBackups(); !why.empty())
    LOGG("e", "Aggiornamento: impossibile eliminare le copie di " + r.name + ": " + why);
  dropFresh();
  return {};
}

// The workstation name, right-trimmed; it goes into the updater argument and into the log line of
// each step.
std::string netName() { return RTrim(WorkstationName()); }

// Starts the outside program updater: FALSE either way, as the program
// is to end or the updater is missing.
void startUpdater(const std::string &lic) {
  const std::string path = fsutil::resolve(G().DIRMAIN, "Kalmup");
  // The updater must exist in the data folder and be executable; otherwise an error box is shown
  // and nothing is started.
  if (!maint::isFile(path) || ::access(path.c_str(), X_OK) != 0) {
    outside::Error(nullptr, "Programma di aggiornamento non trovato: " + path);
    return;
  }
  // A single argument with its fields joined by "*": program folder, build number, the licence
  // text from the marker, workstation and operator.
  const std::string arg = G().DIRPROG + "*" + std::to_string(Globals::NUMBUILD) + "*" + lic + "*" + netName() +
                          "*" + G().NOMEOPER;
  std::vector<char *> argv{const_cast<char *>(path.c_str()), const_cast<char *>(arg.c_str()), nullptr};
  pid_t pid = 0;
  // Nothing waits for the child: UPG returns false right after, so that the program ends.
  if (int e = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ); e != 0)
    outside::Error(nullptr, "Impossibile avviare " + path + ": " + systemReason(e));
}

} // namespace

// The steps are in ascending order. UPG takes the first one numbered above the current version, so
// each step's number must exceed the one before it.
const std::vector<MigrationStep> &migrationSteps() {
  static const std::vector<MigrationStep> steps = {
      {110805, {row("contr", true), row("repin", false)}},
      {120712, {row("contr", true), row("mopers", true), row("apart", true)}},
      {141030, {row("contr", true), row("feste", true), row("caas", true), row("rovu", true)}},
      {150125, {row("mopers", true), row("maccop", true), row("lock", true), row("rep", true), row("rovu", true)}},
  };
  return steps;
}

std::vector<std::string> APPEF(const std::string &step, const std::vector<tables::DEFARCHIVIO> &list) {
  std::vector<std::string> errors;
  // Copies left by an earlier failed run are the only record of those rows.
  for (const tables::DEFARCHIVIO &r : list)
    for (const char *ext : kExts)
      if (maint::isFile(G().DIRARC + "_" + r.name + ext))
        return {step + " " + r.name + " (copia _" + r.name + ext + " già presente in " + G().DIRARC + ")"};
  {
    // The scope restores DIRARC before migrateTable, which needs the table folder and the data
    // folder to differ.
    ArchiveInDataFolder inMain;
    // The single error line names the first busy table, else the first failed one, else "indici".
    if (const ReindexOutcome r = CREAINDICI(list, true); !r.ok())
      return {step + " " + (r.busy.empty() ? (r.failed.empty() ? std::string("indici") : r.failed.front())
                                           : r.busy.front())};
    (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
  }
  {
    auto win = NewPROGWIN();
    win->Show();
    win->SetCaption("Aggiornamento archivi " + step);
    win->SetMessage("");
    // The bar is sized to the number of tables and moved once for each.
    PROGSET(*win, 1, static_cast<int>(list.size()));
    for (const tables::DEFARCHIVIO &r : list) {
      win->SetMessage("Aggiornamento " + r.name);
      PROGMOV(*win, 1);
      // The first table that fails ends the step, so errors holds at most one line.
      if (const std::string why = migrateTable(r); !why.empty()) {
        LOGG("e", "Aggiornamento " + step + " " + r.name + " non riuscito: " + why);
        errors.push_back(step + " " + r.name);
        break;
      }
    }
  }
  if (errors.empty()) {
    // A full rebuild of the installed tables after a clean step; if it is incomplete, that is only
    // logged.
    if (const ReindexOutcome r = CREAINDICI({}, true); !r.ok())
      LOGG("e", "Aggiornamento " + step + ": ricostruzione degli indici incompleta");
  }
  return errors;
}

bool UPG() {
  const std::string marker = fsutil::resolve(G().DIRMAIN, "ver.qiv");
  // The marker counts only when the program folder differs from the data folder.
  if (maint::isFile(marker) && G().DIRPROG != G().DIRMAIN) {
    const std::string lic = AllTrim(FILEINI(marker).GETSTRING("ver", "Lic"));
    // For example, a marker licence of 150200 against build 150125 starts the updater and returns
    // false.
    if (Val(lic) > Globals::NUMBUILD) {
      startUpdater(lic);
      return false;
    }
  }
  const FILEINI shared(G().INIDATI);
  double version = Val(AllTrim(shared.GETSTRING(ini::kLic)));
  // Migration runs only when the build is newer than the data and the data are below 150125, the
  // last step. Data at 141030 with a build of 150200 migrate; data at 150125 do not.
  if (!(Globals::NUMBUILD > version && version < 150125))
    return true;
  if (!outside::Conferma(nullptr, "Il programma effettuerà un aggiornamento automatico,\r"
                                  "EFFETTUARE UN SALVATAGGIO DATI PRIMA DI PROSEGUIRE.\r\r"
                                  "Avvia l' aggiornamento ?"))
    return false;
  // A single token covers the whole migration: every CREAINDICI call passes tokenHeld, and the
  // token is released at the end on every path past this point.
  if (!TOTLO(totlo::kIndexRebuild))
    return false;
  bool result = true;
  // Each pass moves the version to the next step, for example 110805 to 120712 to 141030 to
  // 150125, where the loop ends. A step is always found, because the version stays below 150125,
  // the last step's number.
  while (result && Globals::NUMBUILD > version && version < 150125) {
    if (const ReindexOutcome r = CREAINDICI({}, true); !r.ok())
      LOGG("e", "Aggiornamento: ricostruzione degli indici incompleta");
    const MigrationStep *step = nullptr;
    for (const MigrationStep &s : migrationSteps())
      if (s.number > version) {
        step = &s;
        break;
      }
    const std::string number = std::to_string(step->number);
    const std::vector<std::string> errors = APPEF(number, step->tables);
    if (!errors.empty()) {
      result = false;
      outside::Error(nullptr, "L' AGGIORNAMENTO NON E' ANDATO A BUON FINE !!!\r"
                              "RIVOLGERSI AL SERVIZIO DI ASSISTENZA\r\r" +
                                  errors.front());
      break;
    }
    // version still holds the value from before this step, so this runs after any step taken from
    // below 120712.
    if (version < 120712) {
      // Contract types were renumbered from 1 up by these layouts.
      tables::CONTR t(tableFolders(), tables::TableServer::Mode::Exclusive);
      std::string why = t.openError();
      for (t.goTop(); why.empty() && !t.eof(); t.skip(1))
        if (dbf::Status s = t.put("TOR", t.num("TOR") + 1); !s || !(s = t.commit()))
          why = s.text();
      if (dbf::Status s = t.close(); !s && why.empty())
        why = s.text();
      if (!why.empty()) {
        result = false;
        outside::Error(nullptr, "L' AGGIORNAMENTO NON E' ANDATO A BUON FINE !!!\r"
                                "RIVOLGERSI AL SERVIZIO DI ASSISTENZA\r\r" +
                                    number + " contr: " + why);
        break;
      }
      if (const ReindexOutcome r = CREAINDICI({}, true); !r.ok())
        LOGG("e", "Aggiornamento: ricostruzione degli indici incompleta");
    }
    // The version is written after every step, so a later failure leaves the data at the last step
    // that succeeded.
    if (!shared.WRITESTRING(ini::kLic, number)) {
      result = false;
      outside::Error(nullptr, "Impossibile registrare la versione dei dati " + number + " in " + G().INIDATI);
      break;
    }
    version = step->number;
    LOGG("e", G().NOMEOPER + " Aggiornamento " + number + " " + netName() + ".");
  }
  // The token taken at the start is given back whether the steps succeeded or not.
  if (!TOTLO(totlo::kRelease))
    LOGG("e", "Aggiornamento: rilascio del blocco esclusivo non riuscito");
  return result;
}

} // namespace vdz
