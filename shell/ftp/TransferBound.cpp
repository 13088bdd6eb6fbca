#include "shell/ftp/TransferBound.h"

namespace vdz {

ftp::Timeouts boundFromSettings(const std::string &dirprog, const BoundSettings &settings,
                                const SettingReport &report) {
  ftp::Timeouts t;
  t.lowSpeedBytes =
      installNumber(dirprog, {settings.speed, settings.bytesPerSecond, 1, ftp::kMaxBytesPerSecond}, report);
  t.stallSeconds = installNumber(dirprog, {settings.window, settings.seconds, 1, ftp::kMaxWindowSeconds}, report);
  return t;
}

ftp::Timeouts transferBound(const std::string &dirprog, const SettingReport &report) {
  return boundFromSettings(
      dirprog, {{ini::kInstallazione, "UPDLOWSPEED"}, 1024, {ini::kInstallazione, "UPDLOWSPEEDTIME"}, 30}, report);
}

} // namespace vdz
