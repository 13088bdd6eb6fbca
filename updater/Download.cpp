#include "updater/Signing.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdateSettings.h"
#include "updater/Updates.h"

#include "platform/outside/messages.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vdz::update {
namespace {

constexpr const char *kPackageFolder = "/up077g";

// The error note of one file: a line break, the name and the reason.
std::string note(const std::string &name, const std::string &why) { return "\r" + name + "  [" + why + "]"; }

void removeQuietly(const std::string &path) {
  std::error_code ec; // nothing there is fine: the point is that it is gone
  fs::remove(path, ec);
}

// Fetches `remote` of the current remote folder to `local` (replacing a
// left-over); the reason on failure, empty on success.
std::string fetch(QL_FTP &ftp, const std::string &remote, const std::string &local) {
  removeQuietly(local);
  if (ftp.GetFile(remote, local, true) && ftp.Error() == 0)
    return {};
  removeQuietly(local);
  const std::string why = ftp.ErrorMsg();
  return why.empty() ? "trasferimento non riuscito" : why;
}

// The updater in the package's folder, taken only with a valid signature.
void fetchUpdater(QL_FTP &ftp, const std::string &package, const std::string &key, std::string &errors) {
  const Globals &g = G();
  if (!ftp.SetCurDir(std::string(kPackageFolder) + "/" + package.substr(2, 7)))
    return;
  const auto listing = ftp.GETDIRECTORY("vodrik*");
  const auto has = [&](const char *name) {
    return std::any_of(listing.begin(), listing.end(),
                       [&](const ftp::Entry &e) { return e.name == name && e.attr == "A"; });
  };
  if (!has("vodrik"))
    return;
  const std::string temp = g.DIRMAIN + "vodrik.tmp-upd";
  const std::string sig = g.DIRMAIN + "vodrik.sig.tmp-upd";
  std::string why = has("vodrik.sig") ? fetch(ftp, "vodrik.sig", sig) : "firma mancante";
  if (why.empty())
    why = fetch(ftp, "vodrik", temp);
  if (why.empty() && !verifyFile(temp, sig, key))
    why = "firma non valida";
  removeQuietly(sig);
  if (!why.empty()) {
    removeQuietly(temp);
    errors += note("vodrik", why);
    return;
  }
  const std::string target = g.DIRMAIN + "vodrik";
  if (!putInPlace(temp, target, 0755) || ::chmod(target.c_str(), 0755) != 0) {
    errors += note("vodrik", "impossibile sostituire il programma di aggiornamento");
    return;
  }
  if (g.DIRPROG != g.DIRMAIN) {
    const std::string local = g.DIRPROG + "vodrik";
    if (!copyInPlace(target, local, 0755) || ::chmod(local.c_str(), 0755) != 0)
      errors += note("vodrik", "impossibile copiarlo nella cartella del programma");
  }
}

} // namespace

std::vector<std::string> DOWNZEV(const std::string &mode) {
  const Globals &g = G();
  std::vector<std::string> result;
  const FtpParams p = SETPFTP(g.DIRMAIN, g.DIRPROG);
  QL_FTP ftp({});
  if (!ftp.ConnectRemote(p.server, p.user, p.password, p.port))
    return result;
  if (mode != "U") {
    ftp.CloseRemote();
    if (mode == "T")
      outside::Warning(nullptr, "Nessun nuovo file.");
    return result;
  }

  const std::string tmp = g.DIRMAIN + "tmp/";
  std::error_code ec;
  fs::create_directories(tmp, ec);
  for (const auto &e : fs::directory_iterator(tmp, ec))
    if (std::error_code rc; e.is_regular_file(rc) && !fs::remove(e.path(), rc))
      LOGG("e", "Impossibile cancellare " + e.path().string());

  std::string errors;
  const std::string key = publicKey(g.DIRPROG);
  if (ftp.SetCurDir(kPackageFolder)) {
    auto listing = ftp.GETDIRECTORY("upp*.uuu");
    std::sort(listing.begin(), listing.end(),
              [](const ftp::Entry &a, const ftp::Entry &b) { return a.name < b.name; });
    const long installed = licNumber(RWVALINI(false, true, {IniEntry(ini::kLic)}).at(0));
    const auto next = std::find_if(listing.begin(), listing.end(), [&](const ftp::Entry &e) {
      return e.attr == "A" && e.size > 0 && isPackageName(e.name) && packageNumber(e.name) > installed;
    });
    if (next != listing.end()) {
      const std::string name = next->name;
      const std::string temp = tmp + name + ".tmp-upd";
      const std::string sigTemp = tmp + name + ".sig.tmp-upd";
      std::string why;
      if (key.empty())
        why = "chiave per la verifica degli aggiornamenti non impostata";
      if (why.empty())
        why = fetch(ftp, name, temp);
      if (why.empty()) {
        std::error_code sc;
        if (static_cast<std::int64_t>(fs::file_size(temp, sc)) != next->size || sc)
          why = "dimensione diversa da quella sul server";
      }
      if (why.empty())
        why = fetch(ftp, name + ".sig", sigTemp);
      if (why.empty() && !verifyFile(temp, sigTemp, key))
        why = "firma non valida";
      if (why.empty() && (!putInPlace(sigTemp, tmp + name + ".sig", 0644) || !putInPlace(temp, tmp + name, 0644)))
        why = "impossibile salvare il pacchetto";
      if (why.empty()) {
        result.push_back(name);
        fetchUpdater(ftp, name, key, errors);
      } else {
        removeQuietly(temp);
        removeQuietly(sigTemp);
        removeQuietly(tmp + name);
        removeQuietly(tmp + name + ".sig");
        errors += note(name, why);
      }
    }
  }
  if (!errors.empty()) {
    const outside::ScopedBoxStyle style(kUpdateCaption, outside::BoxIcon::Warning);
    outside::Warning(nullptr, "ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r" + errors);
  }
  ftp.CloseRemote();
  return result;
}

} // namespace vdz::update
