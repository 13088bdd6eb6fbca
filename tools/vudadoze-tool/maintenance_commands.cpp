/*
 * Maintenance subcommands of the tool, each taking the words after its own name and returning an
 * exit status. check-index and reindex first turn table names into rows of the table list through
 * listed, where an unknown name gives 1, and then work row by row. maintenance, fixup, migrate and
 * backup give 2 for arguments they do not take. Otherwise they hand the whole job to its routine
 * and turn the outcome it returns into printed lines and a status of 0 or 1.
 */
#include "tools/vudadoze-tool/maintenance_commands.h"

#include "maintenance/Backup.h"
#include "maintenance/FixUps.h"
#include "maintenance/Maintenance.h"
#include "maintenance/Migration.h"
#include "maintenance/Reindex.h"
#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "tables/TableServer.h"

#include <iostream>

namespace vdz::tool {

namespace {

// The rows of the table list that `args` name (none: empty); false, after
// an error box, when one is not in it.
bool listed(const std::vector<std::string> &args, std::vector<tables::DEFARCHIVIO> &list) {
  // Each argument is lowered before the compare, so "Rovu" and "ROVU" pick the same row, and a
  // name given twice is added twice. The first unknown name stops the loop and returns false, with
  // the rows found before it left in list.
  const std::vector<tables::DEFARCHIVIO> all = tables::FILEAPP();
  for (const std::string &a : args) {
    auto it = std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.name == Lower(a); });
    if (it == all.end()) {
      outside::Error(nullptr, "Tabella " + a + " non presente nell'elenco degli archivi");
      return false;
    }
    list.push_back(*it);
  }
  return true;
}

} // namespace

int checkIndex(const std::vector<std::string> &args) {
  std::vector<tables::DEFARCHIVIO> list;
  if (!listed(args, list))
    return 1;
  // No names means every table of the list, so check-index alone checks them all.
  if (list.empty())
    list = tables::FILEAPP();
  int rc = 0;
  for (const tables::DEFARCHIVIO &row : list) {
    const tables::TableDecl *decl = tables::findTable(row.name);
    // A table without an index, or without a declaration, is passed over with no line printed.
    if (!row.hasIndex || !decl)
      continue;
    tables::TableFolders where = tableFolders();
    if (!row.folder.empty())
      where.DIRARC = fsutil::asFolder(row.folder);
    where.INRICIND = true; // the open check would only say what is told here
    tables::TableServer t(*decl, where, tables::TableServer::Mode::SharedReadOnly);
    std::string problem;
    // Only the first problem is reported. An open failure hides a bag failure, and a bag failure
    // hides what checkBag finds. One damaged table does not stop the others from being checked,
    // since the loop goes on and only rc records it.
    if (!t.isOpen())
      problem = t.openError();
    else if (!t.bagFailure().empty())
      problem = t.bagFailure();
    else if (dbf::Status s = t.engine()->checkBag(); !s)
      problem = s.text();
    std::cout << Upper(row.name) << ": " << (problem.empty() ? std::string("indice integro") : problem) << '\n';
    if (!problem.empty())
      rc = 1;
  }
  std::cout << std::flush;
  return rc;
}

int reindex(const std::vector<std::string> &args) {
  std::vector<tables::DEFARCHIVIO> list;
  if (!listed(args, list))
    return 1;
  const ReindexOutcome r = CREAINDICI(list);
  for (const std::string &n : r.rebuilt)
    std::cout << "Ricostruito " << n << '\n';
  std::cout << std::flush;
  return r.ok() ? 0 : 1;
}

int maintenance(const std::vector<std::string> &args) {
  MaintenanceChoice c;
  for (const std::string &a : args) {
    if (a == "--indici")
      c.LINDICI = true;
    else if (a == "--file")
      c.LDELEXP = true;
    else if (a == "--ora")
      c.LTIMES = true;
    else if (a == "--record")
      c.LDELREC = true;
    else
      return 2;
  }
  if (!c.any())
    return 2; // the dialog's Avvia does nothing either
  const MaintenanceOutcome r = runMaintenance(c);
  // An index failure counts only when --indici was asked for. Refused deletions or any recorded
  // error also give 1.
  return (c.LINDICI && !r.reindex.ok()) || r.deletionsRefused || !r.errors.empty() ? 1 : 0;
}

int fixup(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  const FixUpOutcome r = UNATANT();
  // ran takes precedence over refused in the printed word, but the exit below still looks at
  // refused and at every failed fix-up.
  std::cout << "Ut=" << r.selector << (r.ran ? " eseguita" : r.refused ? " rimandata" : " nessuna correzione")
            << '\n'
            << std::flush;
  return r.refused || !r.failed.empty() ? 1 : 0;
}

int migrate(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  // Only an operator level of "Z" may run the migration; any other level gets the box and 1
  // without UPG being called.
  if (G().LIVOPER != "Z") {
    outside::Error(nullptr, "L'aggiornamento dei dati è riservato all'amministratore.");
    return 1;
  }
  return UPG() ? 0 : 1;
}

int backup(const std::vector<std::string> &args) {
  if (args.size() != 1)
    return 2;
  BackupHooks hooks;
  // Each message is flushed at once, so its line shows while the backup is still running.
  hooks.message = [](const std::string &text) { std::cout << text << '\n' << std::flush; };
  const BackupOutcome r = SBACKUP(args[0], hooks);
  if (!r.refusal.empty()) {
    std::cout << r.refusal << '\n' << std::flush;
    return 1;
  }
  return r.ran && r.notCopied.empty() ? 0 : 1;
}

} // namespace vdz::tool
