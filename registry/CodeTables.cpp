/*
 * Defines the three code-table members and the logic the window uses to open, add to and delete
 * from their tables. Each member's field is also the name of the order its table is put on. A new
 * entry is cleaned by codeEntryText, checked against the stored entries and appended through
 * coderows::writeRow; a delete goes through coderows::deleteCurrentRow.
 */
#include "registry/CodeTables.h"

#include "platform/xbase.h"
#include "registry/CodeRows.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

namespace vdz {

const CodeTableMember kDitte{"DITTE",       "Ditte",       "DITT",        "DITTA",
                             "CDITTA",      "DITTBROWSE",  "Ditta già inserita",
                             "Questa Ditta sarà cancellata,\r\rconfermi?"};
const CodeTableMember kCantieri{"CANTIERI",   "Sedi o Cantieri", "CANT",           "CANT",
                                "CCANT",      "CANTBROWSE",      "Sede già inserita",
                                "Questa sede sarà cancellata,\r\rconfermi?"};
const CodeTableMember kLinee{"LINEE",       "Linee di produzione", "LINPRO",           "LINEA",
                             "CLINEE",      "LINEEBROWSE",         "Linea già inserita",
                             "Questa Linea di produzione sarà cancellata,\r\rconfermi?"};

const CodeTableMember *codeTableMember(std::string_view windowClass) {
  // Exact, case-sensitive comparison of the window class.
  for (const CodeTableMember *m : {&kDitte, &kCantieri, &kLinee})
    if (windowClass == m->windowClass)
      return m;
  return nullptr;
}

std::unique_ptr<tables::TableServer> openCodeTable(const CodeTableMember &member) {
  // findTable's result is dereferenced directly, so member.table must name a declared table. A
  // table that fails to open is still returned, and callers test isOpen.
  auto t = std::make_unique<tables::TableServer>(*tables::findTable(member.table), tableFolders());
  if (t->isOpen()) {
    // Without its order the table still lists its rows, in file order.
    if (!t->selectOrder(member.field))
      LOGG("e", std::string("Ordine ") + member.field + " mancante in " + t->CNAME());
    t->goTop();
  }
  return t;
}

// The cut to the width comes before the blanks are trimmed, so two leading blanks followed by 24
// letters keep only 23 letters.
std::string codeEntryText(std::string_view typed) { return Upper(LTrim(Left(typed, kCodeEntryWidth))); }

bool CODETABLE_SALVA(outside::Owner owner, tables::TableServer &table, const CodeTableMember &member,
                     std::string_view typed) {
  const std::string text = codeEntryText(typed);
  // A blank entry returns FALSE with no message.
  if (RTrim(text).empty())
    return false;
  // The whole entry, so that one that only begins a stored entry is new.
  if (const uint32_t found = CHECKDUPSTRING(&table, member.field, text, true); found > 0) {
    // If the found row cannot be reached, the table falls back to its first row.
    if (!table.goTo(found))
      table.goTop();
    outside::Error(owner, member.present);
    return false;
  }
  // The row is appended under its lock, with a routine name such as DITTE:SALVA; the one fill step
  // writes the cleaned text.
  const std::string why = coderows::writeRow(
      table, true, [&](tables::TableServer &t) { return t.put(member.field, text); },
      std::string(member.windowClass) + ":SALVA");
  if (!why.empty()) {
    outside::Error(owner, tables::withRebuildAdvice("Inserimento non riuscito:\r" + why, table));
    return false;
  }
  return true;
}

bool CODETABLE_ELIMINA(outside::Owner owner, tables::TableServer &table, const CodeTableMember &member) {
  if (!coderows::deleteCurrentRow(owner, table, member.question, std::string(member.windowClass) + ":ELIMINA"))
    return false;
  // Deleted rows are passed over: one step back from the gap, or the
  // beginning when it was the first.
  table.skip(-1);
  if (table.bof())
    table.goTop();
  return true;
}

} // namespace vdz
