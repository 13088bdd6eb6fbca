#pragma once
// Import of a punch text file into the punch table MOPERS: one punch per
// line, six TAB-separated fields (kind, date, time, badge, job order or
// special exit, terminal). New punches of known badges are appended; every
// run is journalled in REPIN, whose whole-table lock keeps two imports or
// acquisitions of any workstations from running at once.
#include "acquisition/PunchReader.h"
#include "platform/date.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// Lines a run's report shows for each reason (unknown badges, and each kind
// of line not imported); the others are counted.
inline constexpr size_t kListedLines = 100;

// A line that was read but not stored, for the reports.
struct RejectedPunch {
  size_t record = 0; // line number in the file, from 1
  std::string code;  // badge after conversion
  Date date;
  std::string time;
  std::string line;  // the row's fields joined by blanks (lines not imported)
  LineFault fault = LineFault::None;
};

// The whole outcome of a run; IMPOTIMB returns its text.
struct PunchImportResult {
  // Empty when the run finished with every badge known (or no file was
  // named); otherwise the text for the user.
  std::string text;
  // The run could not import the file at all: a data folder could not be
  // written, the journal lock was refused or could not be taken, the file
  // could not be opened or read, held no non-empty line or is not a punch
  // file (binary bytes, or no line that can be stored).
  bool failed = false;
  size_t read = 0;     // rows read from the file
  size_t appended = 0; // punches appended to MOPERS
  size_t duplicates = 0;
  // Badges matching no employee: the first kListedLines, and how many.
  std::vector<RejectedPunch> unknown;
  size_t unknownCount = 0;
  // Lines that cannot be stored as they stand (LineFault): for each reason
  // the first kListedLines in file order, and how many there were.
  std::vector<RejectedPunch> notImported;
  std::array<size_t, kLineFaults> notImportedCount{};
  // Punches that could not be stored (a failed write, a record held by
  // someone else), and why, in words for the operator.
  size_t notStored = 0;
  std::string reason;
  // The pending computation date this run asked for (empty when none), and
  // whether it could be recorded.
  Date pending;
  bool pendingKept = true;
};

// Imports the punch file at `fileName` (a full path, UTF-8).
PunchImportResult importPunchFile(const std::string &fileName);

// Imports the punch file and returns the text for the user: empty when all
// went well or no file name was given, else the unknown-badge report or the
// failure text. Shows no message box itself.
std::string IMPOTIMB(const std::string &fileName);

namespace punchimport {
inline constexpr std::string_view kRoutine = "IMPOTIMB";
inline constexpr std::string_view kAlreadyRunning = "Importazione dati già avviata da un altro utente !";
inline constexpr std::string_view kNoFile = "File dati Mancante";
inline constexpr std::string_view kStart = "Avvio importazione dati";
inline constexpr std::string_view kNoRecords = "Il file selezionato non conteneva alcun record valido !";
inline constexpr std::string_view kDone = "Importazione timbrature terminata";
inline constexpr std::string_view kNotPunchFile =
    "Il file selezionato non è un file di timbrature: nessuna timbratura importata !";
inline constexpr std::string_view kNotPunchFileNote = "File non di timbrature: nessun dato importato";

// The text for a refused whole-table lock `name` of the journal: the disk
// that cannot take a write, else someone else's import, else the lock table
// that could not be used.
std::string lockRefusal(const std::string &name);
} // namespace punchimport

} // namespace vdz
