#include "shell/ftp/TransferBound.h"

namespace vdz {

ftp::Timeouts boundFromSettings(const std::string &dirprog, const BoundSettings &settings,
                                const SettingReport &report) {
  ftp::Timeouts t;
  t.lowSpeedBytes = installNumber(
      dirprog, {settings.speed, settings.defaults.bytesPerSecond, ftp::kLeastFigure, ftp::kMaxBytesPerSecond},
      report);
  t.stallSeconds = installNumber(
      dirprog, {settings.window, settings.defaults.windowSeconds, ftp::kLeastFigure, ftp::kMaxWindowSeconds},
      report);
  return t;
}

ftp::Timeouts transferBound(const std::string &dirprog, const SettingReport &report) {
  return boundFromSettings(
      dirprog, {{ini::kInstallazione, "UPDLOWSPEED"}, {ini::kInstallazione, "UPDLOWSPEEDTIME"}, ftp::kUpdateBound},
      report);
}

} // namespace vdz
