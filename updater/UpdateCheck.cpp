#include "updater/UpdateFiles.h"
#include "updater/Updates.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/process.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/session/Session.h"

#include <sys/stat.h>

namespace vdz::update {
namespace {

// Logs a failure of the check and tells the caller's hook; no box.
void tellFailure(const CheckServices &services, const std::string &why) {
  LOGG("e", why);
  if (services.failed)
    services.failed(why);
}

// A regular file, not a link.
bool isRegular(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The workstation's copy of the updater, refreshed from the data folder's
// through a temporary name, so a failed copy leaves the old one whole. A
// workstation without a copy of its own gets none: it does not take part in
// the local road.
void refreshLocalUpdater(const CheckServices &services) {
  const Globals &g = G();
  const fsutil::UniqueFd main = fsutil::openFolder(g.DIRMAIN, true);
  const fsutil::UniqueFd prog = fsutil::openFolder(g.DIRPROG, true);
  if (!main || !prog || !isRegular(g.DIRMAIN + "vodrik") || !isRegular(g.DIRPROG + "vodrik"))
    return;
  if (!copyAt(main.get(), "vodrik", prog.get(), "vodrik", 0755))
    tellFailure(services, "Impossibile aggiornare " + g.DIRPROG + "vodrik");
}

// Makes the shared updater runnable; the reason it is not, empty when it is.
// Its mode is set on the file itself, never through a link.
std::string runnable(const std::string &program) {
  const fsutil::UniqueFd main = fsutil::openFolder(fsutil::asFolder(G().DIRMAIN), true);
  const fsutil::UniqueFd fd = main ? fsutil::openRegularAt(main.get(), "vodrik") : fsutil::UniqueFd();
  if (!fd) {
    struct stat st {};
    return ::lstat(program.c_str(), &st) != 0 ? "programma " + program + " non trovato"
                                              : program + " non è un file regolare";
  }
  if (::fchmod(fd.get(), 0755) != 0)
    LOGG("e", "Impossibile rendere eseguibile " + program);
  return {};
}

// Starts the shared updater with the eight fields; the reason it could not,
// empty when it runs.
std::string startUpdater(const std::string &mode, const std::string &localLic, const std::string &user) {
  const Globals &g = G();
  const std::string arg = PARUPG({g.DIRMAIN, g.DIRPROG, g.DIRMAIN + "tmp/", mode, localLic, "vudadoze",
                                  RTrim(WorkstationName()), user});
  if (arg.empty())
    return "un parametro contiene il carattere \"*\"";
  const std::string program = g.DIRMAIN + "vodrik";
  if (std::string why = runnable(program); !why.empty())
    return why;
  const process::Started s = process::start(program, {arg});
  return s.ok ? std::string() : s.error;
}

bool offerUpdate(const CheckServices &services) {
  const outside::ScopedBoxStyle style(kUpdateCaption, outside::BoxIcon::Question);
  return services.confirm("Sono disponibili aggiornamenti al programma 'Vudadoze' !\r\rPremere 'SI' per "
                          "avviare l'aggiornamento.");
}

} // namespace

std::string PARUPG(const std::vector<std::string> &fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].find('*') != std::string::npos)
      return {};
    out += (i ? "*" : "") + fields[i];
  }
  return out;
}

bool UPGD(const CheckServices &services) {
  const Globals &g = G();
  if (std::string why; !openTmpFolder(g.DIRMAIN + "tmp", why))
    tellFailure(services, why);

  std::string failure;
  bool started = false;
  std::string localLic;
  if (g.DIRPROG != g.DIRMAIN) {
    localLic = RWVALINI(false, false, {IniEntry(ini::kLic)}).at(0);
    const std::string sharedLic = RWVALINI(false, true, {IniEntry(ini::kLic)}).at(0);
    if (licNumber(localLic) < licNumber(sharedLic)) {
      refreshLocalUpdater(services);
      if (services.processEvents)
        services.processEvents();
      if (isRegular(g.DIRPROG + "vodrik")) {
        failure = startUpdater("2", localLic, g.NOMEOPER);
        started = failure.empty();
      }
    }
  }

  if (!started && failure.empty() && RWVALINI(false, true, {IniEntry(ini::kFtpUpdate)}).at(0).starts_with("0")) {
    Downloaded got;
    if (services.download)
      got.packages = services.download();
    else
      got = fetchUpdate("U");
    // Logged where it happened; the start goes on without a word.
    if (!got.failure.empty() && services.failed)
      services.failed(got.failure);
    const std::vector<std::string> &packages = got.packages;
    if (!packages.empty() && offerUpdate(services)) {
      failure = startUpdater("1", localLic, g.NOMEINST + "_" + g.NOMEOPER);
      started = failure.empty();
      if (started) {
        bool written = false;
        RWVALINI(true, true, {IniEntry(ini::kUp, "0")}, &written);
        if (!written)
          tellFailure(services, "Impossibile scrivere Up nel file " + g.INIDATI);
      }
    }
  }

  if (!failure.empty()) {
    tellFailure(services, "Aggiornamento non avviato: " + failure);
    outside::Error(nullptr, "Impossibile avviare l'aggiornamento del programma:\r" + failure);
    return true;
  }
  if (started) {
    services.endSession();
    return false;
  }
  if (RWVALINI(false, true, {IniEntry(ini::kUp)}).at(0).starts_with("0")) {
    if (services.processEvents)
      services.processEvents();
    bool written = false;
    RWVALINI(true, true, {IniEntry(ini::kUp, "1")}, &written);
    if (!written)
      tellFailure(services, "Impossibile scrivere Up nel file " + g.INIDATI);
  }
  return true;
}

} // namespace vdz::update
