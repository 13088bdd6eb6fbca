#include "shell/lookups/Lookups.h"

#include "platform/dbf/keyexpr.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "tables/Values.h"

#include <memory>

namespace vdz {
namespace {

using Mode = tables::TableServer::Mode;

constexpr size_t kNameWidth = 35;       // MACCOP.NOME
constexpr size_t kBadgeWidth = 10;      // MACCOP.COD
constexpr size_t kDepartmentWidth = 25; // MACCOP.REPARTO
constexpr size_t kOperatorWidth = 15;   // MACCOP.OPERATORE, OPER.OPERATORE

std::string nameKey(std::string_view name) { return tables::exactKey(RTrim(name), kNameWidth); }

// Reads the rights of every operator once, in record order; the first row
// with a name wins, as the table is scanned from the top.
class OperatorRights {
public:
  OperatorRights() {
    tables::OPER t(tableFolders());
    for (t.goTop(); !t.eof(); t.skip(1))
      rows_.push_back({AllTrim(t.get("OPERATORE")), RTrim(t.get("RT"))});
  }
  // The right letter of the operator; nullptr when none has that name.
  const std::string *letterOf(std::string_view name) const {
    const std::string wanted = AllTrim(name);
    if (wanted.empty())
      return nullptr;
    for (const auto &r : rows_)
      if (r.first == wanted)
        return &r.second;
    return nullptr;
  }

private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// The employee linked to the logged-in operator, or nothing. An empty
// operator name must not match the employees that have no operator.
template <typename Read> std::string linkedEmployee(Read read) {
  const std::string op = AllTrim(G().NOMEOPER);
  if (op.empty())
    return {};
  tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
  std::string value;
  if (t.selectOrder("Oper") && t.seek(tables::exactKey(op, kOperatorWidth)))
    value = read(t);
  return value;
}

} // namespace

std::vector<std::string> BOXADD(std::string_view selector) {
  std::vector<std::string> names;
  if (AllTrim(selector).empty()) {
    // A department head without a department sees nobody, never everybody.
    if (G().LIVOPER == "C")
      return names;
    tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
    names.emplace_back(kTuttiEntry);
    for (t.goTop(); !t.eof(); t.skip(1))
      names.push_back(t.get("NOME"));
    return names;
  }
  if (selector == "C") {
    const OperatorRights rights;
    tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
    t.selectOrder("Oper");
    t.setFilter([](const dbf::Table &row) { return !AllTrim(row.getString("OPERATORE")).empty(); });
    for (t.goTop(); !t.eof(); t.skip(1)) {
      const std::string *letter = rights.letterOf(t.get("OPERATORE"));
      if (letter && *letter == "C")
        names.push_back(t.get("NOME"));
    }
    return names;
  }
  names.emplace_back(kTuttiEntry);
  for (auto &n : REPADD(selector))
    names.push_back(std::move(n));
  return names;
}

Rights FGRANT(std::string_view operatorName) {
  const OperatorRights rights;
  const std::string *letter = rights.letterOf(operatorName);
  if (!letter)
    return {};
  Rights r;
  r.letter = *letter;
  if (r.letter == "M")
    r.description = "Manager";
  else if (r.letter == "C")
    r.description = "Caporeparto";
  return r;
}

EmployeeInfo INFOP(std::string_view badgeCode, std::string_view name) {
  tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
  const bool byCode = !AllTrim(badgeCode).empty();
  if (byCode) {
    t.selectOrder("COD");
    t.seek(tables::exactKey(tables::badgeCode(RTrim(badgeCode)), kBadgeWidth));
  } else {
    t.selectOrder("NOME");
    t.seek(nameKey(name));
  }
  // Past the end every field reads blank, which is the answer for a miss.
  EmployeeInfo info{PadR(t.get("COD"), 10), PadR(t.get("NOME"), 35), PadR(t.get("DITTA"), 35),
                    PadR(t.get("CODCO"), 2), PadR(t.get("REPARTO"), 25)};
  return info;
}

std::string ADDREP(std::string_view name) {
  tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
  std::string dept;
  if (t.selectOrder("NOME") && t.seek(nameKey(name)))
    dept = t.get("REPARTO");
  return dept;
}

std::string CAPO2REP() {
  // A blank department is no department: callers test for an empty text.
  return linkedEmployee([](tables::TableServer &t) {
    const std::string dept = t.get("REPARTO");
    return AllTrim(dept).empty() ? std::string() : dept;
  });
}

std::string OPER2ADD() {
  return linkedEmployee([](tables::TableServer &t) { return t.get("NOME"); });
}

std::vector<std::string> REPADD(std::string_view department) {
  std::vector<std::string> names;
  tables::MACCOP t(tableFolders(), Mode::SharedReadOnly);
  if (t.selectOrder("Rep")) {
    // The department padded to its width, so "PROD" does not take in "PRODUZIONE".
    const std::string key = tables::exactKey(RTrim(department), kDepartmentWidth);
    t.setScope(key, key);
    for (t.goTop(); !t.eof(); t.skip(1))
      names.push_back(t.get("NOME"));
  }
  return names;
}

std::vector<SpecialExit> ACCPA() {
  std::vector<SpecialExit> rows;
  tables::APART t(tableFolders());
  for (t.goTop(); !t.eof(); t.skip(1))
    rows.push_back({t.get("CODU"), t.get("DESU"), t.logic("RETR")});
  return rows;
}

bool AUTOGIUST(std::string_view justificationCode) {
  tables::CAAS t(tableFolders());
  bool fromContract = false;
  if (t.selectOrder("CODAS") && t.seek(tables::padCaas(justificationCode)))
    fromContract = t.get("TIPOG") == " 2";
  return fromContract;
}

std::string EXPGIU(tables::TableServer &caas, std::string_view justificationCode) {
  if (caas.seek(tables::padCaas(justificationCode)))
    return caas.get("CEXP");
  return std::string(justificationCode);
}

uint32_t CHECKDUPSTRING(tables::TableServer *server, std::string_view order, std::string_view value,
                        bool anyRecord) {
  if (!server || !server->isOpen())
    return 0;
  const tables::OrderDecl *decl = server->decl().order(order);
  if (!decl)
    return 0;
  // The key's length, from its expression over the fields of the file.
  std::vector<dbf::FieldInfo> fields;
  for (size_t i = 0; i < server->engine()->fieldCount(); ++i)
    fields.push_back(server->engine()->field(i));
  std::string error;
  const auto expr = dbf::KeyExpr::compile(decl->key, fields, error);
  if (!expr)
    return 0;
  const std::string key = PadR(value, expr->length());
  const uint32_t self = server->eof() ? 0 : server->recNo();

  tables::TableServer probe(server->decl(), server->folders(), Mode::SharedReadOnly);
  uint32_t clash = 0;
  if (probe.selectOrder(order)) {
    // Every row with exactly this key, so that the record being edited
    // does not hide a later row that has the same key.
    probe.setScope(key, key);
    for (probe.goTop(); !probe.eof(); probe.skip(1)) {
      if (anyRecord || probe.recNo() != self) {
        clash = probe.recNo();
        break;
      }
    }
  }
  return clash;
}

} // namespace vdz
