#pragma once
// The maintenance run: the jobs ticked in the maintenance dialog, in their
// fixed order: the index rebuild, the deletion of the acquisition files, and
// per clock terminal its date and time set and its old records deleted.
#include "maintenance/Reindex.h"
#include "platform/outside/messages.h"
#include "shell/ftp/QL_FTP.h"

#include <memory>
#include <string>
#include <vector>

namespace vdz {

namespace tables {
class TableServer;
}

// The four boxes of the dialog, as confirmed.
struct MaintenanceChoice {
  bool LINDICI = false;
  bool LDELEXP = false;
  bool LTIMES = false;
  bool LDELREC = false;
  bool any() const { return LINDICI || LDELEXP || LTIMES || LDELREC; }
};

struct MaintenanceOutcome {
  ReindexOutcome reindex;
  bool deletionsRefused = false;    // another workstation was reading the terminals
  std::vector<std::string> errors;  // "- Terminale n:\r..." lines of the closing warning
  // Acquisition files the deletion kept: their run stopped before their
  // punches were stored, and the next acquisition imports them.
  std::vector<std::string> keptFiles;
  // Empty files of stopped runs: they held nothing to import, and went with
  // their marker.
  std::vector<std::string> emptyFiles;
};

// The content of the date-and-time file of FTP terminals (the date and time
// travel in its name).
inline constexpr std::string_view kDateTimeContent = "Vudadoze ZEV Murro";
inline constexpr std::string_view kMaintenanceEnd = "MANUTENZIONE TERMNATA:\r";

// Runs the chosen jobs. Terminal errors are gathered and shown in one
// warning owned by `owner`; the FTP clients report to `ftpOwner`.
[[nodiscard]] MaintenanceOutcome runMaintenance(const MaintenanceChoice &choice, outside::Owner owner = nullptr,
                                                std::weak_ptr<QlFtpOwner> ftpOwner = {});

// "DATETIME" + yyyymmdd + hhmmss + ".txt" for the current time.
std::string dateTimeFileName();
// The date and time commands for the current time.
std::string dateCommand();
std::string timeCommand();

// Erases every file of the export folder; the names not erased are returned.
[[nodiscard]] std::vector<std::string> DELEXP();
// The last document number of a table with a NUMDOC field, right-aligned
// in `width` (no table of this system has one).
std::string CLENDOC(tables::TableServer &table, size_t width);

} // namespace vdz
