#pragma once
// Reading punch text files: one punch per line, six TAB-separated fields
// (kind, date, time, badge, job order or special exit, terminal), Windows-1252
// on disk. The reader walks a file of any size a block at a time and hands
// out its non-empty lines one by one, each with the reason it cannot be
// stored as it stands, if any; memory stays the same whatever the file holds.
#include <array>
#include <cstddef>
#include <istream>
#include <memory>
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

// Widths of the punch table's fields a line fills.
namespace punchwidth {
inline constexpr size_t kBadge = 10; // MOPERS.COD, MACCOP.COD
inline constexpr size_t kComm = 10;  // MOPERS.COMM
inline constexpr size_t kTmov = 4;   // MOPERS.TMOV
inline constexpr size_t kCat = 2;    // MOPERS.CAT
} // namespace punchwidth

// Bytes of a line that are kept; a longer line is no punch of any terminal
// and is refused with the part that was kept.
inline constexpr size_t kLongestPunchLine = 4096;

// Why a line cannot be stored as it stands, in the order the checks run: a
// date or time that is not one would be stored empty or as garbage and then
// paired, and a value cut to its field would become another kind, badge or
// job order.
enum class LineFault {
  None,
  TooLong,         // longer than kLongestPunchLine
  MissingFields,   // fewer than six fields
  Control,         // a control character other than TAB
  Date,            // not dd/mm/yy, or a day that does not exist
  Time,            // not hh:mm[:ss] within the day
  KindTooLong,     // longer than MOPERS.CAT
  BadgeTooLong,    // longer than MOPERS.COD once converted
  TargetTooLong,   // job order or special exit longer than its field
};
inline constexpr size_t kLineFaults = 9;

// A non-empty line of a punch file: where it stands, its text and its fields.
struct PunchLine {
  size_t number = 0; // line number in the file, from 1, empty lines counted
  std::string text;  // the line (UTF-8), TABs included, at most kLongestPunchLine bytes of it
  RIGATIMB fields;
  LineFault fault = LineFault::None;
};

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

struct PunchFileSurvey;

// Walks a stream from its current position to its end (CR, LF and CR LF all
// end a line; a UTF-8 byte-order mark where the reading starts is skipped).
// The stream is left open.
class PunchReader {
public:
  explicit PunchReader(std::istream &in);
  ~PunchReader();
  PunchReader(const PunchReader &) = delete;
  PunchReader &operator=(const PunchReader &) = delete;

  // The next non-empty line, classified; false at the end of the stream, or
  // at a byte no punch file holds when stopAtBinary() was asked.
  [[nodiscard]] bool next(PunchLine &line);

  // Reading stops at the first NUL byte or byte the code page leaves
  // undefined, instead of handing out a line that holds it.
  void stopAtBinary() { stopAtBinary_ = true; }

  // The bytes met so far that no text file of punches holds.
  bool sawNul() const { return sawNul_; }
  bool sawUndefined() const { return sawUndefined_; }
  // The stream failed (not merely ended).
  bool failed() const;

private:
  friend PunchFileSurvey surveyPunchFile(std::istream &in);
  // The next line's raw bytes (at most kLongestPunchLine of them) and its
  // number; `cut` when the line was longer. False at the end.
  bool nextRaw(std::string &raw, bool &cut);
  bool fill();

  std::istream &in_;
  std::unique_ptr<char[]> block_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool started_ = false;
  bool afterCr_ = false; // a CR ended the last line: an LF right after it is the same end
  bool stopped_ = false;
  bool stopAtBinary_ = false;
  bool sawNul_ = false;
  bool sawUndefined_ = false;
  size_t number_ = 0;
  std::string raw_;
};

// What a first walk over a file says about it as a whole.
struct PunchFileSurvey {
  size_t lines = 0;      // non-empty lines (up to where the walk stopped)
  bool nul = false;      // a NUL byte: a program or other binary data
  bool undefined = false; // a byte that is no Windows-1252 text
  bool storable = false; // at least one line that can be stored as it stands
  bool failed = false;   // the stream could not be read to its end

  // Not a punch file at all: refused whole, nothing stored.
  bool notAPunchFile() const { return nul || undefined || (lines > 0 && !storable); }
};

// Walks the stream to its end, or to its first binary byte: the lines are
// classified only until one can be stored, the rest is only looked through.
PunchFileSurvey surveyPunchFile(std::istream &in);

// Reads the punch lines from the stream's current position to its end and
// returns the non-empty lines in file order. The stream is left open.
std::vector<PunchLine> readPunchLines(std::istream &in);

// The fields of the lines readPunchLines returns.
std::vector<RIGATIMB> IMPOFILE(std::istream &in);

} // namespace vdz
