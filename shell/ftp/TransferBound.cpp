#include "shell/ftp/TransferBound.h"

#include "shell/session/Password.h"

namespace vdz {

ftp::Timeouts transferBound(const std::string &dirprog) {
  ftp::Timeouts t;
  t.lowSpeedBytes = wholeNumber(installSetting(dirprog, "UPDLOWSPEED"), 1024);
  t.stallSeconds = wholeNumber(installSetting(dirprog, "UPDLOWSPEEDTIME"), 30);
  // Zero would switch the bound off: a stall must still end.
  if (t.lowSpeedBytes == 0)
    t.lowSpeedBytes = 1;
  if (t.stallSeconds == 0)
    t.stallSeconds = 30;
  return t;
}

} // namespace vdz
