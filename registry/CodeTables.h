#pragma once
// The one-field code tables whose texts other windows offer in their lists:
// companies (DITT), sites (CANT) and production lines (LINPRO). One design,
// three members; each member names its table, field and texts.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <memory>
#include <string>
#include <string_view>

namespace vdz {

struct CodeTableMember {
  const char *windowClass; // "DITTE"
  const char *caption;     // window title
  const char *table;       // table declaration name
  const char *field;       // the one field, also the name of its order
  const char *editName;    // the entry edit's control name
  const char *browseName;  // the list's control name
  const char *present;     // refusal of an entry already there
  const char *question;    // the delete question
};

// Entries typed in the windows are at most this long, whatever the field.
inline constexpr int kCodeEntryWidth = 25;

extern const CodeTableMember kDitte;
extern const CodeTableMember kCantieri;
extern const CodeTableMember kLinee;
// The member of a window class name; nullptr when none.
const CodeTableMember *codeTableMember(std::string_view windowClass);

// Opens the member's table, shared and writable, on its order at its first entry.
std::unique_ptr<tables::TableServer> openCodeTable(const CodeTableMember &member);

// The text an entry is stored as: leading blanks removed, upper case.
std::string codeEntryText(std::string_view typed);

// Adds the typed entry. An empty entry adds nothing and says nothing; an
// entry already stored whole is refused with the member's text and the
// table stands on it; a failed write is told with the engine's text. TRUE
// when a row was added (the table then stands on it).
[[nodiscard]] bool CODETABLE_SALVA(outside::Owner owner, tables::TableServer &table, const CodeTableMember &member,
                                   std::string_view typed);

// Deletes the current entry after the member's question, under its record
// lock, and steps back to the entry before it. TRUE when it was deleted.
[[nodiscard]] bool CODETABLE_ELIMINA(outside::Owner owner, tables::TableServer &table,
                                     const CodeTableMember &member);

} // namespace vdz
