#pragma once
// The declaration of every data table: file, folder, record layout and index
// orders. Table classes, field specs, the table list, the index rebuild and
// the data-folder creator all read these, so each table is declared once.
#include <string>
#include <string_view>
#include <vector>

namespace vdz::tables {

struct FieldDecl {
  std::string name; // "NPROT"
  char type;        // 'C', 'N', 'D', 'L'
  int width;
  int decimals;
};

struct OrderDecl {
  std::string tag; // "PROT"
  std::string key; // key expression, e.g. "DTOS(DATA) + NOME + COMM"
  bool ascending;
};

enum class Folder { Archive, Main }; // DIRARC or DIRMAIN

struct TableDecl {
  std::string name;     // class and table name, "COMMESSE"
  std::string fileName; // CNAME in the letter case the table keeps, "COMMESSE.QMX"
  std::string label;    // the table object's label ("rep", "lock", "guses" are lower case)
  std::string fieldHelpPrefix; // prefix of the field specs' help context ("rep" for REP)
  Folder folder;
  std::vector<FieldDecl> fields; // layout order
  std::vector<OrderDecl> orders; // the first is the order the table opens on

  bool hasIndex() const { return !orders.empty(); }
  // Bag base name in upper case, "COMMESSE".
  std::string bagName() const;
  const FieldDecl *field(std::string_view fieldName) const;
  const OrderDecl *order(std::string_view tag) const; // tag matched case-blind
  int recordLength() const; // 1 (deleted flag) + the widths
};

// Every table of the system, in a fixed order (the seventeen classes).
const std::vector<TableDecl> &allTables();
// The declaration of a table by its name (case-blind); nullptr when unknown.
const TableDecl *findTable(std::string_view name);

// Field spec of a field: the class name table_field ("MACCOP_COD"), caption
// with only the first letter upper case ("Intore1"), help context.
struct FieldSpec {
  std::string className;
  std::string caption;
  std::string helpContext;
  char type;
  int width;
  int decimals;
};
FieldSpec fieldSpec(const TableDecl &table, const FieldDecl &field);

} // namespace vdz::tables
