// vudadoze-tool: drives the program's own routines from the command line, on
// the data folder named by the local "rovu.ini" of a program folder, for
// tests and checks.
//
//   vudadoze-tool --program-dir DIR [--operator NAME] [--yes|--no] COMMAND ...
//     put TABLE FIELD=VALUE ...   append one row (dates dd/mm/yyyy, logicals T/F)
//     import FILE                 import a punch text file
//     calcore FROM TO [NAME]      compute the hours of a period (dd/mm/yyyy),
//                                 of one employee or of all
//     dump TABLE [TAG]            the visible rows, in the order of TAG
//     terminals                   the clock terminals of term.ini, logins masked
//     read-terminal N FILE        reads socket terminal N, appending to FILE
//     presform [--answers YN..] P|M DD/MM/YYYY [CHOICE...]  the attendance record form
//     scan [M|A|P]                reads every terminal and imports what they gave
//     punches DATE [NAME]         the punches of a day, as the punch viewer shows them
//     week DATE [--pdf FILE]      the weekly check of the week holding DATE
//     week-set DATE NAME TEXT     corrected hours of one day (department heads)
//     month NAME MM/YYYY          the monthly grid of an employee
//     month-set NAME DD/MM/YYYY TEXT   hours left in a day's cell of the grid
//     month-delete NAME DD/MM/YYYY     the grid's Elimina on a day
//     month-fill NAME|--all MM/YYYY    the contract's paid hours on empty days
//     report ingressi MM/YYYY [NAME]   the monthly punch grid (PrIng.pdf)
//     report presenti                  today's staff present (PrRovu.pdf)
//     report contratti [CODCO]         the contract print (PrContr.pdf)
//     report tessere [--etichetta N] [--senza-foto] NAME...  badges (PrTess.pdf)
//     contract-save [--modify CODE | --code CODE] --desc TEXT --type N --weekly HH:MM [...]
//                                 the contract form's save (see contracts_commands.h)
//     report KIND ...             an attendance report (report mensile|commesse MM/YYYY [--rows],
//                                 report totali commessa|linea|ditta|sede DD/MM/YYYY|"" DD/MM/YYYY [--rows])
//     export MM/YYYY FOLDER       the monthly summary's copy and the payroll export file
//     reindex [TABLE...]          the index rebuild
//     check-index [TABLE...]      every bag checked whole, one line a table
//     maintenance [--indici] [--file] [--ora] [--record]   the maintenance run
//     fixup                       the one-off fix-ups of the start-up
//     migrate                     the data-version migration (administrator)
//     backup FOLDER               the data backup
//     update-check                the update check at start; "AVVIATO" when the
//                                 updater was started
//     upload-logs                 sends logs and settings; "INVIATO"/"NON INVIATO"
//
// Every message the routines show is printed on standard output; questions
// are answered as --yes or --no say (no by default). The exit status is 0 on
// success, 1 when the command was refused or failed or an error was shown,
// 2 on wrong use. An import whose report lists unknown badges or lines not
// imported succeeded: it stored what it could. A computation that completes
// shows nothing, so any message it shows (the token held elsewhere, a punch
// held by another operator, punches it could not pair) ends with status 1.
// An export that had to leave a day's payroll codes out of the file ends
// with status 1 too, the file written and the warning printed.
// A read that meets a damaged index ends any command with the index named
// and status 1 (the order and page it met go to standard error).
#include "acquisition/HourComputation.h"
#include "acquisition/PunchImport.h"
#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/session/Session.h"
#include "shell/startup/Startup.h"
#include "tables/TableServer.h"
#include "tools/vudadoze-tool/attendance_commands.h"
#include "tools/vudadoze-tool/contracts_commands.h"
#include "tools/vudadoze-tool/scan_commands.h"
#include "tools/vudadoze-tool/weekly_commands.h"
#include "tools/vudadoze-tool/monthly_commands.h"
#include "tools/vudadoze-tool/report_commands.h"
#include "tools/vudadoze-tool/maintenance_commands.h"
#include "tools/vudadoze-tool/update_commands.h"
#include "tools/vudadoze-tool/terminals_commands.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vdz;
using tables::TableServer;

