#include "maintenance/Reindex.h"

#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/Progress.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableServer.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz {

namespace {

bool fileExists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The lock table holds only the locks of running programs: it is the one
// table the rebuild may make again when it is missing, and the one rebuilt
// without a lock of its own, since every table lock is a row of it.
constexpr std::string_view kLockTable = "lock";

std::string createLockTable(const tables::TableDecl &decl, const std::string &folder) {
  std::vector<dbf::FieldDef> fields;
  for (const tables::FieldDecl &f : decl.fields)
    fields.push_back({f.name, f.type, f.width, f.decimals});
  const std::string path = folder + Lower(decl.fileName);
  if (dbf::Status s = dbf::createTable(path, fields); !s)
    return "impossibile creare " + path + ": " + s.text();
  LOGG("e", "Ricostruzione indici: " + path + " mancante, creato vuoto");
  return {};
}

// Bags of the table spelled in another letter case than `bag` (left by an
// earlier rebuild) go once the new one is in place: a reader that looks for
// the bag without regard to case must not find the old one first. On a
// case-blind share the old name is the new file, which stays.
void removeOtherSpellings(const std::string &bag) {
  const size_t slash = bag.rfind('/');
  const std::string dir = bag.substr(0, slash + 1), name = bag.substr(slash + 1);
  struct stat now {};
  if (::stat(bag.c_str(), &now) != 0)
    return;
  std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!d)
    return;
  std::vector<std::string> old;
  while (const dirent *e = ::readdir(d.get())) {
    const std::string entry = e->d_name;
    struct stat st {};
    if (entry != name && Upper(entry) == Upper(name) && ::lstat((dir + entry).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && (st.st_dev != now.st_dev || st.st_ino != now.st_ino))
      old.push_back(entry);
  }
  for (const std::string &entry : old)
    if (::unlink((dir + entry).c_str()) != 0 && errno != ENOENT)
      LOGG("e", "Ricostruzione indici: impossibile rimuovere il vecchio indice " + dir + entry);
}

// Resets the rebuild flag and gives the token back however the walk ends.
class RunGuard {
public:
  explicit RunGuard(bool releaseToken) : release_(releaseToken) { G().INRICIND = true; }
  ~RunGuard() {
    G().INRICIND = false;
    if (release_ && !TOTLO(totlo::kRelease))
      LOGG("e", "Ricostruzione indici: rilascio del blocco esclusivo non riuscito");
  }
  RunGuard(const RunGuard &) = delete;
  RunGuard &operator=(const RunGuard &) = delete;

private:
  bool release_;
};

// One table: locked, opened exclusively, packed with its new bag, closed and
// unlocked. Returns "" when rebuilt, else the busy name ("name" or
// "[S] name") or, after `failure` was filled, "!". A header it had to
// correct is told in `repaired`.
std::string rebuildOne(const tables::DEFARCHIVIO &row, const std::string &folder, PROGWIN &win,
                       std::string &failure, std::string &repaired) {
  const tables::TableDecl *decl = tables::findTable(row.name);
  if (!decl) {
    failure = "tabella sconosciuta";
    return "!";
  }
  const bool lockTable = row.name == kLockTable;
  const bool lockIt = G().DIRARC != G().DIRMAIN && !lockTable;
  bool took = false;
  if (lockIt && !outside::BFile(row.name, 10, 1, "CREAINDICI", &took)) {
    // Refused because the lock table cannot be used is no one's holding.
    if (outside::TestRec(row.name, {}) == outside::kLockTableUnavailable) {
      failure = std::string(outside::kLockTableUnavailable);
      return "!";
    }
    return row.name;
  }
  auto unlock = [&] {
    if (took && !outside::UFile(row.name))
      LOGG("e", "Ricostruzione indici: sblocco di " + Upper(row.name) + " non riuscito");
  };
  tables::TableFolders where{G().DIRMAIN, folder, true};
  std::string answer;
  {
    tables::TableServer t(*decl, where, tables::TableServer::Mode::Rebuild);
    if (!t.isOpen()) {
      unlock();
      // Only a table others hold is busy; any other refusal says why.
      if (t.openBusy())
        return "[S] " + row.name;
      failure = t.openError();
      return "!";
    }
    std::vector<dbf::OrderDef> orders;
    for (const tables::IndexBag &b : t.INDEXLIST())
      orders.insert(orders.end(), b.orders.begin(), b.orders.end());
    const std::string bag = dbf::bagNameFor(t.engine()->path());
    const int last = static_cast<int>(t.engine()->recCount());
    std::string current;
    auto progress = [&](const dbf::OrderDef &def, uint32_t done, uint32_t) {
      if (def.tag != current) {
        current = def.tag;
        PROGSET(win, 10, last);
        win.SetMessage("Creazione ordine " + def.tag);
        (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
      }
      if (done % 10 == 0 && done > 0)
        PROGMOV(win, 10);
    };
    if (dbf::Status s = t.engine()->rebuild(bag, orders, progress, 10); !s) {
      failure = s.text();
      answer = "!";
    } else if (dbf::Status c = t.engine()->hasBag() ? t.engine()->checkBag() : dbf::Status(); !c) {
      // The new bag is walked whole once: a rebuild that did not come out
      // right is reported here, not found later by a reader.
      failure = c.text();
      answer = "!";
    } else {
      removeOtherSpellings(bag);
      if (const std::string &mended = t.engine()->headerRepair(); !mended.empty())
        repaired = "Archivio " + Upper(row.name) + ": " + mended + ". L'intestazione ora conta " +
                   std::to_string(t.engine()->recCount()) + " record.";
    }
    if (dbf::Status s = t.close(); !s && answer.empty()) {
      failure = s.text();
      answer = "!";
    }
  }
  unlock();
  return answer;
}

} // namespace

std::string busyText(const std::vector<std::string> &busy) {
  if (busy.empty())
    return {};
  std::string text;
  if (busy.size() == 1) {
    text = "L' archivio " + Upper(busy.front()) + " è occupato,";
  } else {
    text = "Gli archivi :\r";
    for (const std::string &n : busy)
      text += "- " + Upper(n) + ",\r";
    text += "sono occupati,";
  }
  return text + "\rla ricostruzione dell' indice è fallita !!\rAVVIARE di nuovo la MANUTENZIONE prima di lavorare.";
}

ReindexOutcome CREAINDICI(const std::vector<tables::DEFARCHIVIO> &given, bool tokenHeld) {
  ReindexOutcome out;
  if (!tokenHeld && !TOTLO(totlo::kIndexRebuild))
    return out;
  std::vector<std::string> failures;
  {
    RunGuard guard(!tokenHeld);
    out.ran = true;
    std::vector<tables::DEFARCHIVIO> list = given.empty() ? tables::FILEAPP() : given;
    // The lock table first: the others are locked through it.
    std::stable_partition(list.begin(), list.end(),
                          [](const tables::DEFARCHIVIO &r) { return r.name == kLockTable; });
    auto win = NewPROGWIN();
    win->Show();
    for (const tables::DEFARCHIVIO &row : list) {
      const std::string folder = row.folder.empty() ? G().DIRARC : fsutil::asFolder(row.folder);
      if (!row.hasIndex)
        continue;
      std::string failure, repaired;
      auto failed = [&] {
        out.failed.push_back(row.name);
        failures.push_back("Impossibile ricostruire l'indice di " + Upper(row.name) + ": " + failure);
      };
      if (!fileExists(fsutil::resolve(folder, row.name + ".qmx"))) {
        const tables::TableDecl *decl = tables::findTable(row.name);
        if (row.name != kLockTable || !decl)
          continue;
        if (failure = createLockTable(*decl, folder); !failure.empty()) {
          failed();
          continue;
        }
      }
      win->SetCaption("Ricostruzione indice " + G().DIRARC + row.name);
      const std::string r = rebuildOne(row, folder, *win, failure, repaired);
      if (!repaired.empty()) {
        out.repaired.push_back(repaired);
        LOGG("e", "Ricostruzione indici: " + repaired);
      }
      if (r.empty()) {
        out.rebuilt.push_back(row.name);
      } else if (r == "!") {
        failed();
      } else {
        out.busy.push_back(r);
      }
    }
    win.reset();
    (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
  }
  for (const std::string &r : out.repaired)
    outside::Warning(nullptr, r);
  for (const std::string &f : failures)
    outside::Error(nullptr, f);
  if (!out.busy.empty())
    outside::Error(nullptr, busyText(out.busy));
  return out;
}

} // namespace vdz
