#include "registry/Badges.h"

#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vdz {
namespace {

BadgePrinter &badgePrinter() {
  static BadgePrinter printer;
  return printer;
}

} // namespace

BadgeSelection::BadgeSelection(std::vector<BadgeSource> rows)
    : rows_(std::move(rows)), selected_(rows_.size(), false) {
  for (const BadgeSource &r : rows_)
    unselected_.push_back(r.nome);
}

void BadgeSelection::SELTES(bool select, bool all, const std::string &highlighted) {
  std::vector<std::string> &from = select ? unselected_ : chosen_;
  std::vector<std::string> &to = select ? chosen_ : unselected_;
  if (all) {
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
    std::fill(selected_.begin(), selected_.end(), select);
    return;
  }
  if (highlighted.empty())
    return;
  const auto src = std::find(from.begin(), from.end(), highlighted);
  if (src == from.end())
    return;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].nome == highlighted) {
      selected_[i] = select;
      break;
    }
  to.push_back(*src);
  from.erase(src);
}

LabelPlace labelPlace(int label) {
  label = std::clamp(label, 1, 12);
  const int row = (label + 1) / 2;
  return {row, label - (row - 1) * 2};
}

std::string labelText(int label) {
  const LabelPlace p = labelPlace(label);
  return "Etichetta selezionata: n° " + std::to_string(label) + " (riga " + std::to_string(p.row) + ", colonna " +
         std::to_string(p.column) + ")";
}

void setBadgePrinter(BadgePrinter printer) { badgePrinter() = std::move(printer); }

bool printBadges(const BadgeSelection &selection, const BadgeOptions &options) {
  if (selection.selectedNames().empty()) {
    outside::Warning(nullptr, "Selezionare almeno un addetto !");
    return false;
  }
  if (!badgePrinter()) {
    LOGG("e", "Comando PRTESS non disponibile");
    return true;
  }
  const std::string file = G().DIRPROG + "PrTess.pdf";
  // A file left by an earlier run must not be shown for this one.
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (ec) {
    outside::Error(nullptr, "Impossibile cancellare il file " + file + ".");
    return true;
  }
  if (badgePrinter()(file, selection.rows(), selection.selected(), options))
    PROPFILE(file);
  return true;
}

} // namespace vdz
