#pragma once
// INI files of the system: the FILEINI class, the list routines RWVALINI2 and
// RWVALINI, and the names of every file, section and key the system uses.
#include "platform/date.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// One key of one section.
struct IniKey {
  std::string_view section;
  std::string_view key;
};

namespace ini {

// Files. "rovu.ini" exists twice: beside the program (INILOC) and in the data
// folder (INIDATI).
inline constexpr std::string_view kRovuIni = "rovu.ini";
inline constexpr std::string_view kTermIni = "term.ini";
inline constexpr std::string_view kFtparIni = "ftpar.ini";

// Sections.
inline constexpr std::string_view kDirectories = "Directories";
inline constexpr std::string_view kSrv = "Srv";
inline constexpr std::string_view kPreferenze = "Preferenze";
inline constexpr std::string_view kExpPar = "ExpPar";
inline constexpr std::string_view kTerm = "Term";
inline constexpr std::string_view kFtp = "ftp";

// Local rovu.ini.
inline constexpr IniKey kDati{kDirectories, "Dati"};     // data folder
inline constexpr IniKey kExpDat{kDirectories, "ExpDat"}; // export folder
inline constexpr IniKey kLic{kDirectories, "Lic"};       // installed update number (both files)
inline constexpr IniKey kScan{kPreferenze, "Scan"};      // "S": read the terminals at start
inline constexpr IniKey kMst{kSrv, "Mst"};               // "0": a second copy may run
inline constexpr IniKey kControlloIndici{kSrv, "ControlloIndici"}; // "S": check each bag after every change
inline constexpr IniKey kCoDit{kExpPar, "CoDit"};        // export company code (both files)
inline constexpr IniKey kCoStra{kExpPar, "CoStra"};
inline constexpr IniKey kCoSup{kExpPar, "CoSup"};
inline constexpr IniKey kCoFes{kExpPar, "CoFes"};

// Shared rovu.ini.
inline constexpr IniKey kTotLo{kSrv, "TotLo"};        // exclusive-operation token
// The process holding the token, for telling a token left by a process that
// is gone: "<owner tag> <token value>" (Token.h). A key of its own, so that
// every reader of "TotLo" finds it as it always was and older ones pass it by.
inline constexpr IniKey kTotLoOwn{kSrv, "TotLoOwn"};
inline constexpr IniKey kFtpUpdate{kSrv, "Ftp"};      // "0": look for updates over FTP
inline constexpr IniKey kUp{kSrv, "Up"};              // "0" updater started over FTP, "1" after
inline constexpr IniKey kUt{kDirectories, "Ut"};      // one-off data fix-up selector
inline constexpr IniKey kCalc{kDirectories, "Calc"};  // pending computation date "dd/mm/yy"
// Raised by every write of "Calc" (WRITECALC, CLEARCALC); older readers pass it by.
inline constexpr IniKey kCalcN{kDirectories, "CalcN"};
inline constexpr IniKey kVSett{kPreferenze, "VSett"}; // weeks back for department heads
inline constexpr IniKey kOrEstD{kPreferenze, "OrEstD"}; // summer period "dd/mm-dd/mm"
inline constexpr IniKey kOrEstC{kPreferenze, "OrEstC"}; // contract of the summer period
inline constexpr IniKey kTipoC{kPreferenze, "TipoC"};   // job-order types, comma separated

// term.ini: "N" terminals, then one key per terminal named "1" ... N.
inline constexpr IniKey kTermN{kTerm, "N"};

// ftpar.ini.
inline constexpr IniKey kFtpIp{kFtp, "ip"};
inline constexpr IniKey kFtpUsr{kFtp, "usr"};
inline constexpr IniKey kFtpPsw{kFtp, "psw"};

} // namespace ini

// One INI file. A name without any "." gets ".ini" appended. A name that does
// not start with "/" lies in the data folder (G().DIRMAIN): that is where
// "term.ini" is read and backed up from.
//
// An empty name, or one that cannot name a file, shows an Error and gives an
// object without a file: its reads give "" and its writes write nothing and
// return false.
class FILEINI {
public:
  FILEINI();
  explicit FILEINI(std::string_view cFileName);

  // The key's value, read whole; "" when the file, section or key is missing.
  std::string GETSTRING(std::string_view cSection, std::string_view cKey) const;
  std::string GETSTRING(IniKey k) const { return GETSTRING(k.section, k.key); }

  // Writes the value (empty empties the key). False when the write did not
  // stick (folder missing, file read-only, no file).
  [[nodiscard]] bool WRITESTRING(std::string_view cSection, std::string_view cKey,
                                 std::string_view cValue) const;
  [[nodiscard]] bool WRITESTRING(IniKey k, std::string_view cValue) const {
    return WRITESTRING(k.section, k.key, cValue);
  }

  bool valid() const { return !path_.empty(); }
  // Why every read gives "": something other than a file at its name
  // ("<path> non è un file regolare"); empty when it is a file or missing.
  std::string problem() const;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// One entry of a list routine: section and key, and the value for a write.
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;

  IniEntry(std::string s, std::string k, std::string v = {})
      : section(std::move(s)), key(std::move(k)), value(std::move(v)) {}
  IniEntry(IniKey k, std::string v = {})
      : section(k.section), key(k.key), value(std::move(v)) {}
};

// Reads (lWrite false) every entry in order and returns the values trimmed of
// blanks, one per entry; or writes (lWrite true) every entry's value trimmed
// of blanks and returns an empty list. `allWritten`, when given, tells whether
// every write stuck.
std::vector<std::string> RWVALINI2(std::string_view cFileName, bool lWrite,
                                   const std::vector<IniEntry> &aEntries,
                                   bool *allWritten = nullptr);

// The same on the shared rovu.ini (G().INIDATI) when lShared, else on the
// local one (G().INILOC).
std::vector<std::string> RWVALINI(bool lWrite, bool lShared, const std::vector<IniEntry> &aEntries,
                                  bool *allWritten = nullptr);

// The pending computation date of the shared rovu.ini and its counter, as
// read at one moment.
struct PendingCalc {
  std::string date;  // "Calc" trimmed: "dd/mm/yy", or "" when nothing is pending
  std::string count; // "CalcN" trimmed
};

// Records that hours from `date` on are to be computed again: the earlier of
// the stored date and `date` is kept, and "CalcN" is raised in the same
// locked update, also when the stored date stays, so that a computation
// running meanwhile knows its clearing would drop this. FALSE, logged, when
// the file could not be written.
[[nodiscard]] bool WRITECALC(const Date &date);

// What a computation reads at its start; nullopt when the file cannot be read.
[[nodiscard]] std::optional<PendingCalc> READCALC();

// Empties "Calc" only while "Calc" and "CalcN" still hold what `atStart`
// read: a date written since then stays. Failed (logged) when the file could
// not be locked, read or written.
enum class CalcClear { Cleared, WrittenMeanwhile, Failed };
[[nodiscard]] CalcClear CLEARCALC(const PendingCalc &atStart);

} // namespace vdz
