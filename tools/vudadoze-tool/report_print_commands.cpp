/*
 * Report subcommands that each write one PDF straight through a report writer: the punch grid of a
 * month, the staff present, the contract list and the badge labels. Every command but the badge
 * one gives 2 for a wrong count of arguments. Bad input, or a table that cannot be opened, shows a
 * box and gives 1. Each command ends in written, which prints "PDF <path>" under DIRPROG only when
 * the writer succeeded.
 */
#include "tools/vudadoze-tool/report_print_commands.h"

#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "reports/PrContr.h"
#include "reports/PrIng.h"
#include "reports/PrPres.h"
#include "reports/PrTess.h"
#include "shell/services/Globals.h"
#include "tables/TableServer.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace vdz::tool {
namespace {

const char *const kMonths[12] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                 "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};

bool allDigits(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "MM/AAAA": month 1 to 12, a year from 1957 to 2056.
bool monthArg(const std::string &text, int &month, int &year) {
  const size_t slash = text.find('/');
  const std::string mm = slash == std::string::npos ? text : text.substr(0, slash);
  const std::string yyyy = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  // The checks run in order and stop at the first failure, so stoi only ever sees one or two
  // digits and cannot throw; "7" and "07" both give month 7. Without a slash the year text is
  // empty and is refused as a year.
  if (!allDigits(mm) || mm.size() > 2 || (month = std::stoi(mm)) < 1 || month > 12) {
    outside::Error(nullptr, "Mese non valido: " + text + " (MM/AAAA)");
    return false;
  }
  if (!allDigits(yyyy) || yyyy.size() != 4 || (year = std::stoi(yyyy)) < 1957 || year > 2056) {
    outside::Error(nullptr, "Anno non valido");
    return false;
  }
  return true;
}

int written(const reports::ReportOutcome &done, const std::string &file) {
  if (!done)
    return 1; // the writer's box has told why
  std::cout << "PDF " << file << '\n' << std::flush;
  return 0;
}

} // namespace

int reportIngressi(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 2)
    return 2;
  reports::OPZING o;
  if (!monthArg(args[0], o.month, o.year))
    return 1;
  // The period heads the report as the month's name followed by the year: month 3 gives "Marzo "
  // and then the year digits.
  o.period = std::string(kMonths[o.month - 1]) + " " + std::to_string(o.year);
  // A second argument selects one name; otherwise the writer gets the empty name.
  o.name = args.size() == 2 ? args[1] : std::string();
  o.limit = reports::HEADLIMIT::forOperator();
  return written(reports::punchGrid(tableFolders(), o), G().DIRPROG + "PrIng.pdf");
}

int reportPresenti(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  return written(reports::staffPresent(tableFolders(), reports::HEADLIMIT::forOperator()),
                 G().DIRPROG + "PrRovu.pdf");
}

int reportContratti(const std::vector<std::string> &args) {
  if (args.size() > 1)
    return 2;
  tables::CONTR contracts(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  if (!contracts.isOpen()) {
    outside::Error(nullptr, "Impossibile aprire CONTR: " + contracts.openError());
    return 1;
  }
  if (!contracts.selectOrder("CODCON")) {
    outside::Error(nullptr, "Ordine CODCON mancante nell'archivio dei contratti");
    return 1;
  }
  // The cursor is put at the top first, so with no code it rests on the first contract in CODCON
  // order. With a code, "7" is trimmed and padded to " 7" before the seek.
  contracts.goTop();
  // A code is sought whole, as stored: " 1" is not the start of " 10".
  if (args.size() == 1 && !contracts.seek(PadL(AllTrim(args[0]), 2))) {
    outside::Error(nullptr, "Contratto " + args[0] + " inesistente");
    return 1;
  }
  const std::string file = G().DIRPROG + "PrContr.pdf";
  reports::PRCONTR report(G().DIRPROG);
  return written(report.STPDF(file, contracts), file);
}

int reportTessere(const std::vector<std::string> &args) {
  int label = 1;
  bool photos = true;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    // --etichetta takes the next word as its value only when one follows. As the last word, it
    // falls through and is kept as a name.
    if (args[i] == "--etichetta" && i + 1 < args.size()) {
      const std::string n = args[++i];
      if (!allDigits(n) || n.size() > 2 || (label = std::stoi(n)) < 1 || label > 12) {
        outside::Error(nullptr, "Etichetta non valida: " + n + " (da 1 a 12)");
        return 1;
      }
    } else if (args[i] == "--senza-foto") {
      photos = false;
    } else {
      // Names are trimmed so they compare with NOME once its trailing blanks are removed.
      names.push_back(AllTrim(args[i]));
    }
  }
  if (names.empty()) {
    outside::Warning(nullptr, "Selezionare almeno un addetto !");
    return 1;
  }
  tables::MACCOP employees(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  // A missing NOME order is reported with the same open message.
  if (!employees.isOpen() || !employees.selectOrder("NOME")) {
    outside::Error(nullptr, "Impossibile aprire MACCOP: " + employees.openError());
    return 1;
  }
  std::vector<reports::RIGATESS> rows;
  std::vector<std::string> found;
  // Every employee goes into rows, in NOME order, with chosen set only for the named ones, so the
  // writer receives the whole list.
  for (employees.goTop(); !employees.eof(); employees.skip(1)) {
    const std::string nome = RTrim(employees.get("NOME"));
    const bool chosen = std::find(names.begin(), names.end(), nome) != names.end();
    if (chosen)
      found.push_back(nome);
    rows.push_back({employees.get("NOME"), employees.get("COD"), employees.get("DITTA"), employees.get("MATR"),
                    RTrim(employees.get("FOTO")), chosen});
  }
  // Every name given must match a row; otherwise the first missing one is reported and no PDF is
  // written.
  for (const std::string &n : names)
    if (std::find(found.begin(), found.end(), n) == found.end()) {
      outside::Error(nullptr, "Addetto " + n + " inesistente");
      return 1;
    }
  const std::string file = G().DIRPROG + "PrTess.pdf";
  // The writer is given the foto folder under DIRMAIN as the place of the photos.
  reports::PRTESS report(G().DIRPROG, G().DIRMAIN + "foto/");
  return written(report.STPDF(file, rows, reports::firstLabel(label, photos)), file);
}

} // namespace vdz::tool
