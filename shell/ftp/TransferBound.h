#pragma once
// The low-speed bounds of FTP transfers, read from the installation
// settings: the update's (the update check's listings, packages and
// signatures, the updater's files, the upload of logs) and the one a caller
// names by its own two keys (the FTP clock terminals').
#include "platform/ftp/session.h"
#include "shell/services/InstallSettings.h"

#include <string>

namespace vdz {

// A bound's two keys of the installation settings and its default figures
// (ftp::kUpdateBound, ftp::kTerminalBound).
struct BoundSettings {
  IniKey speed;
  IniKey window;
  ftp::Bound defaults;
};

// The bound of `settings` from install.cfg in the program folder `dirprog`:
// a download whose last window of that many seconds brings fewer bytes than
// that stops as stalled, so a server that trickles or sends in short bursts
// cannot hold a job. Each figure is a whole number in a bound's range (see
// platform/ftp/bound.h); any other value gives the default figure, told
// through `report` (see installNumber).
ftp::Timeouts boundFromSettings(const std::string &dirprog, const BoundSettings &settings,
                                const SettingReport &report = {});

// The update's bound: "UPDLOWSPEED" bytes a second over "UPDLOWSPEEDTIME"
// seconds, ftp::kUpdateBound unless set.
ftp::Timeouts transferBound(const std::string &dirprog, const SettingReport &report = {});

} // namespace vdz
