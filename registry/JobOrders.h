#pragma once
// The open job orders, as the forms that book hours on them list them.
#include <string>
#include <vector>

namespace vdz {

// One open job order: its description and its number, as stored (padded).
struct VOCECOMM {
  std::string descriz; // DESCRIZ
  std::string nprot;   // NPROT
  bool operator==(const VOCECOMM &) const = default;
};

// The job orders whose state is "R" (open), in number order, read on a
// read-only opening of COMMESSE of their own. Empty when the table cannot
// be opened (its open check has told the operator).
std::vector<VOCECOMM> BOXCOMMAP();

} // namespace vdz
