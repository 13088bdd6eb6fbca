#include "shell/ftp/TransferBound.h"

#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/session/Password.h"

#include <charconv>

namespace vdz {
namespace {

// The whole setting as a number of 0 or more; `fallback` otherwise.
long number(const std::string &dirprog, const char *key, long fallback) {
  const std::string text = AllTrim(profile::read(installSettingsPath(dirprog), "Installazione", key));
  long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && v >= 0 ? v : fallback;
}

} // namespace

ftp::Timeouts transferBound(const std::string &dirprog) {
  ftp::Timeouts t;
  t.lowSpeedBytes = number(dirprog, "UPDLOWSPEED", 1024);
  t.stallSeconds = number(dirprog, "UPDLOWSPEEDTIME", 30);
  // Zero would switch the bound off: a stall must still end.
  if (t.lowSpeedBytes == 0)
    t.lowSpeedBytes = 1;
  if (t.stallSeconds == 0)
    t.stallSeconds = 30;
  return t;
}

} // namespace vdz
