#pragma once
// The badge dialog's logic: which employees are chosen for printing, the
// first label on the sheet, and the print run that hands the chosen rows to
// the badge report and the finished file to the viewer.
#include "platform/outside/messages.h"
#include "registry/Employees.h"

#include <functional>
#include <string>
#include <vector>

namespace vdz {

// The employees offered, in the list's order, each with its mark.
class BadgeSelection {
public:
  explicit BadgeSelection(std::vector<BadgeSource> rows);

  const std::vector<BadgeSource> &rows() const { return rows_; }
  const std::vector<bool> &selected() const { return selected_; }
  const std::vector<std::string> &unselectedNames() const { return unselected_; }
  const std::vector<std::string> &selectedNames() const { return chosen_; }

  // SELTES: moves `highlighted` (a name of the source list; "" none) or,
  // with `all`, every name, towards the selected list (`select`) or back.
  void SELTES(bool select, bool all, const std::string &highlighted);

private:
  std::vector<BadgeSource> rows_;
  std::vector<bool> selected_;
  std::vector<std::string> unselected_, chosen_;
};

// A label of the sheet: 1..12 left to right, top to bottom.
struct LabelPlace {
  int row = 1;    // 1..6
  int column = 1; // 1..2
};
LabelPlace labelPlace(int label);
std::string labelText(int label);

// The options of the badge report.
struct BadgeOptions {
  int column = 1;
  int row = 1;
  bool photos = true;
};

// Writes the badge sheet: the report's file, every row with its mark, the
// options; TRUE only when the file was written whole (a failure has been
// told). Registered by the reports.
using BadgePrinter = std::function<bool(const std::string &file, const std::vector<BadgeSource> &rows,
                                        const std::vector<bool> &selected, const BadgeOptions &options)>;
void setBadgePrinter(BadgePrinter printer);

// CONFERMA: a warning when nobody is chosen (FALSE: the dialog stays);
// otherwise the sheet is written afresh in the program folder and shown
// when this run wrote it whole. TRUE when the dialog is done.
[[nodiscard]] bool printBadges(const BadgeSelection &selection, const BadgeOptions &options);

} // namespace vdz
