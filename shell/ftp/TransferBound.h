#pragma once
// The low-speed bound of every FTP download: the update check's listings,
// packages and signatures, the updater's files, and the FTP clock
// terminals' listings and files.
#include "platform/ftp/session.h"

#include <string>

namespace vdz {

// install.cfg's "UPDLOWSPEED" bytes a second (1024) over "UPDLOWSPEEDTIME"
// seconds (30) in the program folder `dirprog`: a download whose last window
// of that many seconds brings fewer bytes than that stops as stalled, so a
// server that trickles or sends in short bursts cannot hold a job. A value
// that is no number is not taken; 0 neither, since it would switch the bound
// off (a speed of 0 counts as 1, a time of 0 as 30).
ftp::Timeouts transferBound(const std::string &dirprog);

} // namespace vdz
