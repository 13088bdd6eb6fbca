/*
 * Reads numeric settings from install.cfg beside the program, checks each against its allowed
 * range and falls back otherwise. installNumber reads and trims the key, returns the fallback for
 * an empty one, and hands the text to settingNumberIn. settingNumberIn validates the text and,
 * through firstTold, reports a bad value only once per file and key.
 */
#include "shell/services/InstallSettings.h"

#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/Log.h"

#include <charconv>
#include <mutex>
#include <set>

namespace vdz {
namespace {

// Whether this is the first bad value of `key` in `path` in this process: a
// setting read before every transfer would otherwise fill the log.
bool firstTold(const std::string &path, IniKey key) {
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::lock_guard lock(mutex);
  // Section and key are upper-cased, so keys differing only in case count as one; newlines keep
  // the three parts of the entry apart.
  return told.insert(path + "\n" + Upper(key.section) + "\n" + Upper(key.key)).second;
}

} // namespace

std::string installSettingsPath(std::string_view dirprog) {
  return fsutil::resolve(fsutil::asFolder(dirprog), ini::kInstallFile);
}

std::string installSetting(std::string_view dirprog, IniKey key) {
  return AllTrim(profile::read(installSettingsPath(dirprog), key.section, key.key));
}

long wholeNumber(std::string_view text, long fallback) {
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must parse: "12x" stops early and "-5" is negative, and both give the fallback;
  // an overflow sets ec and gives it too.
  return ec == std::errc() && end == text.data() + text.size() && v >= 0 ? v : fallback;
}

long installNumber(std::string_view dirprog, const NumberSetting &setting, const SettingReport &report) {
  const std::string text = installSetting(dirprog, setting.key);
  if (text.empty())
    return setting.fallback;
  return settingNumberIn({installSettingsPath(dirprog), ini::kInstallFile}, setting, text, text, report);
}

long settingNumberIn(const SettingsFile &file, const NumberSetting &setting, std::string_view text,
                     std::string_view value, const SettingReport &report) {
  const long v = wholeNumber(AllTrim(text), -1); // -1: no whole number, below any least
  if (v >= setting.least && v <= setting.most)
    return v;
  if (firstTold(file.path, setting.key)) {
    const std::string line = "valore non valido per " + std::string(setting.key.key) + " in " +
                             std::string(file.name) + ": " + std::string(value) + ", uso " +
                             std::to_string(setting.fallback);
    // A given report takes the line instead of the log; without one it goes to rovu.log through
    // LOGG kind "e".
    if (report)
      report(line);
    else
      LOGG("e", line);
  }
  return setting.fallback;
}

} // namespace vdz
