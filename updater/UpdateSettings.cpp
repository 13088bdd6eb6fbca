#include "updater/UpdateSettings.h"

#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/InstallSettings.h"

#include <optional>
#include <tuple>
#include <utility>

namespace vdz::update {
namespace {

std::string setting(const std::string &dirprog, std::string_view key) {
  return installSetting(dirprog, {ini::kInstallazione, key});
}

// The updater's waits in milliseconds: a window of attempts up to an hour,
// a pause between two up to a minute.
constexpr long kLongestWindowMs = 3'600'000;
constexpr long kLongestPauseMs = 60'000;

int waitSetting(const std::string &dirprog, std::string_view key, int fallback, long most,
                const SettingReport &report) {
  return static_cast<int>(installNumber(dirprog, {{ini::kInstallazione, key}, fallback, 1, most}, report));
}

} // namespace

namespace {

constexpr IniKey kUpdateServer{ini::kInstallazione, "FTPUPDSRV"};

// "host" or "host:port" as a host and the port's text, nullopt when no port
// is given. With more than one ":" it is all host (an IPv6 address).
std::pair<std::string, std::optional<std::string>> split(std::string address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || address.find(':') != colon)
    return {AllTrim(address), std::nullopt};
  std::string port = address.substr(colon + 1);
  address.resize(colon);
  return {AllTrim(address), std::move(port)};
}

// The value `address` of `key` in `file` as a host and a port, the port
// checked as every port of the settings is: 21 when none is given, and 21,
// told through `report`, when the one given is not taken. Read loosely, a
// port of 0 or 70000 would reach the session, which tells it as a bad
// server name although the host is right.
std::pair<std::string, int> endpoint(const SettingsFile &file, IniKey key, const std::string &address,
                                     const SettingReport &report) {
  const NumberSetting port = ftpPortSetting(key);
  auto [host, text] = split(address);
  return {std::move(host),
          static_cast<int>(text ? settingNumberIn(file, port, *text, address, report) : port.fallback)};
}

} // namespace

FtpParams SETPFTP(const std::string &dirmain, const std::string &dirprog, const SettingReport &report) {
  FtpParams p;
  // The defaults are the installation's own (written when it is set up);
  // the program holds no account of its own.
  const auto own = endpoint({installSettingsPath(dirprog), ini::kInstallFile}, kUpdateServer,
                            installSetting(dirprog, kUpdateServer), report);
  const std::string ftpar = dirmain + std::string(ini::kFtparIni);
  // Read as missing, it would send the installation's account to its own
  // server although the data folder meant to name another.
  if (std::string why = profile::problem(ftpar); !why.empty()) {
    p.refusal = std::move(why);
    return p;
  }
  const auto read = [&ftpar](IniKey key) { return AllTrim(profile::read(ftpar, key.section, key.key)); };
  const std::string ip = read(ini::kFtpIp);
  const std::string usr = read(ini::kFtpUsr);
  const std::string psw = read(ini::kFtpPsw);
  const auto named = ip.empty() ? own : endpoint({ftpar, ini::kFtparIni}, ini::kFtpIp, ip, report);
  std::tie(p.server, p.port) = named;
  // Anyone who can write the shared folder can write ftpar.ini: the
  // installation's private account never follows it to another server.
  // Both ports are compared as they are used, a port not taken as 21.
  if (Upper(named.first) != Upper(own.first) || named.second != own.second) {
    p.user = usr;
    p.password = psw;
    if (usr.empty())
      p.refusal = "il server " + p.server + " indicato in " + ftpar +
                  " non ha un proprio utente: l'account degli aggiornamenti non viene inviato";
    return p;
  }
  p.user = usr.empty() ? setting(dirprog, "FTPUPDUSR") : usr;
  p.password = psw.empty() ? setting(dirprog, "FTPUPDPSW") : psw;
  return p;
}

std::string publicKey(const std::string &dirprog) { return setting(dirprog, "UPDKEY"); }

std::int64_t maxDownload(const std::string &dirprog, const SettingReport &report) {
  // Up to 64 GiB: no update comes near it, and the bytes fit any count.
  const long mib = installNumber(dirprog, {{ini::kInstallazione, "UPDMAXMB"}, 512, 1, 65536}, report);
  return static_cast<std::int64_t>(mib) << 20;
}

Timings timings(const std::string &dirprog, const SettingReport &report) {
  Timings t;
  t.connectWindow = waitSetting(dirprog, "UPDCONNWINDOW", t.connectWindow, kLongestWindowMs, report);
  t.connectWait = waitSetting(dirprog, "UPDCONNWAIT", t.connectWait, kLongestPauseMs, report);
  t.fileWindow = waitSetting(dirprog, "UPDFILEWINDOW", t.fileWindow, kLongestWindowMs, report);
  t.fileWait = waitSetting(dirprog, "UPDFILEWAIT", t.fileWait, kLongestPauseMs, report);
  return t;
}

} // namespace vdz::update
