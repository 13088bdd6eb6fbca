#pragma once
// The badge dialog's logic: which employees are chosen for printing, the
// first label on the sheet, and the print run that hands the chosen rows to
// the badge report and the finished file to the viewer.
#include "platform/outside/messages.h"
#include "reports/PrTess.h"

#include <functional>
#include <string>
#include <vector>

namespace vdz {

// The employees offered, in the list's order, each row with its mark.
class BadgeSelection {
public:
  explicit BadgeSelection(std::vector<reports::RIGATESS> rows);

  const std::vector<reports::RIGATESS> &rows() const { return rows_; }
  std::vector<bool> selected() const;
  const std::vector<std::string> &unselectedNames() const { return unselected_; }
  const std::vector<std::string> &selectedNames() const { return chosen_; }

  // SELTES: moves `highlighted` (a name of the source list; "" none) or,
  // with `all`, every name, towards the selected list (`select`) or back.
  void SELTES(bool select, bool all, const std::string &highlighted);

private:
  std::vector<reports::RIGATESS> rows_;
  std::vector<std::string> unselected_, chosen_;
};

// The line under the sheet's picture that names the first label.
std::string labelText(int label);

// CONFERMA: a warning when nobody is chosen (FALSE: the dialog stays);
// otherwise the badge sheet of every row (the marks tell which print) is
// written afresh and shown only when this run wrote it whole. TRUE when the
// dialog is done.
[[nodiscard]] bool printBadges(const BadgeSelection &selection, const reports::OPZTESS &options);

} // namespace vdz
