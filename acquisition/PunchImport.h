#pragma once
// Import of a punch text file into the punch table MOPERS: one punch per
// line, six TAB-separated fields (kind, date, time, badge, job order or
// special exit, terminal). New punches of known badges are appended; every
// run is journalled in REPIN, whose whole-table lock keeps two imports or
// acquisitions of any workstations from running at once.
#include "platform/date.h"

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

// One line of a punch file as the reader returns it: the texts of its fields
// in field order (UTF-8). Field 4 has already lost its first character and
// field 5 is either empty (no job order, no special exit) or its trimmed
// text right-aligned in 10 characters (a longer text is kept whole, for the
// importer to refuse).
using RIGATIMB = std::vector<std::string>;

// Fields a line needs to be imported.
inline constexpr size_t kPunchFields = 6;

// A non-empty line of a punch file: where it stands, its text and its fields.
struct PunchLine {
  size_t number = 0; // line number in the file, from 1, empty lines counted
  std::string text;  // the whole line (UTF-8), TABs included
  RIGATIMB fields;
};

// Reads the punch lines from the stream's current position to its end
// (Windows-1252; CR, LF and CR LF all end a line; a UTF-8 byte-order mark
// where the reading starts is skipped) and returns the non-empty lines in
// file order. The stream is left open.
std::vector<PunchLine> readPunchLines(std::istream &in);

// The fields of the lines readPunchLines returns.
std::vector<RIGATIMB> IMPOFILE(std::istream &in);

// The badge code of a punch line (field 4 without its first character) as
// it is stored: a code beginning with "CF53" is a hexadecimal number and
// becomes its decimal digits, left-padded with "0" to 10. A code that is not
// hexadecimal throughout, or whose value needs more than 10 digits, stays as
// it is (it then matches no employee).
std::string punchBadge(std::string_view code);

// What field 5 of a row carries: at most one of the two is set. A value too
// long for its field is kept whole, never cut.
struct PunchTarget {
  std::string comm; // job order, right-aligned in 10
  std::string tmov; // special-exit code, "0012"
};
PunchTarget punchTarget(std::string_view field5);

// A line that was read but not stored, for the reports.
struct RejectedPunch {
  size_t record = 0; // line number in the file, from 1
  std::string code;  // badge after conversion
  Date date;
  std::string time;
  std::string line;  // the row's fields joined by blanks (lines not imported)
};

// The whole outcome of a run; IMPOTIMB returns its text.
struct PunchImportResult {
  // Empty when the run finished with every badge known (or no file was
  // named); otherwise the text for the user.
  std::string text;
  // The run could not import the file at all: a data folder could not be
  // written, the journal lock was refused or could not be taken, the file
  // could not be opened, held no valid line or is not a punch file.
  bool failed = false;
  size_t read = 0;     // rows read from the file
  size_t appended = 0; // punches appended to MOPERS
  size_t duplicates = 0;
  std::vector<RejectedPunch> unknown;    // badges matching no employee
  // Lines with fewer than six fields, or that cannot be stored as they
  // stand: control characters, a date not dd/mm/yy or a day that does not
  // exist, a time not hh:mm[:ss] within the day, a badge, job order or
  // special exit longer than its field.
  std::vector<RejectedPunch> notImported;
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
