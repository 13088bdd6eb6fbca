#include "maintenance/Backup.h"

#include "maintenance/Files.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "shell/services/FileIni.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "tables/TableList.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vdz {

namespace {

std::string realFolder(const std::string &path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf))
    return {};
  return fsutil::asFolder(buf);
}

// Whether `path` (which need not exist) lies in or at the real folder
// `folder`: its existing part is resolved, the rest taken as written.
bool insideFolder(const std::string &path, const std::string &folder) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return !ec && fsutil::asFolder(p.string()).starts_with(folder);
}

std::uint64_t sizeOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Photos of "foto/": names ending in ".jpg" in any case.
std::vector<std::string> photos(const std::string &folder) {
  std::vector<std::string> out;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".jpg" && maint::isFile(folder + name))
        out.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One file to copy: where from, where to (relative to the target), and the
// table whose lock it is copied under.
struct Item {
  std::string from;
  std::string to;
  std::string table;
  std::string message;
};

// A restored copy must not claim the token of this run, long gone by then.
std::string withoutToken(const std::string &copy) {
  if (!profile::write(copy, ini::kTotLo.section, ini::kTotLo.key, "") ||
      !profile::write(copy, ini::kTotLoOwn.section, ini::kTotLoOwn.key, ""))
    return "scrittura non riuscita";
  // The profile layer's lock file of the copy: nobody else writes the copy.
  return maint::removeFile(copy + ".lck");
}

bool makeFolder(const std::string &path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

} // namespace

std::string backupRefusal(const std::string &target) {
  const std::string data = realFolder(G().DIRMAIN);
  // A folder inside the data folder is the data disk whether or not it has
  // been made yet.
  if (!data.empty() && !AllTrim(target).empty() && insideFolder(target, data))
    return std::string(kSameDisk);
  const std::string to = realFolder(target);
  struct stat st {};
  if (to.empty() || ::stat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::string(kUnusableDisk);
  struct stat ds {};
  if (!data.empty() && ::stat(data.c_str(), &ds) == 0 && ds.st_dev == st.st_dev)
    return std::string(kSameDisk);
  struct statvfs vs {};
  if (::statvfs(to.c_str(), &vs) != 0 || vs.f_bavail == 0)
    return std::string(kUnusableDisk);
  return {};
}

BackupOutcome SBACKUP(const std::string &targetText, const BackupHooks &hooks) {
  BackupOutcome out;
  out.refusal = backupRefusal(targetText);
  if (!out.refusal.empty())
    return out;
  if (!TOTLO(totlo::kBackup))
    return out;
  out.ran = true;
  auto say = [&](const std::string &text) {
    if (hooks.message)
      hooks.message(text);
    (void)QL_APPEXECWHILEEVENT(); // its answer means nothing
  };
  const std::string target = fsutil::asFolder(targetText);
  const std::string dati = G().DIRMAIN + "dati/";
  std::vector<Item> items;
  for (const char *ini : {"rovu.ini", "term.ini"})
    items.push_back({fsutil::resolve(G().DIRMAIN, ini), ini, {}, "Copia archivi in corso"});
  for (const tables::DEFARCHIVIO &r : tables::FILEAPP()) {
    const std::string msg = "Copia dell'archivio " + r.name + " in corso";
    // Locking the lock table would write this copy's own lock row into the
    // very file being copied, to be restored one day as a lock nobody holds.
    const std::string lock = r.name == "lock" ? std::string() : r.name;
    items.push_back({fsutil::resolve(dati, r.name + ".qmx"), "dati/" + r.name + ".qmx", lock, msg});
    if (r.hasIndex)
      items.push_back({fsutil::resolve(dati, r.name + ".cdx"), "dati/" + r.name + ".cdx", lock, msg});
    if (r.hasMemo)
      items.push_back({fsutil::resolve(dati, r.name + ".fpt"), "dati/" + r.name + ".fpt", lock, msg});
  }
  const std::string foto = fsutil::resolve(G().DIRMAIN, "foto") + "/";
  for (const std::string &p : photos(foto))
    items.push_back({foto + p, "foto/" + p, {}, "Copia della 'foto " + p + " in corso"});

  std::uint64_t total = 0, done = 0;
  for (const Item &i : items)
    total += sizeOf(i.from);
  if (hooks.bytes)
    hooks.bytes(0, total);
  say("Copia archivi in corso");
  const bool datiMade = makeFolder(target + "dati");
  const bool fotoMade = makeFolder(target + "foto");

  std::string locked; // the table whose lock is held for its files
  bool lockOk = false, took = false;
  auto release = [&] {
    if (took && !outside::UFile(locked))
      LOGG("e", "Salvataggio dati: sblocco di " + Upper(locked) + " non riuscito");
    locked.clear();
    took = false;
  };
  for (const Item &i : items) {
    if (i.table != locked || i.table.empty()) {
      release();
      if (!i.table.empty()) {
        locked = i.table;
        lockOk = outside::BFile(i.table, 10, 1, "SBACK", &took);
      }
    }
    say(i.message);
    std::string why;
    if ((i.to.rfind("dati/", 0) == 0 && !datiMade) || (i.to.rfind("foto/", 0) == 0 && !fotoMade))
      why = "cartella non creata";
    else if (!i.table.empty() && !lockOk)
      why = "archivio in uso da un altro operatore";
    else if (!maint::isFile(i.from))
      why = "file mancante";
    else
      why = maint::copyFile(i.from, target + i.to);
    if (why.empty() && i.to == "rovu.ini")
      why = withoutToken(target + i.to);
    if (!why.empty())
      out.notCopied.push_back(i.to + " (" + why + ")");
    done += sizeOf(target + i.to);
    total = std::max(total, done); // files grow while others work
    if (hooks.bytes)
      hooks.bytes(done, total);
  }
  release();
  if (hooks.bytes)
    hooks.bytes(done, done); // what was copied is the whole
  if (!TOTLO(totlo::kRelease))
    LOGG("e", "Salvataggio dati: rilascio del blocco esclusivo non riuscito");
  if (!out.notCopied.empty()) {
    std::string text = "Salvataggio terminato. File non copiati:";
    for (const std::string &n : out.notCopied)
      text += "\r- " + n;
    outside::Warning(nullptr, text);
  }
  return out;
}

} // namespace vdz
