/*
 * Reads the installation's terminals from "term.ini" and frames the commands sent to them. GTERM
 * reads the count "N", capped at 255, then one line per key from "1" to that count, each split
 * into fields by termFromLine. CHKSM frames a command for a terminal's frame mode.
 */
#include "acquisition/Terminals.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Log.h"

#include <cstdio>

namespace vdz {
namespace {

// The count of "N" is held in one byte by the installations' own tools.
constexpr double kMaxTerminals = 255;

} // namespace

DEFTERM termFromLine(std::string_view line) {
  DEFTERM t;
  const std::string whole = AllTrim(line);
  size_t start = 0;
  for (;;) {
    const size_t comma = whole.find(',', start);
    // Empty pieces between consecutive commas are kept as empty fields. For example, "A,,T" gives
    // "A", "", "T", then three more empty fields from the padding.
    t.fields.push_back(whole.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  // Every reader takes six fields; a short line gives empty ones.
  if (t.fields.size() < DEFTERM::kFields)
    t.fields.resize(DEFTERM::kFields);
  return t;
}

std::string termIniProblem() { return FILEINI(ini::kTermIni).problem(); }

std::vector<DEFTERM> GTERM() {
  const FILEINI ini(ini::kTermIni);
  const std::string nText = ini.GETSTRING(ini::kTermN);
  if (nText.empty())
    if (const std::string why = ini.problem(); !why.empty())
      LOGG("e", "Terminali non letti: " + why);
  double n = Val(nText);
  if (n > kMaxTerminals) {
    LOGG("e", "term.ini: N = " + AllTrim(nText) + " supera 255, letti i primi 255 terminali");
    n = kMaxTerminals;
  }
  // An N below 1 gives no terminals. A fractional N, such as 3.7, is cut to 3.
  const int count = n >= 1 ? static_cast<int>(n) : 0;
  std::vector<DEFTERM> list;
  list.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i)
    list.push_back(termFromLine(ini.GETSTRING(ini::kTerm, std::to_string(i))));
  return list;
}

std::string CHKSM(std::string_view cCommand, std::string_view cMode) {
  if (cMode != "1")
    return std::string(cCommand) + '\r';
  if (cCommand.empty())
    return {};
  // The terminal sums the bytes it receives, which are Windows-1252.
  const std::string bytes = textcodec::fromUtf8(cCommand);
  unsigned sum = 0;
  for (const char c : bytes)
    sum += static_cast<unsigned char>(c);
  char digits[3];
  // For example, "LI" sums 0x4C + 0x49 = 0x95, giving "95". The length is 2 + 2 = 4, written "04",
  // so the framed command is "LI9504" followed by ETX.
  std::snprintf(digits, sizeof digits, "%02X", sum & 0xFFu);
  std::string framed(cCommand);
  framed += digits;
  // The length counts Windows-1252 bytes, so a character that takes several UTF-8 bytes counts
  // once.
  const std::string length = std::to_string(bytes.size() + 2);
  framed += length.size() < 2 ? "0" + length : length;
  framed += '\x03';
  return framed;
}

} // namespace vdz
