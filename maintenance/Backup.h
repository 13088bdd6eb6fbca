#pragma once
// The data backup: the shared rovu.ini, term.ini, every table of the table
// list with its bag, and the employee photos, copied into a folder on
// another file system. Nothing is locked for long: each table and its bag
// are copied under the table's whole-table lock, other work goes on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vdz {

inline constexpr std::string_view kSameDisk = "Non è possibile effettuare il salvataggio sullo stesso disco dati !";
inline constexpr std::string_view kUnusableDisk = "Non è possibile effettuare il salvataggio nel disco selezionato !";

// Why the folder cannot take the backup (one of the two texts above), or "".
std::string backupRefusal(const std::string &target);

struct BackupHooks {
  std::function<void(const std::string &)> message;               // the dialog's message line
  std::function<void(std::uint64_t done, std::uint64_t total)> bytes; // the bar, in bytes
};

struct BackupOutcome {
  std::string refusal;             // the folder was refused: nothing copied
  bool ran = false;                // the token was had and the copy made
  std::vector<std::string> notCopied; // relative paths, with why
};

// Copies into `target` (a folder, with or without a trailing "/"). Files
// that could not be copied are named in a warning at the end.
[[nodiscard]] BackupOutcome SBACKUP(const std::string &target, const BackupHooks &hooks = {});

} // namespace vdz
