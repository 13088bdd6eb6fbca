#include "registry/Badges.h"

#include "platform/outside/messages.h"

#include <algorithm>

namespace vdz {

BadgeSelection::BadgeSelection(std::vector<reports::RIGATESS> rows) : rows_(std::move(rows)) {
  for (reports::RIGATESS &r : rows_) {
    r.selected = false;
    unselected_.push_back(r.nome);
  }
}

std::vector<bool> BadgeSelection::selected() const {
  std::vector<bool> marks;
  for (const reports::RIGATESS &r : rows_)
    marks.push_back(r.selected);
  return marks;
}

void BadgeSelection::SELTES(bool select, bool all, const std::string &highlighted) {
  std::vector<std::string> &from = select ? unselected_ : chosen_;
  std::vector<std::string> &to = select ? chosen_ : unselected_;
  if (all) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
    for (reports::RIGATESS &r : rows_)
      r.selected = select;
    return;
  }
  if (highlighted.empty())
    return;
  const auto src = std::find(from.begin(), from.end(), highlighted);
  if (src == from.end())
    return;
  // Names are unique: the first row of the name is the employee.
  const auto row = std::find_if(rows_.begin(), rows_.end(),
                                [&](const reports::RIGATESS &r) { return r.nome == highlighted; });
  if (row != rows_.end())
    row->selected = select;
  to.push_back(*src);
  from.erase(src);
}

std::string labelText(int label) {
  const reports::OPZTESS p = reports::firstLabel(label, true);
  return "Etichetta selezionata: n° " + std::to_string(label) + " (riga " + std::to_string(p.row) + ", colonna " +
         std::to_string(p.column) + ")";
}

bool printBadges(const BadgeSelection &selection, const reports::OPZTESS &options) {
  if (selection.selectedNames().empty()) {
    outside::Warning(nullptr, "Selezionare almeno un addetto !");
    return false;
  }
  // The report deletes an old copy first, tells its own failures and hands
  // the file to the viewer only when this run wrote it whole.
  static_cast<void>(reports::PRINTTESS(selection.rows(), options));
  return true;
}

} // namespace vdz
