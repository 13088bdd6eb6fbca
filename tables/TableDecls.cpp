#include "tables/TableDecls.h"

#include "platform/xbase.h"

namespace vdz::tables {
namespace {

FieldDecl C(const char *n, int w) { return {n, 'C', w, 0}; }
FieldDecl N(const char *n, int w, int d = 0) { return {n, 'N', w, d}; }
FieldDecl D(const char *n) { return {n, 'D', 8, 0}; }
FieldDecl L(const char *n) { return {n, 'L', 1, 0}; }
OrderDecl up(const char *tag, const char *key) { return {tag, key, true}; }

TableDecl table(const char *name, const char *file, std::vector<FieldDecl> fields,
                std::vector<OrderDecl> orders, Folder folder = Folder::Archive,
                const char *label = nullptr, const char *helpPrefix = nullptr) {
  TableDecl t;
  t.name = name;
  t.fileName = file;
  t.label = label ? label : name;
  t.fieldHelpPrefix = helpPrefix ? helpPrefix : name;
  t.folder = folder;
  t.fields = std::move(fields);
  t.orders = std::move(orders);
  return t;
}

std::vector<FieldDecl> contrFields() {
  std::vector<FieldDecl> f = {C("CODCO", 2), C("DESCO", 25),
                              // Installed files hold N(2); files this system
                              // creates hold fractions of an hour too.
                              N("ORESET", 6, 2)};
  for (int d = 1; d <= 7; ++d) {
    const std::string s = std::to_string(d);
    f.push_back({"FEST" + s, 'L', 1, 0});
    f.push_back({"MIN" + s, 'C', 5, 0});
    f.push_back({"MOUT" + s, 'C', 5, 0});
    f.push_back({"PIN" + s, 'C', 5, 0});
    f.push_back({"POUT" + s, 'C', 5, 0});
    f.push_back({"PAUS" + s, 'N', 3, 0});
    f.push_back({"TOTG" + s, 'C', 5, 0});
  }
  for (auto &x : {N("TGORE", 2), L("INANT"), N("ROUNDIN", 2), N("ROUNDOR", 2), N("TSTRA", 2),
                  L("TUTSTRA"), N("TOR", 1)})
    f.push_back(x);
  return f;
}

std::vector<TableDecl> build() {
  std::vector<TableDecl> t;
  t.push_back(table("COMMESSE", "COMMESSE.QMX",
                    {C("NPROT", 10), D("INIZIO"), C("DESCRIZ", 60), C("CAT", 15), C("CANTIERE", 30),
                     C("LINEA", 30), D("SCADENZA"), C("STATO", 1), C("NOTE", 150)},
                    {up("PROT", "NPROT"), up("SUBPROT", "substr(NPROT,3)"),
                     up("SDESC", "STATO+DESCRIZ"), up("SPROT", "STATO+NPROT")}));
  t.push_back(table("DITT", "DITT.qmx", {C("DITTA", 35)}, {up("DITTA", "DITTA")}));
  t.push_back(table("CANT", "CANT.QMX", {C("CANT", 25)}, {up("CANT", "CANT")}));
  t.push_back(table("LINPRO", "LINPRO.QMX", {C("LINEA", 25)}, {up("LINEA", "LINEA")}));
  t.push_back(table("REP", "rep.qmx", {C("REP", 25), C("CAPO", 35)}, {up("REP", "REP")},
                    Folder::Archive, "rep", "rep"));
  t.push_back(table("CONTR", "CONTR.QMX", contrFields(),
                    {up("CODCON", "CODCO"), up("DESCON", "DESCO"), up("TDES", "Str(TOR)+DESCO")}));
  t.push_back(table("RIT", "RIT.QMX", {C("CODCO", 2), N("RIT", 3), N("PEN", 3)},
                    {up("CODCON", "CODCO+Str(RIT)")}));
  t.push_back(table(
      "MACCOP", "MACCOP.QMX",
      {C("COD", 10), C("NOME", 35), C("COGNO", 20), C("ENOME", 20), C("DITTA", 35), C("QUALIF", 20),
       N("COSTO", 7, 2), N("OREST", 6, 2), C("ORETOT", 12), C("NOTE", 100), C("INDIRIZZO", 40),
       C("PROV", 2), C("CITTA", 30), C("TEL", 12), C("NTESS", 4), C("FOTO", 64), C("CODCO", 2),
       C("MATR", 9), C("SEDE", 35), C("OPERATORE", 15), C("REPARTO", 25)},
      {up("NOME", "NOME"), up("DNOME", "DITTA+NOME"), up("NTESS", "NTESS"), up("COD", "COD"),
       up("CODCO", "CODCO"), up("OPER", "OPERATORE"), up("REP", "REPARTO + NOME")}));
  t.push_back(table("OPER", "OPER.QMX", {C("OPERATORE", 15), C("COD", 2), C("PSW", 15), C("RT", 10)},
                    {}));
  t.push_back(table(
      "ROVU", "ROVU.QMX",
      {C("COD", 10), C("NOME", 35), C("COMM", 12), C("DESCOM", 60), C("CANT", 30), C("LINEA", 30),
       C("DITTA", 35), C("CAT", 15), D("DATA"), C("ORE", 5), C("OREC", 5), C("GASS", 4), C("TGAS", 2),
       C("DESAS", 35), D("ASSDAL"), D("ASSAL"), C("CAPO", 35), C("ORER", 5), C("REPARTO", 25)},
      {up("COD", "COD"), up("NOME", "NOME + DTOS(DATA)"), up("DNOME", "DTOS(DATA) + NOME + COMM"),
       up("DDESCO", "DTOS(DATA) + DESCOM"), up("COMDIT", "COMM + DITTA + NOME"),
       up("DDITT", "DTOS(DATA) + DITTA"), up("DCANT", "DTOS(DATA) + CANT"),
       up("DLINEA", "DTOS(DATA) + LINEA"), up("DREP", "DTOS(DATA) + REPARTO + NOME"),
       up("REPND", "REPARTO + NOME + DTOS(DATA)")}));
  t.push_back(table("MOPERS", "MOPERS.QMX",
                    {C("COD", 10), C("NOME", 35), C("COMM", 10), C("TMOV", 4), D("DATA"), C("ORA", 8),
                     C("CAT", 2), C("TER", 4), C("OK", 1), C("REPARTO", 25)},
                    {up("DATA", "DTOS(DATA) + ORA"), up("CODATA", "COD + DTOS(DATA) + ORA"),
                     up("OKCODD", "OK + COD + DTOS(DATA) + ORA"), up("OKDATA", "OK + DTOS(DATA) + ORA"),
                     up("DNOME", "DTOS(DATA) + NOME + ORA"),
                     up("DREP", "DTOS(DATA) + REPARTO + NOME + ORA")}));
  t.push_back(table("REPIN", "REPIN.QMX",
                    {D("DATA"), C("ORA", 8), C("TP", 1), C("AUTO", 1), C("DESPROV", 25), N("NUMR", 10),
                     C("NOTE", 50)},
                    {}));
  t.push_back(table("CAAS", "CAAS.QMX",
                    {C("CAAS", 4), C("DESAS", 35), C("CEXP", 10), L("AUTO"), C("TIPOG", 2), C("GAPP", 1),
                     C("ORAPP", 5), C("INTORE1", 5), C("INTORE2", 5), N("PERC", 2)},
                    {up("CODAS", "CAAS"), up("DESAS", "DESAS"), up("GAPP", "GAPP"),
                     {"TIPCO", "TIPOG + GAPP + ORAPP + INTORE1", false}}));
  t.push_back(table("APART", "APART.QMX", {C("CODU", 4), C("DESU", 35), L("RETR")},
                    {up("COD", "CODU"), up("DES", "DESU")}));
  t.push_back(table("FESTE", "FESTE.QMX", {C("FESTA", 30), C("DATA", 5)},
                    {up("DATA", "DATA"), up("VDATA", "SubStr(DATA,4,2) + \"/\" + SubStr(DATA,1,2)"),
                     up("FESTA", "FESTA")}));
  t.push_back(table("GUSES", "guses.qmx",
                    {C("OP", 15), C("NETN", 15), C("IP", 15), D("DATA"), C("ORA", 8)}, {}, Folder::Main,
                    "guses"));
  t.push_back(table("LOCK", "lock.qmx",
                    {C("F", 8), C("N", 10), C("U", 15), C("L", 1), C("I", 10), D("DATA"), C("ORA", 5)},
                    {up("FNEL", "F+N+U+L")}, Folder::Archive, "lock", "lock"));
  return t;
}

} // namespace

std::string TableDecl::bagName() const { return Upper(name); }

const FieldDecl *TableDecl::field(std::string_view n) const {
  const std::string u = Upper(n);
  for (const auto &f : fields)
    if (f.name == u)
      return &f;
  return nullptr;
}

const OrderDecl *TableDecl::order(std::string_view tag) const {
  const std::string u = Upper(tag);
  for (const auto &o : orders)
    if (Upper(o.tag) == u)
      return &o;
  return nullptr;
}

int TableDecl::recordLength() const {
  int n = 1;
  for (const auto &f : fields)
    n += f.width;
  return n;
}

const std::vector<TableDecl> &allTables() {
  static const std::vector<TableDecl> tables = build();
  return tables;
}

const TableDecl *findTable(std::string_view name) {
  const std::string u = Upper(name);
  for (const auto &t : allTables())
    if (t.name == u)
      return &t;
  return nullptr;
}

FieldSpec fieldSpec(const TableDecl &table, const FieldDecl &field) {
  FieldSpec s;
  s.className = table.name + "_" + field.name;
  s.caption = Upper(Left(field.name, 1)) + Lower(SubStr(field.name, 2));
  s.helpContext = table.fieldHelpPrefix + "_" + field.name;
  s.type = field.type;
  s.width = field.width;
  s.decimals = field.decimals;
  return s;
}

} // namespace vdz::tables