constexpr const char *kUsage =
    "uso: vudadoze-tool --program-dir CARTELLA [--operator NOME] [--yes|--no] COMANDO ...\n"
    "  put TABELLA CAMPO=VALORE ...\n"
    "  import FILE\n"
    "  calcore DAL AL [NOME]\n"
    "  dump TABELLA [ORDINE]\n"
    "  terminals\n"
    "  read-terminal N FILE\n"
    "  presform [--answers YN...] P|M GG/MM/AAAA [record=N] [nome=NOME] [ore=HH] [min=MM] [comm=NPROT]\n"
    "           [sede=TESTO] [giust=CODICE] [nogiust] [dal=gg/mm/aa] [al=gg/mm/aa]\n"
    "  scan [M|A|P]\n"
    "  punches GG/MM/AAAA [NOME]\n"
    "  week GG/MM/AAAA [--pdf FILE]\n"
    "  week-set GG/MM/AAAA NOME ORE\n"
    "  month NOME MM/AAAA\n"
    "  month-set NOME GG/MM/AAAA TESTO\n"
    "  month-delete NOME GG/MM/AAAA\n"
    "  month-fill NOME|--all MM/AAAA\n"
    "  report ingressi MM/AAAA [NOME]\n"
    "  report presenti\n"
    "  report contratti [CODCO]\n"
    "  report tessere [--etichetta N] [--senza-foto] NOME...\n"
    "  contract-save [--modify CODICE | --code CODICE] --desc TESTO --type N --weekly HH:MM [--inant]\n"
    "                [--roundin M] [--roundor M] [--tgore M] [--tstra M] [--tutstra]\n"
    "                [G=ENTRATA1,USCITA1,ENTRATA2,USCITA2,PAUSA,ORE]...\n"
    "  report mensile MM/AAAA [--rows]\n"
    "  report commesse MM/AAAA [--rows]\n"
    "  report totali commessa|linea|ditta|sede GG/MM/AAAA|\"\" GG/MM/AAAA [--rows]\n"
    "  export MM/AAAA CARTELLA\n"
    "  reindex [TABELLA...]\n"
    "  check-index [TABELLA...]\n"
    "  maintenance [--indici] [--file] [--ora] [--record]\n"
    "  fixup\n"
    "  migrate\n"
    "  backup CARTELLA\n"
    "  update-check\n"
    "  upload-logs\n";

// Message boxes become lines on standard output; "\r" breaks a line.
class PrintedMessages : public outside::MessageSink {
public:
  explicit PrintedMessages(bool yes) : yes_(yes) {}

  void Warning(outside::Owner, std::string_view text) override { print(text); }
  void Error(outside::Owner, std::string_view text) override {
    print(text);
    errors_ = true;
  }
  bool Conferma(outside::Owner, std::string_view text) override {
    print(text);
    return yes_;
  }
  bool errors() const { return errors_; }

private:
  void print(std::string_view text) {
    ++shown_;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
          ++i;
      } else {
        out += text[i];
      }
    }
    std::cout << out << '\n' << std::flush;
  }

  bool yes_;
  bool errors_ = false;
  size_t shown_ = 0;
};

int fail(const std::string &text) {
  outside::Error(nullptr, text);
  return 1;
}

const tables::TableDecl *tableOf(std::string_view name) {
  const tables::TableDecl *decl = tables::findTable(name);
  if (!decl)
    outside::Error(nullptr, "Tabella " + std::string(name) + " sconosciuta");
  return decl;
}

// Writes one "FIELD=VALUE" into the current row; an empty text on success.
std::string assign(TableServer &t, std::string_view arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return "Assegnazione non valida: " + std::string(arg) + " (atteso CAMPO=VALORE)";
  const std::string name(arg.substr(0, eq));
  const std::string value(arg.substr(eq + 1));
  const tables::FieldDecl *f = t.decl().field(name);
  if (!f)
    return "Campo " + name + " inesistente in " + t.decl().name;
  dbf::Status s;
  switch (f->type) {
  case 'N': {
    const std::string v = AllTrim(value);
    char *end = nullptr;
    const double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
    if (!v.empty() && (end == v.c_str() || *end != '\0'))
      return "Valore numerico non valido per " + name + ": " + value;
    s = t.put(name, d);
    break;
  }
  case 'D': {
    const Date d = Date::fromText(AllTrim(value));
    if (d.empty() && !AllTrim(value).empty())
      return "Data non valida per " + name + ": " + value + " (gg/mm/aaaa)";
    s = t.put(name, d);
    break;
  }
  case 'L': {
    const std::string v = Upper(AllTrim(value));
    if (v != "T" && v != "F" && !v.empty())
      return "Valore logico non valido per " + name + ": " + value + " (T/F)";
    s = t.put(name, v == "T");
    break;
  }
  default:
    s = t.put(name, value);
  }
  if (!s)
    return "Scrittura di " + name + " non riuscita: " + s.text();
  return {};
}

