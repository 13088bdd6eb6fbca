#pragma once
// The clock terminals of the installation ("term.ini" of the data folder) and
// the framing of the commands sent to them.
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// One terminal: the fields of its line in "term.ini", at least six.
struct DEFTERM {
  static constexpr size_t kFields = 6;
  static constexpr size_t kLoginField = 4; // 0-based
  std::vector<std::string> fields;

  const std::string &name() const { return fields[0]; }
  // "F" FTP, "T" TCP, a number other than 0 a serial port, anything else UDP.
  const std::string &kind() const { return fields[1]; }
  // Host, optionally followed by ":" and the port.
  const std::string &host() const { return fields[2]; }
  // Written twice at the head of every request.
  const std::string &address() const { return fields[3]; }
  // The parameter of the login command (the password of an FTP terminal):
  // a secret, never shown, printed or logged.
  const std::string &login() const { return fields[kLoginField]; }
  // "1": checksum, length and ETX; anything else: CR.
  const std::string &frameMode() const { return fields[5]; }
};

// The terminals of "term.ini" in the data folder, in key order "1" to "N"; an
// empty list when none is configured. Read afresh on every call.
std::vector<DEFTERM> GTERM();
// Why "term.ini" gives no terminals although something stands at its name
// ("<path> non è un file regolare"); empty when it is a file or missing.
std::string termIniProblem();

// The list of one line of "term.ini": trimmed as a whole, split at every
// ",", padded with empty fields up to six.
DEFTERM termFromLine(std::string_view line);

// The framed command: in mode "1" the command, its checksum (the low byte of
// the sum of its Windows-1252 bytes, two upper-case hexadecimal digits), its
// length + 2 (at least two decimal digits) and ETX, or "" for an empty
// command; in any other mode the command and CR.
std::string CHKSM(std::string_view cCommand, std::string_view cMode);

} // namespace vdz
