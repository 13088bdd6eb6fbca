#pragma once
// The preferences an office user may change: per workstation the export
// folder and the terminal scan at start, per installation the export
// company code, the weeks a department head may look back and the summer
// schedule (a period of the working year and the contract that applies).
#include <optional>
#include <string>
#include <vector>

namespace vdz::reports {

// What the preferences window shows, as its fields hold it.
struct PREFVALUES {
  std::string path;       // export folder
  bool autoScan = false;  // read the terminals at start
  std::string weeks;      // weeks of the weekly check for department heads
  std::string fromDay;    // first day of the summer period, "dd/mm"
  std::string toDay;      // last day of the summer period, "dd/mm"
  std::string contract;   // description of the summer contract, "" for none
  std::string companyCode;
};

// The field a refused save puts the focus on.
enum class PrefField { CFROMDATA, CTODATA, CBCONTR, CCODIT };

struct PrefRefusal {
  PrefField field;
  std::string message;
};

// Descriptions of every contract, in the contract table's first order.
std::vector<std::string> contractDescriptions();

// The summer period completed with the working year: 0 valid, 1 the first
// day is no date, 2 the last day is no date or before the first.
int SUMMERCHECK(const std::string &fromDay, const std::string &toDay, int year);

// The stored settings: the globals for the workstation's own, the shared
// rovu.ini for the others. A stored summer period that does not check out
// against the working year is not shown.
PREFVALUES PREFLOAD();

// The checks a save makes before it writes anything.
std::optional<PrefRefusal> PREFCHECK(const PREFVALUES &values);

// Saves checked values: the export folder through EXPFILE (refused, the old
// one stays and the rest is saved), the shared settings, then the local
// ones. "" when everything stuck, else the file whose write did not.
[[nodiscard]] std::string PREFSAVE(const PREFVALUES &values);

// "Impossibile salvare le preferenze in " + file.
std::string prefSaveFailure(const std::string &file);

} // namespace vdz::reports
