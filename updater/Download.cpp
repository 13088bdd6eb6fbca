#include "updater/Signing.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdateSettings.h"
#include "updater/Updates.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/ftp/TransferBound.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vdz::update {
namespace {

constexpr const char *kPackageFolder = "/up077g";

// The error note of one file: a line break, the name and the reason.
std::string note(const std::string &name, const std::string &why) { return "\r" + name + "  [" + why + "]"; }

void showErrors(const std::string &errors) {
  const outside::ScopedBoxStyle style(kUpdateCaption, outside::BoxIcon::Warning);
  outside::Warning(nullptr, "ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r" + errors);
}

// A signature file, read whole into memory (it is small) and stored in
// `folder` as `name` once the file it signs has passed. The reason on
// failure, empty on success.
std::string fetchSignature(QL_FTP &ftp, const std::string &remote, int folder, const std::string &name,
                           std::unique_ptr<Incoming> &into, std::string &bytes) {
  into = std::make_unique<Incoming>(folder, name, static_cast<std::int64_t>(kMaxSignatureFile));
  bytes.clear();
  const bool got = into->made() &&
                   ftp.GetTo(remote, [&](const char *data, std::size_t size) {
                     bytes.append(data, size);
                     return into->add(data, size);
                   }) &&
                   ftp.Error() == 0;
  if (got)
    return {};
  if (into->overLimit())
    return "firma non valida";
  return transferFailure(ftp);
}

// The file `remote` of the current remote folder, fetched into `folder` as
// `name` and put in place with `mode` only when the maker signed it as
// `signedPath`; its signature comes from `remote` + ".sig". The reason on
// failure, empty on success.
std::string fetchSigned(QL_FTP &ftp, const std::string &remote, std::int64_t listedSize, int folder,
                        const std::string &name, const std::string &signedPath, unsigned mode,
                        bool keepSignature) {
  const Globals &g = G();
  const std::string key = publicKey(g.DIRPROG);
  if (key.empty())
    return "chiave per la verifica degli aggiornamenti non impostata";
  if (!validKey(key))
    return "chiave per la verifica degli aggiornamenti non valida";
  Incoming file(folder, name, maxDownload(g.DIRPROG));
  std::string why = fetchInto(ftp, remote, listedSize, file, false).why;
  std::unique_ptr<Incoming> sig;
  std::string sigBytes;
  if (why.empty())
    why = fetchSignature(ftp, remote + ".sig", folder, name + ".sig", sig, sigBytes);
  if (why.empty())
    why = refusalText(checkSignature(sigBytes, signedPath, file.sha256(), key));
  // The signature first: a package is never there without its own.
  if (why.empty() && ((keepSignature && !sig->putInPlace(0644)) || !file.putInPlace(mode)))
    why = "impossibile salvare il file";
  return why;
}

// The updater in the package's folder, taken only with a valid signature
// for that package's number. Why it was not, "" when it was or when the
// package has none.
std::string fetchUpdater(QL_FTP &ftp, const std::string &package) {
  const Globals &g = G();
  const std::string folder = package.substr(2, 7);
  const std::string remoteFolder = std::string(kPackageFolder) + "/" + folder;
  if (!ftp.SetCurDir(remoteFolder))
    return {};
  const auto listing = ftp.GETDIRECTORY("vodrik*");
  // Unread, the folder may well hold a newer updater.
  if (!listing)
    return "elenco della cartella " + remoteFolder + " del server non ricevuto: " + transferFailure(ftp);
  const auto listed = [&](const char *name) {
    return std::find_if(listing->begin(), listing->end(),
                        [&](const ftp::Entry &e) { return e.name == name && e.attr == "A"; });
  };
  const auto updater = listed("vodrik");
  if (updater == listing->end())
    return {};
  const fsutil::UniqueFd main = fsutil::openFolder(g.DIRMAIN, true);
  std::string why = listed("vodrik.sig") == listing->end() ? "firma mancante" : "";
  if (why.empty() && !main)
    why = "cartella dei dati non raggiungibile";
  if (why.empty())
    why = fetchSigned(ftp, "vodrik", updater->size, main.get(), "vodrik", folder + "/vodrik", 0755, false);
  if (!why.empty())
    return why;
  if (g.DIRPROG != g.DIRMAIN) {
    const fsutil::UniqueFd prog = fsutil::openFolder(g.DIRPROG, true);
    if (!prog || !copyAt(main.get(), "vodrik", prog.get(), "vodrik", 0755))
      return "impossibile copiarlo nella cartella del programma";
  }
  return {};
}

// Empties the temporary folder: earlier packages and the updater's run logs
// go. Entries are removed themselves, a link never followed.
void emptyFolder(int folder, const std::string &path) {
  std::vector<fsutil::FolderEntry> entries;
  if (!fsutil::listFolder(folder, entries))
    LOGG("e", "Impossibile leggere " + path);
  for (const auto &e : entries)
    if (!S_ISDIR(e.mode) && ::unlinkat(folder, e.name.c_str(), 0) != 0)
      LOGG("e", "Impossibile cancellare " + path + e.name);
}

} // namespace

