/*
 * Login checks. The mount point of the data folder is taken from /proc/self/mounts and its free
 * space is asked through a replaceable probe; then the folder itself must exist. OKPSW runs these
 * checks, then matches the typed name against the administrator name or scans OPER for it, hashing
 * the password through Password.h. Results go to the shared globals NOMEOPER and LIVOPER; failures
 * go to rovu.log and an error box.
 */
#include "shell/session/Login.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/session/Password.h"
#include "tables/TableServer.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vdz::login {
namespace {

std::optional<std::uint64_t> statvfsFree(const std::string &path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0)
    return std::nullopt;
  // f_bavail counts the blocks available to unprivileged users, in units of f_frsize.
  return std::uint64_t(st.f_bavail) * std::uint64_t(st.f_frsize);
}

std::function<std::optional<std::uint64_t>(const std::string &)> &freeSpaceProbe() {
  // Starts as the statvfs query; setFreeSpaceProbe swaps it.
  static std::function<std::optional<std::uint64_t>(const std::string &)> probe = statvfsFree;
  return probe;
}

// A mount point of /proc/self/mounts, whose blanks are written as octal
// escapes.
std::string unescapeMount(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash followed by three octal digits: "/mnt/a\040b" becomes "/mnt/a b".
    // When fewer than three characters follow the backslash, it is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// `folder` lies inside `mount` (whole path components).
bool inside(std::string_view folder, std::string_view mount) {
  // The root contains every path.
  if (mount == "/")
    return true;
  // Checks whole path components: mount "/data" contains "/data/x" and "/data", but not
  // "/database".
  return folder.starts_with(mount) && (folder.size() == mount.size() || folder[mount.size()] == '/');
}

bool isFolder(const std::string &path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

} // namespace

void setFreeSpaceProbe(std::function<std::optional<std::uint64_t>(const std::string &)> probe) {
  freeSpaceProbe() = probe ? std::move(probe) : statvfsFree;
}

std::string dataDrive(std::string_view dirmain) {
  std::string best = "/";
  std::ifstream mounts("/proc/self/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, mount;
    if (!(fields >> device >> mount))
      continue;
    mount = unescapeMount(mount);
    // The longest matching mount wins: with / and /srv mounted, "/srv/rovu/" gives "/srv".
    if (mount.size() > best.size() && inside(dirmain, mount))
      best = mount;
  }
  return best;
}

bool checkDataFolder(outside::Owner owner) {
  const std::string &dirmain = G().DIRMAIN;
  const std::string drive = dataDrive(dirmain);
  // A folder value always ends in "/"; the folder itself is named without it.
  const std::string folder = dirmain.empty() ? dirmain : dirmain.substr(0, dirmain.size() - 1);
  const std::optional<std::uint64_t> free = freeSpaceProbe()(drive);
  // Zero free bytes is treated like an unreachable drive.
  if (!free || *free == 0) {
    LOGG("e", "Mancanza disco dati " + drive);
    outside::Error(owner, "Rilevata la macanza del disco dati " + drive + "," + "\r" +
                              "verificare i collegamenti di rete.");
    return false;
  }
  if (folder.empty() || !isFolder(folder)) {
    LOGG("e", "Mancanza DirMain " + folder);
    outside::Error(owner, "Rilevata la macanza della cartella " + folder + "," + "\r" +
                              "verificare l'esistenza della cartella indicata o il file di configurazione.");
    return false;
  }
  return true;
}

bool OKPSW(const InstallSettings &settings, std::string_view typedName, std::string_view typedPassword,
           outside::Owner owner) {
  Globals &g = G();
  const std::string name = AllTrim(typedName);
  bool accepted = false;
  // Cleared so that a failed folder check leaves no operator name behind.
  if (!checkDataFolder(owner)) {
    g.NOMEOPER.clear();
    return false;
  }
  if (name == kAdministrator) {
    // The administrator's password counts every character as typed.
    if (password::checkAdmin(settings.adminPassword, typedPassword)) {
      accepted = true;
      g.LIVOPER = "Z";
    }
  } else if (!std::filesystem::exists(fsutil::resolve(g.DIRARC, "oper.qmx"))) {
    LOGG("e", "Mancanza archivio OPER.QMX");
    outside::Error(owner, "Rilevata la macanza dell' archivio Operatori,\r"
                          "l' accesso può essere effettuato solo come 'amministratore'.\r\r"
                          "RIVOLGERSI COMUNQUE AL SERVIZIO DI ASSISTENZA");
  } else {
    // Opened shared and read-only. The first row whose trimmed OPERATORE equals the name decides,
    // whether or not its password matches; later rows with the same name are never tried.
    tables::OPER oper(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (oper.goTop(); !oper.eof(); oper.skip(1)) {
      if (AllTrim(oper.get("OPERATORE")) != name)
        continue;
      const std::string level =
          password::checkOperator(oper.get("PSW"), RTrim(typedPassword), password::operatorIterations());
      if (!level.empty()) {
        accepted = true;
        g.LIVOPER = level;
      }
      break;
    }
  }
  // Set whether or not the operator was accepted, so a refused name is kept as well.
  g.NOMEOPER = name;
  return accepted;
}

} // namespace vdz::login
