#pragma once
// The index rebuild: every indexed table of a list packed and given its bag
// afresh, under the exclusive-operation token, each table locked and opened
// exclusively. The lock table comes first, opened exclusively without a lock
// of its own (every table lock is a row of it), and is made again, empty,
// when it is missing: it holds only the locks of running programs. A new
// bag is named like its table. Busy tables are named in one error box at
// the end; a table whose header counts more records than its file holds
// keeps its whole records and is told in a warning.
#include "tables/TableList.h"

#include <string>
#include <vector>

namespace vdz {

struct ReindexOutcome {
  bool ran = false;                 // the token was had and the list walked
  std::vector<std::string> rebuilt; // base names rebuilt
  std::vector<std::string> busy;    // as the error box names them ("[S] rovu" for a refused open)
  std::vector<std::string> failed;  // tables whose new bag could not be built
  // What was mended beyond the bag (a header counting records the file did
  // not hold), one text a table, as the warning at the end shows it.
  std::vector<std::string> repaired;
  bool ok() const { return ran && busy.empty() && failed.empty(); }
};

// Rebuilds the tables of `list` (FILEAPP() when empty) found in G().DIRARC
// or in their own folder. With `tokenHeld` the caller already holds token
// "2" for a longer job (the migration): it is neither asked for nor given
// back here.
[[nodiscard]] ReindexOutcome CREAINDICI(const std::vector<tables::DEFARCHIVIO> &list = {},
                                        bool tokenHeld = false);

// The error box text for the busy list (empty list: "").
std::string busyText(const std::vector<std::string> &busy);

} // namespace vdz