Downloaded fetchUpdate(const std::string &mode) {
  const Globals &g = G();
  Downloaded result;
  const auto fail = [&result](const std::string &why) {
    LOGG("e", why);
    result.failure += (result.failure.empty() ? "" : "\r") + why;
  };
  const FtpParams p = SETPFTP(g.DIRMAIN, g.DIRPROG);
  if (!p.refusal.empty()) {
    fail("Aggiornamenti non cercati: " + p.refusal);
    showErrors(note("ftpar.ini", p.refusal));
    return result;
  }
  QL_FTP ftp({});
  ftp.session().setTimeouts(transferBound(g.DIRPROG));
  if (!ftp.ConnectRemote(p.server, p.user, p.password, p.port)) {
    // The start goes on without a box; the log keeps why.
    fail("Aggiornamenti non cercati: connessione al server " + p.server + " non riuscita: " +
         transferFailure(ftp));
    return result;
  }
  if (mode != "U") {
    ftp.CloseRemote();
    if (mode == "T")
      outside::Warning(nullptr, "Nessun nuovo file.");
    return result;
  }

  std::string errors;
  std::string why;
  const fsutil::UniqueFd tmp = openTmpFolder(g.DIRMAIN + "tmp", why);
  if (!tmp) {
    fail("Aggiornamento non scaricato: " + why);
    errors += note("tmp", why);
  } else {
    emptyFolder(tmp.get(), g.DIRMAIN + "tmp/");
  }
  std::optional<std::vector<ftp::Entry>> listing;
  if (tmp && !ftp.SetCurDir(kPackageFolder)) {
    fail("Aggiornamenti non cercati: cartella " + std::string(kPackageFolder) + " del server non raggiungibile: " +
         transferFailure(ftp));
  } else if (tmp) {
    listing = ftp.GETDIRECTORY("upp*.uuu");
    // Not an empty folder: whether there is an update is not known. Silent
    // at start, like a server that cannot be reached.
    if (!listing)
      fail("Aggiornamenti non cercati: elenco della cartella " + std::string(kPackageFolder) +
           " del server non ricevuto: " + transferFailure(ftp));
  }
  if (listing) {
    std::sort(listing->begin(), listing->end(),
              [](const ftp::Entry &a, const ftp::Entry &b) { return a.name < b.name; });
    const long installed = licNumber(RWVALINI(false, true, {IniEntry(ini::kLic)}).at(0));
    const auto next = std::find_if(listing->begin(), listing->end(), [&](const ftp::Entry &e) {
      return e.attr == "A" && e.size > 0 && isPackageName(e.name) && packageNumber(e.name) > installed;
    });
    if (next != listing->end()) {
      const std::string name = next->name;
      why = fetchSigned(ftp, name, next->size, tmp.get(), name, name, 0644, true);
      if (why.empty()) {
        result.packages.push_back(name);
        why = fetchUpdater(ftp, name);
        if (!why.empty()) {
          fail("Programma di aggiornamento vodrik non preso: " + why);
          errors += note("vodrik", why);
        }
      } else {
        fail("Pacchetto di aggiornamento " + name + " rifiutato: " + why);
        errors += note(name, why);
      }
    }
  }
  if (!errors.empty())
    showErrors(errors);
  ftp.CloseRemote();
  return result;
}

std::vector<std::string> DOWNZEV(const std::string &mode) { return fetchUpdate(mode).packages; }

} // namespace vdz::update
