#pragma once
// Every indexed table of a data folder against every order its declaration
// names, read by the independent reader (dbf_dump, index_dump): each table
// goes through checkTable (crash.h), with the keys worked out from the raw
// fields by the key-expression evaluator here, not by the engine's.
#include "support/crash.h"
#include "tables/TableDecls.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::testsupport {

// The key bytes of `expression` for a raw row of a table declared as
// `table`: field names, "+", DTOS(date), Str(number[,len[,dec]]),
// SubStr(text,start[,len]) and quoted literals, names case-blind; Str of a
// field without a length takes the field's width and decimals. An
// expression outside that list leaves a reason in `error`.
std::string rawKey(std::string_view expression, const tables::TableDecl &table, const RawRow &row,
                   std::string &error);

struct FolderCheck {
  std::vector<std::string> problems;     // "TABLE: what is wrong"
  std::map<std::string, RawTable> raw;   // every table checked, by name, as read
  size_t orders = 0;                     // orders checked in all
};

// Checks the tables of the data folder `dirmain` (the folder holding
// "dati/"). A table file or bag that is missing, and an order that its bag
// does not hold, are problems too. The engine's own walk is part of the
// check, so a bag found damaged gets its marker beside the table, as any
// reader would leave it.
FolderCheck checkDataFolder(const std::string &dirmain);

// The problems, at most `perTable` lines of each table and then how many
// more there were: a broken bag lists thousands.
std::string describe(const FolderCheck &check, size_t perTable = 12);

} // namespace vdz::testsupport