int put(const std::vector<std::string> &args) {
  if (args.empty())
    return 2;
  const tables::TableDecl *decl = tableOf(args[0]);
  if (!decl)
    return 1;
  TableServer t(*decl, tableFolders());
  if (!t.isOpen())
    return fail("Impossibile aprire " + decl->name + ": " + t.openError());
  if (auto s = t.append(); !s)
    return fail(tables::withRebuildAdvice("Impossibile aggiungere una riga a " + decl->name + ": " + s.text(), t));
  for (size_t i = 1; i < args.size(); ++i) {
    if (const std::string err = assign(t, args[i]); !err.empty()) {
      // No half-written row stays behind.
      (void)t.deleteRecord();
      (void)t.commit();
      return fail(err);
    }
  }
  if (auto s = t.commit(); !s)
    return fail(tables::withRebuildAdvice("Registrazione in " + decl->name + " non riuscita: " + s.text(), t));
  return 0;
}

// A read through an order of a bag that cannot be used.
std::string unreadable(const tables::TableDecl &decl, const TableServer &t) {
  return "Lettura di " + decl.name + " non riuscita: " + t.bagFailure() +
         ".\rEseguire la ricostruzione degli indici.";
}

int dump(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 2)
    return 2;
  const tables::TableDecl *decl = tableOf(args[0]);
  if (!decl)
    return 1;
  TableServer t(*decl, tableFolders(), TableServer::Mode::SharedReadOnly);
  if (!t.isOpen())
    return fail("Impossibile aprire " + decl->name + ": " + t.openError());
  const bool ordered = args.size() == 2 ? t.selectOrder(args[1]) : t.selectOrder(size_t(0));
  if (!ordered && !t.bagFailure().empty())
    return fail(unreadable(*decl, t));
  if (!ordered)
    return fail("Ordine " + args[1] + " inesistente in " + decl->name);
  const dbf::Table &e = *t.engine();
  for (t.goTop(); !t.eof(); t.skip(1)) {
    std::string line;
    for (size_t i = 0; i < e.fieldCount(); ++i) {
      const dbf::FieldInfo &f = e.field(i);
      const int n = static_cast<int>(i);
      std::string value;
      switch (f.type) {
      case 'N':
        value = e.getNumberText(n);
        break;
      case 'D':
        value = e.getDate(n).dtos();
        break;
      case 'L':
        value = e.getLogic(n) ? "T" : "F";
        break;
      default:
        value = e.getString(n);
      }
      line += (i ? "\t" : "") + f.name + "=" + value;
    }
    std::cout << line << '\n';
  }
  std::cout << std::flush;
  // A walk cut short by a damaged order has listed too few rows.
  if (ordered && args.size() == 2 && !t.bagFailure().empty())
    return fail(unreadable(*decl, t));
  return 0;
}

int import(const std::vector<std::string> &args) {
  // An empty name would import nothing and say nothing.
  if (args.size() != 1 || args[0].empty())
    return 2;
  const PunchImportResult r = importPunchFile(args[0]);
  // Shown the way the menu command shows it.
  if (!r.text.empty())
    outside::Warning(nullptr, r.text);
  return r.failed || r.notStored > 0 || !r.pendingKept ? 1 : 0;
}

int calcore(const std::vector<std::string> &args) {
  if (args.size() < 2 || args.size() > 3)
    return 2;
  const Date first = Date::fromText(args[0]);
  const Date last = Date::fromText(args[1]);
  if (first.empty())
    return fail("Data iniziale non valida: " + args[0] + " (gg/mm/aaaa)");
  if (last.empty() && !AllTrim(args[1]).empty())
    return fail("Data finale non valida: " + args[1] + " (gg/mm/aaaa)");
  // An incomplete run (token refused, rows held, a failed write) has told
  // why on standard output; the exit status says it too.
  return CALCORE(first, last, args.size() == 3 ? args[2] : std::string()) ? 0 : 1;
}

