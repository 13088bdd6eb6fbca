#include "tools/mkdata/DataFolder.h"

#include "platform/clock.h"
#include "platform/dbf/table.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "tables/TableDecls.h"
#include "tables/TableServer.h"
#include "tables/Values.h"
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vdz::mkdata {
using namespace vdz::tables;

namespace {

bool makeFolder(const std::string &path) {
  if (::mkdir(path.c_str(), 0775) == 0)
    return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string lower(const std::string &s) { return Lower(s); }

// ---- demonstration data -------------------------------------------------

struct Demo {
  std::string error;

  template <typename T> void put(TableServer &t, const char *field, const T &value) {
    if (!error.empty())
      return;
    const dbf::Status s = t.put(field, value);
    if (!s)
      error = std::string("Dati dimostrativi: ") + t.decl().name + "." + field + ": " + s.text();
  }
  void append(TableServer &t) {
    if (!error.empty())
      return;
    const dbf::Status s = t.append();
    if (!s)
      error = "Dati dimostrativi: " + t.decl().name + ": " + s.text();
  }
};

struct DemoEmployee {
  const char *cod, *cogno, *enome, *ditta, *reparto, *codco, *matr;
};

const DemoEmployee kEmployees[] = {
    {"1001", "ROSSI", "MARIO", "EDILIZIA ALPINA SRL", "PRODUZIONE", " 1", "101"},
    {"1002", "BIANCHI", "LUCIA", "EDILIZIA ALPINA SRL", "AMMINISTRAZIONE", " 2", "102"},
    {"1003", "ESPOSITO", "NICOLÒ", "EDILIZIA ALPINA SRL", "PRODUZIONE", " 1", "103"},
    {"1004", "FERRARI", "GIULIA", "SERVIZI DOLOMITI SNC", "MAGAZZINO", " 1", "104"},
    {"1005", "COLOMBO", "ANDREA", "SERVIZI DOLOMITI SNC", "MAGAZZINO", " 2", "105"},
};

// BIANCHI LUCIA of AMMINISTRAZIONE.
constexpr std::string_view kDemoHeadEmployee = "1002";

// Operators who can log in, and the administrator password of the program
// folder's installation settings (when there is a program folder).
std::string demoLogins(const DataFolderOptions &opt) {
  if (opt.passwordIterations != password::kDefaultIterations &&
      !profile::write(G().INIDATI, ini::kPswIter.section, ini::kPswIter.key,
                      std::to_string(opt.passwordIterations)))
    return "Impossibile scrivere " + G().INIDATI;
  for (const DemoLogin &op : kDemoOperators)
    if (std::string err = addOperator(op.name, op.level, op.password); !err.empty())
      return "Dati dimostrativi: " + err;
  if (opt.programFolder.empty())
    return {};
  return createInstallSettings(opt.programFolder, kDemoOwner, kDemoAdmin.password, opt.passwordIterations);
}

void fillDemo(Demo &d, const TableFolders &at) {
  {
    DITT t(at);
    for (const char *n : {"EDILIZIA ALPINA SRL", "SERVIZI DOLOMITI SNC"}) {
      d.append(t);
      d.put(t, "DITTA", n);
    }
  }
  {
    CANT t(at);
    for (const char *n : {"SEDE CENTRALE", "CANTIERE BOLZANO"}) {
      d.append(t);
      d.put(t, "CANT", n);
    }
  }
  {
    LINPRO t(at);
    d.append(t);
    d.put(t, "LINEA", "LINEA 1");
  }
  {
    REP t(at);
    for (const char *n : {"AMMINISTRAZIONE", "MAGAZZINO", "PRODUZIONE"}) {
      d.append(t);
      d.put(t, "REP", n);
    }
  }
  {
    // A fixed 40-hour week and a flexible 36-hour week, Monday to Friday.
    CONTR t(at);
    d.append(t);
    d.put(t, "CODCO", " 1");
    d.put(t, "DESCO", "Fisso 40 ore");
    d.put(t, "TOR", 2);
    d.put(t, "ORESET", 40);
    for (int day = 2; day <= 6; ++day) {
      const std::string n = std::to_string(day);
      d.put(t, ("MIN" + n).c_str(), "08:00");
      d.put(t, ("MOUT" + n).c_str(), "12:00");
      d.put(t, ("PIN" + n).c_str(), "13:00");
      d.put(t, ("POUT" + n).c_str(), "17:00");
      d.put(t, ("TOTG" + n).c_str(), "08:00");
    }
    d.put(t, "ROUNDIN", 15);
    d.append(t);
    d.put(t, "CODCO", " 2");
    d.put(t, "DESCO", "Flessibile 36 ore");
    d.put(t, "TOR", 1);
    d.put(t, "ORESET", 36);
    for (int day = 2; day <= 6; ++day)
      d.put(t, ("TOTG" + std::to_string(day)).c_str(), "07:12");
    RIT r(at);
    const int rit[][2] = {{5, 15}, {16, 30}};
    for (const auto &row : rit) {
      d.append(r);
      d.put(r, "CODCO", " 1");
      d.put(r, "RIT", row[0]);
      d.put(r, "PEN", row[1]);
    }
  }
  {
    MACCOP t(at);
    for (const auto &e : kEmployees) {
      d.append(t);
      d.put(t, "COD", e.cod);
      d.put(t, "COGNO", e.cogno);
      d.put(t, "ENOME", e.enome);
      d.put(t, "NOME", employeeName(e.cogno, e.enome));
      d.put(t, "DITTA", e.ditta);
      d.put(t, "REPARTO", e.reparto);
      d.put(t, "CODCO", e.codco);
      d.put(t, "MATR", padMatr(e.matr));
      d.put(t, "SEDE", "SEDE CENTRALE");
      // The demonstration's department head is this employee.
      if (std::string_view(e.cod) == kDemoHeadEmployee)
        d.put(t, "OPERATORE", "BIANCHI");
    }
  }
  {
    CAAS t(at);
    struct Code {
      const char *caas, *desas, *cexp, *tipog;
    };
    const Code codes[] = {{"   1", "Ferie", "FE", " 2"},
                          {"   2", "Malattia", "MA", " 2"},
                          {"   3", "Permesso", "PE", " 1"},
                          {"   4", "Festività", "FS", " 2"}};
    for (const auto &c : codes) {
      d.append(t);
      d.put(t, "CAAS", c.caas);
      d.put(t, "DESAS", c.desas);
      d.put(t, "CEXP", c.cexp);
      d.put(t, "TIPOG", c.tipog);
      d.put(t, "AUTO", false);
    }
    // Supplement: night work between 22:00 and 06:00, every day.
    d.append(t);
    d.put(t, "CAAS", "   5");
    d.put(t, "DESAS", "Notturno");
    d.put(t, "CEXP", "NO");
    d.put(t, "TIPOG", " 3");
    d.put(t, "GAPP", "1");
    d.put(t, "INTORE1", "22:00");
    d.put(t, "INTORE2", "06:00");
    d.put(t, "PERC", 25);
    d.put(t, "AUTO", false);
  }
  {
    APART t(at);
    d.append(t);
    d.put(t, "CODU", "0001");
    d.put(t, "DESU", "Visita Medica");
    d.put(t, "RETR", false);
  }
  {
    FESTE t(at);
    const char *holidays[][2] = {
        {"Capodanno", "01/01"},       {"Epifania", "06/01"},         {"Festa Della Liberazione", "25/04"},
        {"Festa Del Lavoro", "01/05"}, {"Festa Della Repubblica", "02/06"}, {"Ferragosto", "15/08"},
        {"Ognissanti", "01/11"},      {"Immacolata", "08/12"},       {"Natale", "25/12"},
        {"Santo Stefano", "26/12"}};
    for (const auto &h : holidays) {
      d.append(t);
      d.put(t, "FESTA", h[0]);
      d.put(t, "DATA", h[1]);
    }
  }
}

// Punches of the working days of the current month up to yesterday
// (of the last month in the first days of a month):
// entry and exit morning and afternoon, a few minutes off the hour.
std::string demoPunchFile(const Date &today) {
  std::string out;
  Date first = Date::fromYmd(today.year(), today.month(), 1);
  Date end = today;
  // Early in a month there may be no working day yet: take the last month.
  if (today - first < 3) {
    end = first;
    first = Date::fromYmd((first - 1).year(), (first - 1).month(), 1);
  }
  int n = 0;
  for (Date day = first; day < end; day = day + 1) {
    const int dow = day.dayOfWeek();
    if (dow == 1 || dow == 7)
      continue;
    for (const auto &e : kEmployees) {
      const int jitter = (++n * 7) % 9;
      const std::string times[] = {"07:5" + std::to_string(jitter) + ":00", "12:0" + std::to_string(jitter) + ":00",
                                   "12:5" + std::to_string(jitter) + ":00", "17:0" + std::to_string(jitter) + ":00"};
      const char *kinds[] = {"01", "02", "01", "02"};
      for (int i = 0; i < 4; ++i)
        out += std::string(kinds[i]) + "\t" + day.text() + "\t" + times[i] + "\tX" + e.cod + "\t0\tT001\r\n";
    }
  }
  return textcodec::fromUtf8(out);
}

// Why the folders cannot take the files this creator writes; empty when they
// can. Asked before anything is created: a creator that stopped halfway would
// leave tables that the next run refuses to overwrite.
std::string unwritableFolders(const std::string &dirmain, const std::string &programFolder) {
  for (const std::string &f : {dirmain, dirmain + "dati/", dirmain + "foto/"}) {
    if (!exists(f))
      continue;
    if (const std::string problem = fsutil::folderWriteProblem(f); !problem.empty())
      return "Impossibile scrivere nella cartella dei dati " + f + ": " + problem + ".";
  }
  if (!exists(dirmain)) {
    // Made inside its parent, which must take it.
    const size_t slash = dirmain.find_last_of('/', dirmain.size() - 2);
    const std::string parent = slash == std::string::npos ? std::string() : dirmain.substr(0, slash + 1);
    if (const std::string problem = fsutil::folderWriteProblem(parent); !problem.empty())
      return "Impossibile scrivere nella cartella " + (parent.empty() ? std::string(".") : parent) + ": " +
             problem + ".";
  }
  if (!programFolder.empty()) {
    const std::string prog = fsutil::asFolder(programFolder);
    if (const std::string problem = fsutil::folderWriteProblem(prog); !problem.empty())
      return "Impossibile scrivere nella cartella del programma " + prog + ": " + problem + ".";
  }
  return {};
}

} // namespace

std::string createInstallSettings(const std::string &programFolder, const std::string &owner,
                                  const std::string &adminPassword, int iterations) {
  if (std::string err = writeInstallSettings(programFolder, owner, adminPassword, iterations); !err.empty())
    return err;
  // The update server's address and account, as the maker hands them out:
  // settings of the installation, never part of the programs.
  const std::string path = installSettingsPath(programFolder);
  for (const auto &[key, v] : {std::pair{"FTPUPDSRV", "aggiornamenti.vudadoze.it"}, std::pair{"FTPUPDUSR", "pelmo42"},
                               std::pair{"FTPUPDPSW", "362k9053t"}})
    if (!profile::write(path, ini::kInstallazione, key, v))
      return "Impossibile scrivere " + path;
  return {};
}

std::string createTableFiles(const std::string &folder, const TableDecl &decl) {
  const std::string path = folder + lower(decl.fileName);
  std::vector<dbf::FieldDef> fields;
  for (const auto &f : decl.fields)
    fields.push_back({f.name, f.type, f.width, f.decimals});
  if (auto s = dbf::createTable(path, fields); !s)
    return "Impossibile creare " + path + ": " + s.text();
  if (!decl.hasIndex())
    return {};
  auto opened = dbf::Table::open(path, dbf::OpenMode::Exclusive);
  if (!opened.ok())
    return "Impossibile aprire " + path + ": " + opened.error;
  const std::string bag = folder + lower(decl.bagName()) + ".cdx";
  if (auto s = opened.table->createBag(bag); !s)
    return "Impossibile creare " + bag + ": " + s.text();
  for (const auto &o : decl.orders)
    if (auto s = opened.table->createOrder({o.tag, o.ascending, o.key, ""}); !s)
      return "Impossibile creare l'ordine " + o.tag + " di " + bag + ": " + s.text();
  return {};
}

std::string createDataFolder(const DataFolderOptions &opt,
                             const std::function<void(const std::string &)> &progress) {
  auto step = [&](const std::string &s) {
    if (progress)
      progress(s);
  };
  const std::string dirmain = fsutil::asFolder(opt.dataFolder);
  const std::string dirarc = dirmain + "dati/";
  if (dirmain.empty())
    return "Cartella dati mancante";
  if (exists(dirarc + "maccop.qmx") || exists(dirmain + "guses.qmx"))
    return "La cartella " + dirmain + " contiene già un archivio";
  if (const std::string err = unwritableFolders(dirmain, opt.programFolder); !err.empty())
    return err;
  for (const std::string &f : {dirmain, dirarc, dirmain + "foto/"})
    if (!makeFolder(f))
      return "Impossibile creare la cartella " + f + ": " + systemReason(errno);

  for (const auto &t : allTables()) {
    step("Creazione " + Lower(t.fileName));
    const std::string err = createTableFiles(t.folder == Folder::Main ? dirmain : dirarc, t);
    if (!err.empty())
      return err;
  }

  const std::string shared = dirmain + "rovu.ini";
  if (!profile::write(shared, "Srv", "TotLo", "") || !profile::write(shared, "Directories", "Calc", "") ||
      !profile::write(shared, "Directories", "Lic", "0"))
    return "Impossibile scrivere " + shared;
  if (!fsutil::replaceFile(dirmain + "term.ini", "[Term]\r\nN=0\r\n"))
    return "Impossibile scrivere " + dirmain + "term.ini";

  if (!opt.programFolder.empty()) {
    const std::string local = fsutil::asFolder(opt.programFolder) + "rovu.ini";
    if (!profile::write(local, "Directories", "Dati", dirmain) ||
        !profile::write(local, "Directories", "ExpDat", dirmain) ||
        !profile::write(local, "Preferenze", "Scan", "N"))
      return "Impossibile scrivere " + local;
  }

  if (opt.demo) {
    step("Dati dimostrativi");
    Globals saved = G();
    setDataFolder(G(), dirmain);
    Demo d;
    fillDemo(d, tableFolders());
    const std::string loginError = d.error.empty() ? demoLogins(opt) : std::string();
    G() = saved;
    if (!d.error.empty())
      return d.error;
    if (!loginError.empty())
      return loginError;
    const Date today = clock::today();
    char name[32];
    std::snprintf(name, sizeof name, "timbrature-%04d%02d.txt", today.year(), today.month());
    if (!fsutil::replaceFile(dirmain + name, demoPunchFile(today)))
      return std::string("Impossibile scrivere ") + dirmain + name;
  }
  return {};
}

} // namespace vdz::mkdata
