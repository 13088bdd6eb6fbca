#pragma once
// vudadoze-tool subcommands of maintenance: the boxes the jobs show are
// printed, the exit status says whether the job was done whole.
#include <string>
#include <vector>

namespace vdz::tool {

// reindex [TABLE...]: the index rebuild of the named tables of the table
//   list, or of all. Exit 1 when a table was busy or not rebuilt.
int reindex(const std::vector<std::string> &args);
// check-index [TABLE...]: every bag of the named tables (or of all) checked
//   whole, its structure and what its leaves say; one line a table. Exit 1
//   when a bag is damaged, missing or cannot be read.
int checkIndex(const std::vector<std::string> &args);
// maintenance [--indici] [--file] [--ora] [--record]: the maintenance run as
//   if those boxes were ticked. Exit 1 when a job reported a failure.
int maintenance(const std::vector<std::string> &args);
// fixup: the one-off fix-ups of the start-up, as the --operator.
int fixup(const std::vector<std::string> &args);
// migrate: the data-version migration, administrator only; --yes answers
//   its question. Exit 1 when it did not end with the program free to go on.
int migrate(const std::vector<std::string> &args);
// backup FOLDER: the data backup into FOLDER. Exit 1 when refused or when
//   files were not copied.
int backup(const std::vector<std::string> &args);

} // namespace vdz::tool