// The globals and the lock library, as the program's start-up sets them.
bool setUp(const std::string &programDir, const std::string &oper) {
  // The program's folder is always a full path: the settings read and
  // written through it must not depend on where the tool was started from.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(programDir, ec);
  if (ec) {
    outside::Error(nullptr, "Cartella del programma non valida: " + programDir);
    return false;
  }
  setProgramFolder(G(), fsutil::asFolder(full.lexically_normal().string()));
  GESTGLOBINI(true);
  if (G().DIRMAIN.empty()) {
    outside::Error(nullptr, "Cartella dati non indicata in " + G().INILOC);
    return false;
  }
  G().NOMEOPER = oper;
  G().LIVOPER = oper == "amministratore" ? "Z" : FGRANT(oper).letter;
  outside::InitStd(STDSETTINGS());
  return true;
}

} // namespace

int main(int argc, char *argv[]) {
  // Past a file-size limit a write fails with EFBIG and is reported and
  // cleaned up like a full disk, instead of the signal killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string programDir;
  std::string oper = "amministratore";
  bool yes = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (rest.empty() && a == "--program-dir" && i + 1 < argc)
      programDir = argv[++i];
    else if (rest.empty() && a == "--operator" && i + 1 < argc)
      oper = argv[++i];
    else if (rest.empty() && a == "--yes")
      yes = true;
    else if (rest.empty() && a == "--no")
      yes = false;
    else
      rest.push_back(a);
  }
  if (programDir.empty() || rest.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  PrintedMessages messages(yes);
  outside::setMessages(&messages);
  int rc = 2;
  if (!setUp(programDir, oper)) {
    rc = 1;
  } else {
    const std::string command = rest.front();
    const std::vector<std::string> args(rest.begin() + 1, rest.end());
    // Damage met by a read ends the command with the index named, never
    // with the short result it would otherwise print.
    try {
      if (command == "put")
        rc = put(args);
      else if (command == "import")
        rc = import(args);
      else if (command == "calcore")
        rc = calcore(args);
      else if (command == "dump")
        rc = dump(args);
      else if (command == "terminals")
        rc = tool::terminals(args);
      else if (command == "read-terminal")
        rc = tool::readTerminal(args);
      else if (command == "presform")
        rc = tool::presform(args);
      else if (command == "scan")
        rc = tool::scan(args);
      else if (command == "punches")
        rc = tool::punches(args);
      else if (command == "week")
        rc = tool::week(args);
      else if (command == "week-set")
        rc = tool::weekSet(args);
      else if (command == "month")
        rc = tool::month(args);
      else if (command == "month-set")
        rc = tool::monthSet(args);
      else if (command == "month-delete")
        rc = tool::monthDelete(args);
      else if (command == "contract-save")
        rc = tool::contractSave(args);
      else if (command == "month-fill")
        rc = tool::monthFill(args);
      else if (command == "report")
        rc = tool::report(args);
      else if (command == "export")
        rc = tool::exportMonth(args);
      else if (command == "reindex")
        rc = tool::reindex(args);
      else if (command == "check-index")
        rc = tool::checkIndex(args);
      else if (command == "maintenance")
        rc = tool::maintenance(args);
      else if (command == "fixup")
        rc = tool::fixup(args);
      else if (command == "migrate")
        rc = tool::migrate(args);
      else if (command == "backup")
        rc = tool::backup(args);
      else if (command == "update-check")
        rc = tool::updateCheck(args);
      else if (command == "upload-logs")
        rc = tool::uploadLogs(args);
    } catch (const dbf::IndexDamaged &damage) {
      tables::tellIndexDamaged(damage);
      std::cerr << damage.what() << '\n'; // which order and page, for whoever repairs it
      rc = 1;
    }
  }
  outside::setMessages(nullptr);
  if (rc == 2)
    std::cerr << kUsage;
  if (rc == 0 && messages.errors())
    rc = 1;
  return rc;
}
