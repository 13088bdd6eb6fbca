#pragma once
// The installation settings: "install.cfg" beside the program, written when
// the installation is set up and by hand, read by the main program and by
// the updater. Its name is not "*.ini", so the upload of the program
// folder's settings files never takes it.
#include "shell/services/FileIni.h"

#include <functional>
#include <string>
#include <string_view>

namespace vdz {

namespace ini {
inline constexpr std::string_view kInstallFile = "install.cfg";
inline constexpr std::string_view kInstallazione = "Installazione";
} // namespace ini

// The installation settings file of the program folder `dirprog`.
std::string installSettingsPath(std::string_view dirprog);
// One key of the installation settings, trimmed; "" when it is missing.
std::string installSetting(std::string_view dirprog, IniKey key);
// `text` as a whole number of 0 or more; `fallback` when it is anything else
// (empty, signed, with other characters, too large).
long wholeNumber(std::string_view text, long fallback);

// A number of the installation settings and the values it may take
// (`least` is 0 or more: no setting is negative).
struct NumberSetting {
  IniKey key;
  long fallback;
  long least;
  long most;
};

// An FTP port of the installation settings: 1 to 65535, else the FTP
// service's own, 21.
constexpr NumberSetting ftpPortSetting(IniKey key) { return {key, 21, 1, 65535}; }

// Where a value that is not taken is told; empty: rovu.log.
using SettingReport = std::function<void(const std::string &text)>;

// The setting's whole number, blanks around it allowed. A missing or empty
// key gives the fallback, as the normal case it is. Any other value outside
// least … most (0, signed, not a whole number, too large) gives the fallback
// too, and the first such read of each key of each installation in this
// process tells it through `report`: "valore non valido per KEY in
// install.cfg: VALUE, uso FALLBACK".
long installNumber(std::string_view dirprog, const NumberSetting &setting, const SettingReport &report = {});

// A settings file a number is read from: the file at `path`, whose values
// not taken are told once per key, and the `name` its lines give it.
struct SettingsFile {
  std::string path;
  std::string_view name;
};

// The same check for a number written inside a value of any settings file
// (the port of "host:port"): `text` is that number's part, `value` the whole
// value, which the line shows: "valore non valido per KEY in NAME: VALUE,
// uso FALLBACK", told once per key of each file in this process. An empty
// part is not taken either: a ":" with no port after it is told like any
// other port not taken.
long settingNumberIn(const SettingsFile &file, const NumberSetting &setting, std::string_view text,
                     std::string_view value, const SettingReport &report = {});

} // namespace vdz
