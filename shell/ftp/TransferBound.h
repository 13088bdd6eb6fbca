#pragma once
// The low-speed bounds of FTP downloads, read from the installation
// settings: the update's (the update check's listings, packages and
// signatures, the updater's files, the upload of logs) and the one a caller
// names by its own two keys (the FTP clock terminals').
#include "platform/ftp/session.h"
#include "shell/services/InstallSettings.h"

#include <string>

namespace vdz {

// A bound's two keys of the installation settings and their defaults: so
// many bytes a second on average over so many seconds.
struct BoundSettings {
  IniKey speed;
  long bytesPerSecond;
  IniKey window;
  long seconds;
};

// The bound of `settings` from install.cfg in the program folder `dirprog`:
// a download whose last window of that many seconds brings fewer bytes than
// that stops as stalled, so a server that trickles or sends in short bursts
// cannot hold a job. Each figure is a whole number from 1 up to the largest
// a bound takes (1 GB a second, an hour: see RateWindow); any other value
// gives the default, told through `report` (see installNumber).
ftp::Timeouts boundFromSettings(const std::string &dirprog, const BoundSettings &settings,
                                const SettingReport &report = {});

// The update's bound: "UPDLOWSPEED" bytes a second (1024) over
// "UPDLOWSPEEDTIME" seconds (30).
ftp::Timeouts transferBound(const std::string &dirprog, const SettingReport &report = {});

} // namespace vdz
