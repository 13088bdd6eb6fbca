#pragma once
// One-off data fix-ups asked for by an update through the shared rovu.ini
// ("Directories"/"Ut"), run at start-up by the administrator: "00" sets the
// department of every punch and attendance record from the employee's
// current one, "01" drops punches stored twice.
#include <string>
#include <vector>

namespace vdz {

struct FixUpOutcome {
  std::string selector;            // "Ut" as read, trimmed
  bool ran = false;                // a fix-up ran
  bool refused = false;            // a table lock was refused: "Ut" kept for the next start
  std::vector<std::string> failed; // records whose write failed ("MOPERS 12")
  bool damaged = false;            // ... some of them on damage of their table
};

// Reads and clears the selector, running its fix-up for level "Z".
[[nodiscard]] FixUpOutcome UNATANT();

// The fix-ups themselves; the caller holds the table locks. Each answers
// the records it could not write, and sets `damaged` when a table it wrote
// met damage.
[[nodiscard]] std::vector<std::string> NUOVOREP(bool *damaged = nullptr);
[[nodiscard]] std::vector<std::string> DELDUPIN(bool *damaged = nullptr);

} // namespace vdz
