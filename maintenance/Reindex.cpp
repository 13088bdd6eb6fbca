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

#include <sys/stat.h>

namespace vdz {

namespace {

bool fileExists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  const bool lockIt = G().DIRARC != G().DIRMAIN;
  bool took = false;
  if (lockIt && !outside::BFile(row.name, 10, 1, "CREAINDICI", &took))
    return row.name;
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
    const std::string bag = fsutil::resolve(folder, decl->bagName() + ".cdx");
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
    } else if (const std::string &mended = t.engine()->headerRepair(); !mended.empty()) {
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
    const std::vector<tables::DEFARCHIVIO> list = given.empty() ? tables::FILEAPP() : given;
    auto win = NewPROGWIN();
    win->Show();
    for (const tables::DEFARCHIVIO &row : list) {
      const std::string folder = row.folder.empty() ? G().DIRARC : fsutil::asFolder(row.folder);
      if (!row.hasIndex || !fileExists(fsutil::resolve(folder, row.name + ".qmx")))
        continue;
      win->SetCaption("Ricostruzione indice " + G().DIRARC + row.name);
      std::string failure, repaired;
      const std::string r = rebuildOne(row, folder, *win, failure, repaired);
      if (!repaired.empty()) {
        out.repaired.push_back(repaired);
        LOGG("e", "Ricostruzione indici: " + repaired);
      }
      if (r.empty()) {
        out.rebuilt.push_back(row.name);
      } else if (r == "!") {
        out.failed.push_back(row.name);
        failures.push_back("Impossibile ricostruire l'indice di " + Upper(row.name) + ": " + failure);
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
