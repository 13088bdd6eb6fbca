// The report run in-process: the hour conversions, the attendance table
// given back to its window, the refusals before a report, the hand-off of
// the PDF and a writer or export failure that leaves nothing behind.
#include "monthly_fixture.h"

#include "platform/dbf/table.h"
#include "platform/textcodec.h"
#include "reports/Esporta.h"
#include "reports/MonthlyData.h"
#include "reports/PrMens.h"
#include "reports/ReportRun.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/FileIni.h"
#include "support/crash.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>

using namespace monthlytest;
using namespace vdz;
using namespace vdz::reports;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

TEST(MonthlyHours, DecimalAndHundredths) {
  struct Case {
    const char *text;
    double decimal;
    uint16_t hundredths;
    const char *comma;
  };
  const Case cases[] = {
      {"8:30", 8.5, 850, "8,50"},       {" 8:00", 8.0, 800, "8,00"},     {"7:30", 7.5, 750, "7,50"},
      {"8:20", 8 + 20 / 60.0, 833, "8,33"}, {"0:40", 40 / 60.0, 67, "0,67"}, {"176:20", 176 + 20 / 60.0, 17633, "176,33"},
      {"", 0, 0, "0,00"},               {"     ", 0, 0, "0,00"},         {"-0:30", -0.5, 0, "-0,50"},
      {"0:01", 1 / 60.0, 2, "0,02"},
  };
  for (const Case &c : cases) {
    EXPECT_DOUBLE_EQ(ORECENT2(c.text), c.decimal) << c.text;
    EXPECT_EQ(ORECENT(c.text), c.hundredths) << c.text;
    EXPECT_EQ(decimalHours(c.text), c.comma) << c.text;
  }
}

TEST(MonthlyYears, OnlyWholeYearsOfTheCalendarWindow) {
  EXPECT_EQ(reportYear("2011"), 2011);
  EXPECT_EQ(reportYear(" 1957 "), 1957);
  EXPECT_EQ(reportYear("2056"), 2056);
  for (const char *bad : {"", "0", "1956", "2057", "20x1", "-2011", "2011.5"})
    EXPECT_EQ(reportYear(bad), 0) << bad;
  EXPECT_EQ(monthNumber("Marzo"), 3);
  EXPECT_EQ(monthNumber("marzo"), 0);
  EXPECT_EQ(exportBase("AB", 3, 2011), "AB032011");
}

// A row of the monthly summary built by hand.
RIGAMESE row(const std::string &company, const std::string &name, int days) {
  RIGAMESE r;
  r.ditta = PadR(company, 35);
  r.nome = PadR(name, 35);
  r.codco = " 1";
  r.ore.assign(size_t(days), std::nullopt);
  r.orec.assign(size_t(days), std::nullopt);
  return r;
}

// Runs `body` with this process's file size limit at `limit` bytes, as a
// full disk stops a write part way; writes past it fail with EFBIG.
void underFileSizeLimit(rlim_t limit, const std::function<void()> &body) {
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = std::min(limit, old.rlim_max);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  body();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
}

class FakeLauncher : public PdfLauncher {
public:
  bool open(const std::string &path) override {
    opened.push_back(path);
    return true;
  }
  std::vector<std::string> opened;
};

class FakePrinter : public PrintBackend {
public:
  PrintResult print(const std::string &path, int copies) override {
    printed.push_back(path + " x" + std::to_string(copies));
    return {true, {}};
  }
  std::vector<std::string> printed;
};

// Counts what the attendance table tells its browse.
class Watcher : public dbf::TableObserver {
public:
  void tableNotify(dbf::Table &, dbf::TableEvent e) override { events.push_back(e); }
  std::vector<dbf::TableEvent> events;
};

class MonthlyRun : public MonthlyTest {
protected:
  void SetUp() override {
    MonthlyTest::SetUp();
    installFonts();
    G().NOMEINST = "Studio Demo";
    setPdfLauncher(&launcher_);
    setPrintBackend(&printer_);
  }
  void TearDown() override {
    setPdfLauncher(nullptr);
    setPrintBackend(nullptr);
  }
  static REPORTREQUEST march(ReportOutput output = ReportOutput::Preview) {
    REPORTREQUEST r;
    r.kind = ReportKind::MonthlyEmployees;
    r.month = "Marzo";
    r.year = "2011";
    r.output = output;
    return r;
  }
  bool nothingHandedOff() const { return launcher_.opened.empty() && printer_.printed.empty(); }
  // Payroll codes beyond the demonstration's FE, MA, PE, FS and NO.
  static void addPayrollCodes() {
    for (const auto &[caas, cexp] : std::vector<std::pair<const char *, const char *>>{
             {"  81", "SER"}, {"  82", "STRA"}, {"  83", "NOT"}, {"  84", "FES"}})
      add("CAAS", {{"CAAS", caas}, {"DESAS", "Voce"}, {"CEXP", cexp}, {"TIPOG", " 3"}});
  }
  // One employee's 1 March, paid `paid`, with its items (justification,
  // hours) exported alone and the warnings told; `record` is the file.
  EXPORTED exportDay(const std::string &nome, const char *paid,
                     const std::vector<std::pair<std::string, std::string>> &dayItems, std::string &record) {
    boxes_.clear();
    RIGAMESE r = row("", nome, 31);
    r.orec[0] = paid;
    std::vector<RIGAGIUST> items;
    for (const auto &[code, hours] : dayItems)
      items.push_back({r.nome + " 1", code, PadR("Voce", 35), hours});
    const std::string zev = root_ + "AB032011.zev";
    EXPORTED exported = ESPORTA({r}, items, zev, 2011, 3, 31, nullptr);
    tellExported(exported);
    record = vdz::testing::readAll(zev);
    return exported;
  }

  FakeLauncher launcher_;
  FakePrinter printer_;
  outside::ScopedRecorder boxes_;
};

TEST_F(MonthlyRun, AttendanceTableIsGivenBackAsTheDailyListHadIt) {
  for (int d : {1, 2, 3})
    attendance("ROSSI MARIO", StrZero(d, 2) + "/03/2011", " 8:00", " 8:00");
  attendance("BIANCHI LUCIA", "02/03/2011", " 7:00", " 7:00");
  tables::ROVU rovu(tableFolders());
  ASSERT_TRUE(rovu.selectOrder("DNOME"));
  const std::string day = Date::fromYmd(2011, 3, 2).dtos();
  rovu.setScope(day, day);
  rovu.goTop();
  rovu.skip(1);
  const uint32_t recno = rovu.recNo();
  ASSERT_EQ(RTrim(rovu.get("NOME")), "ROSSI MARIO");
  rovu.setFilter([](const dbf::Table &) { return true; });
  Watcher watcher;
  rovu.engine()->attach(&watcher);

  const RUNRESULT r = STAMPA(march(), rovu);
  rovu.engine()->detach(&watcher);

  ASSERT_TRUE(r.written);
  EXPECT_EQ(launcher_.opened, std::vector<std::string>{G().DIRPROG + "tmp/PrMens.pdf"});
  EXPECT_TRUE(printer_.printed.empty());
  // The browse heard nothing while the run moved the table; at most one
  // catch-up once it was resumed.
  EXPECT_LE(watcher.events.size(), 1u);
  for (dbf::TableEvent e : watcher.events)
    EXPECT_EQ(e, dbf::TableEvent::Reset);
  EXPECT_EQ(rovu.currentOrder(), "DNOME");
  EXPECT_EQ(rovu.scopeTop(), day);
  EXPECT_EQ(rovu.recNo(), recno);
  EXPECT_FALSE(rovu.engine()->hasFilter());
  std::vector<std::string> names;
  for (rovu.goTop(); !rovu.eof(); rovu.skip(1))
    names.push_back(RTrim(rovu.get("NOME")));
  EXPECT_EQ(names, (std::vector<std::string>{"BIANCHI LUCIA", "ROSSI MARIO"}));
}

TEST_F(MonthlyRun, PrintHandsOneCopyToThePrinter) {
  tables::ROVU rovu(tableFolders());
  const RUNRESULT r = STAMPA(march(ReportOutput::Print), rovu);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(printer_.printed, std::vector<std::string>{G().DIRPROG + "tmp/PrMens.pdf x1"});
  EXPECT_TRUE(launcher_.opened.empty());
  EXPECT_TRUE(boxes_.entries().empty());
}

TEST_F(MonthlyRun, YearsOutsideTheWindowAreRefusedBeforeAnything) {
  tables::ROVU rovu(tableFolders());
  for (const char *year : {"", "0", "20x1", "2057"}) {
    boxes_.clear();
    REPORTREQUEST request = march(ReportOutput::Export);
    request.year = year;
    request.destination = root_ + "paghe";
    const RUNRESULT r = STAMPA(request, rovu);
    EXPECT_EQ(r.focus, RunFocus::Year) << year;
    EXPECT_EQ(boxes_.texts(Kind::Error), std::vector<std::string>{"Anno non valido"}) << year;
    // Not even the destination was asked about.
    EXPECT_TRUE(boxes_.texts(Kind::Conferma).empty());
  }
  EXPECT_FALSE(fs::exists(G().DIRPROG + "tmp"));
  EXPECT_FALSE(fs::exists(root_ + "paghe"));
  EXPECT_TRUE(nothingHandedOff());
}

TEST_F(MonthlyRun, ReportFolderIsMadeWhenMissingAndRefusedWhenItCannotBe) {
  tables::ROVU rovu(tableFolders());
  ASSERT_FALSE(fs::exists(G().DIRPROG + "tmp"));
  EXPECT_TRUE(STAMPA(march(), rovu).written);
  EXPECT_TRUE(fs::is_regular_file(G().DIRPROG + "tmp/PrMens.pdf"));

  // A file where the folder should be.
  fs::remove_all(G().DIRPROG + "tmp");
  std::ofstream(G().DIRPROG + "tmp") << "x";
  launcher_.opened.clear();
  const RUNRESULT r = STAMPA(march(), rovu);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.focus, RunFocus::None);
  EXPECT_EQ(boxes_.texts(Kind::Error), std::vector<std::string>{"Impossibile creare la cartella " + G().DIRPROG + "tmp/"});
  EXPECT_TRUE(nothingHandedOff());
}

TEST_F(MonthlyRun, NoEmployeesWritesNoFile) {
  vdz::testing::ScratchDataFolder empty;
  ASSERT_EQ(empty.create(false), "");
  installFonts();
  fs::create_directories(G().DIRPROG + "tmp");
  std::ofstream(G().DIRPROG + "tmp/PrMens.pdf") << "vecchio";
  tables::ROVU rovu(tableFolders());
  const RUNRESULT r = STAMPA(march(), rovu);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.focus, RunFocus::None); // the dialog closes as after a run
  EXPECT_EQ(boxes_.texts(Kind::Warning), std::vector<std::string>{"Nessun dato da stampare."});
  EXPECT_FALSE(fs::exists(G().DIRPROG + "tmp/PrMens.pdf"));
  EXPECT_TRUE(nothingHandedOff());
}

TEST_F(MonthlyRun, WriterFailureOpensPrintsAndExportsNothing) {
  fs::remove(prog_ + "helveticab.ftb");
  fs::create_directories(G().DIRPROG + "tmp");
  std::ofstream(G().DIRPROG + "tmp/PrMens.pdf") << "vecchio";
  tables::ROVU rovu(tableFolders());
  for (ReportOutput output : {ReportOutput::Preview, ReportOutput::Print, ReportOutput::Export}) {
    boxes_.clear();
    REPORTREQUEST request = march(output);
    request.destination = root_;
    const RUNRESULT r = STAMPA(request, rovu);
    EXPECT_FALSE(r.written);
    ASSERT_EQ(boxes_.texts(Kind::Error).size(), 1u);
    EXPECT_TRUE(has(boxes_.texts(Kind::Error)[0], "Errore nella creazione del PDF: ")) << boxes_.texts(Kind::Error)[0];
    EXPECT_FALSE(fs::exists(G().DIRPROG + "tmp/PrMens.pdf"));
  }
  EXPECT_TRUE(nothingHandedOff());
  EXPECT_FALSE(fs::exists(root_ + "032011zev.pdf"));
  EXPECT_FALSE(fs::exists(root_ + "032011.zev"));
}

TEST_F(MonthlyRun, CompanyCodeThatLeavesTheFolderIsRefused) {
  ASSERT_TRUE(FILEINI(G().INILOC).WRITESTRING(ini::kCoDit, "../fuori"));
  fs::create_directories(root_ + "paghe");
  tables::ROVU rovu(tableFolders());
  REPORTREQUEST request = march(ReportOutput::Export);
  request.destination = root_ + "paghe";
  const RUNRESULT r = STAMPA(request, rovu);
  EXPECT_TRUE(r.written);
  EXPECT_FALSE(r.copied);
  EXPECT_FALSE(r.exported);
  ASSERT_EQ(boxes_.texts(Kind::Error).size(), 1u);
  EXPECT_TRUE(has(boxes_.texts(Kind::Error)[0], "../fuori"));
  EXPECT_TRUE(fs::is_empty(root_ + "paghe"));
  EXPECT_FALSE(fs::exists(root_ + "fuori032011.zev"));
  EXPECT_TRUE(nothingHandedOff());
}

TEST_F(MonthlyRun, FailedExportWriteLeavesNoPartialFile) {
  for (int d = 1; d <= 5; ++d)
    attendance("ROSSI MARIO", StrZero(d, 2) + "/03/2011", " 8:00", " 8:00");
  tables::ROVU rovu(tableFolders());
  const MONTHLYDATA data = gatherMonthly(rovu, 3, 2011);
  ASSERT_EQ(data.rows.size(), 5u);
  const std::string folder = root_ + "paghe/";
  fs::create_directories(folder);
  const std::string zev = folder + "AB032011.zev";
  // Last run's good export, which a failed run must leave as it is.
  const std::string previous(5 * kExportRecordSize, '7');
  std::ofstream(zev) << previous;

  // A file size limit stops the writes part way, as a full disk would.
  bool ok = true;
  underFileSizeLimit(3 * kExportRecordSize + 100,
                     [&] { ok = ESPORTA(data.rows, data.options.items, zev, 2011, 3, 31, nullptr).written; });

  EXPECT_FALSE(ok);
  EXPECT_EQ(vdz::testing::readAll(zev), previous);
  // Nothing else is left in the folder: no partial file under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  ASSERT_EQ(boxes_.texts(Kind::Error).size(), 1u);
  EXPECT_EQ(boxes_.texts(Kind::Error)[0], "Impossibile scrivere il file di esportazione " + zev + " : file troppo grande");

  // The same rows written whole, once the limit is gone.
  boxes_.clear();
  EXPECT_TRUE(ESPORTA(data.rows, data.options.items, zev, 2011, 3, 31, nullptr));
  EXPECT_EQ(fs::file_size(zev), 5 * kExportRecordSize);
  EXPECT_NE(vdz::testing::readAll(zev), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(boxes_.entries().empty());
}

// The export's two files go in as a pair: a payroll file that fails leaves
// the previous pair as it was; a copy that cannot be made is told with its
// reason, and the payroll file goes in all the same.
TEST_F(MonthlyRun, ExportKeepsItsPair) {
  attendance("ROSSI MARIO", "01/03/2011", " 8:00", " 8:00");
  tables::ROVU rovu(tableFolders());
  const MONTHLYDATA data = gatherMonthly(rovu, 3, 2011);
  const size_t zevSize = data.rows.size() * kExportRecordSize;
  const auto exportFile = [&](const std::string &path) {
    return ESPORTA(data.rows, data.options.items, path, 2011, 3, 31, nullptr);
  };
  const std::string folder = root_ + "paghe/";
  fs::create_directories(folder);
  const std::string copy = folder + "AB032011zev.pdf", zev = folder + "AB032011.zev";
  const std::string oldCopy = "%PDF-1.4 copia del mese scorso\n", oldZev(zevSize, '7');

  struct Case {
    const char *what;
    size_t pdfSize;
    rlim_t limit; // a file size limit, as a full disk stops a write
    bool copied, exported;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"payroll file fails", 1024, zevSize / 2, false, false,
       {"Impossibile scrivere il file di esportazione " + zev + " : file troppo grande"}},
      {"copy fails", 4 * zevSize, 2 * zevSize, false, true,
       {"Non è possibile creare il file AB032011zev.pdf: file troppo grande"}},
      {"both whole", 4 * zevSize, RLIM_INFINITY, true, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << oldCopy;
    std::ofstream(zev, std::ios::binary | std::ios::trunc) << oldZev;
    RUNRESULT r;
    r.pdf = G().DIRPROG + "PrMens.pdf";
    const std::string newCopy = "%PDF-1.4\n" + std::string(c.pdfSize, 'x');
    std::ofstream(r.pdf, std::ios::binary | std::ios::trunc) << newCopy;

    underFileSizeLimit(c.limit, [&] { writeExportPair(folder, "AB032011", exportFile, r); });

    EXPECT_EQ(r.pdfCopy, copy);
    EXPECT_EQ(r.zev, zev);
    EXPECT_EQ(r.copied, c.copied);
    EXPECT_EQ(r.exported, c.exported);
    EXPECT_EQ(boxes_.texts(Kind::Error), c.errors);
    EXPECT_EQ(vdz::testing::readAll(copy), c.copied ? newCopy : oldCopy);
    const std::string zevNow = vdz::testing::readAll(zev);
    EXPECT_EQ(zevNow.size(), zevSize);
    EXPECT_EQ(zevNow == oldZev, !c.exported);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }
}

// Which items of a day share a slot: only those of the same whole payroll
// code, in the order the codes first come; a blank code or one CAAS lacks
// joins only items of the same justification. Codes past the sixth are told
// when the caller tells the export's warnings, after the missing-code
// warning, and in rovu.log.
TEST_F(MonthlyRun, ItemsShareASlotOnlyUnderTheSameWholeCode) {
  for (const auto &[caas, cexp] : std::vector<std::pair<const char *, const char *>>{
           {"  71", "LUNGO"}, {"  72", "LUNGA"}, {"  73", ""}, {"  74", ""}})
    add("CAAS", {{"CAAS", caas}, {"DESAS", "Prova"}, {"CEXP", cexp}, {"TIPOG", " 3"}});
  struct Item {
    const char *code, *hours;
  };
  struct Case {
    const char *nome;
    std::vector<Item> items;
    std::string block; // day 1, paid 8:00
  };
  const Case cases[] = {
      {"TRE VOLTE", {{"   5", " 0:50"}, {"   5", " 0:50"}, {"   5", " 0:50"}}, "0550NO  0250"},
      {"CODICI TAGLIATI", {{"  71", " 1:00"}, {"  72", " 1:00"}}, "0600LUNG0100LUNG0100"},
      {"SENZA CODICE", {{"  73", " 0:30"}, {"  74", " 0:30"}, {"  73", " 0:30"}}, "0650    0100    0050"},
      {"CODICE MANCANTE", {{"  FE", " 1:00"}, {"   1", " 1:00"}}, "0600FE  0100FE  0100"},
      {"SETTE CODICI",
       {{"   1", " 0:30"}, {"   2", " 0:30"}, {"   3", " 0:30"}, {"   4", " 0:30"}, {"   5", " 0:30"},
        {"  71", " 0:30"}, {"  72", " 0:40"}, {"   1", " 0:30"}, {"  73", " 0:20"}},
       "0450FE  0100MA  0050PE  0050FS  0050NO  0050LUNG0050"},
  };
  std::vector<RIGAMESE> rows;
  std::vector<RIGAGIUST> items;
  for (const Case &c : cases) {
    RIGAMESE r = row("", c.nome, 31);
    r.orec[0] = "8:00";
    rows.push_back(r);
    for (const Item &i : c.items)
      items.push_back({r.nome + " 1", i.code, PadR("Prova", 35), i.hours});
  }
  const std::string zev = root_ + "AB032011.zev";
  const EXPORTED exported = ESPORTA(rows, items, zev, 2011, 3, 31, nullptr);
  ASSERT_TRUE(exported.written);
  EXPECT_TRUE(exported.itemsLeftOut);
  // The file alone tells nothing: its caller has files of its own to place.
  EXPECT_TRUE(boxes_.entries().empty());
  EXPECT_FALSE(has(vdz::testing::readAll(G().DIRMAIN + "rovu.log"), "Alcune giornate"));
  tellExported(exported);
  const std::string file = vdz::testing::readAll(zev);
  ASSERT_EQ(file.size(), std::size(cases) * kExportRecordSize);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].nome);
    const std::string &b = cases[i].block;
    EXPECT_EQ(file.substr(i * kExportRecordSize + 958, 52), b + std::string(52 - b.size(), '0'));
  }

  const std::string leftOut = "- SETTE CODICI 01/03/11: LUNGA 0:40, 73 (senza codice) 0:20";
  EXPECT_EQ(boxes_.texts(Kind::Warning),
            (std::vector<std::string>{
                "Alcuni giustificativi non hanno il relativo codice di conversione,\r"
                "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !",
                "Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono stati esportati "
                "e le loro ore sono state conteggiate come ore ordinarie, pertanto potrebbero creare incongruenze "
                "col 'Consulente del Lavoro' !\r" +
                    leftOut}));
  const std::string log = vdz::testing::readAll(G().DIRMAIN + "rovu.log");
  EXPECT_TRUE(has(log, " - Alcune giornate hanno pi\xF9 di sei codici di esportazione")) << log;
  EXPECT_TRUE(has(log, " - " + leftOut + "\r\n")) << log;
  // The missing-code warning is in the log too, line by line, before the other.
  EXPECT_TRUE(exported.missingCode);
  const size_t missing = log.find(" - Alcuni giustificativi non hanno il relativo codice di conversione,\r\n");
  ASSERT_NE(missing, std::string::npos) << log;
  EXPECT_NE(log.find(" - pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !\r\n", missing),
            std::string::npos)
      << log;
  EXPECT_LT(missing, log.find(" - Alcune giornate")) << log;
}

// The opening of the warning of codes left out: as it has always been when
// every left-out hour stands in its day's ordinary hours, with an exception
// for the hours marked as not exported otherwise.
std::string leftOutHead(bool exception) {
  return std::string("Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono stati "
                     "esportati e le loro ore sono state conteggiate come ore ordinarie, ") +
         (exception ? "tranne quelle indicate come non esportate, " : "") +
         "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !";
}

// The hours of codes left out of a day go into its ordinary hours only as
// far as the slots written leave any: once these cover the paid hours
// (ordinary 0000) the hours left out are in no field of the file, and when
// the ordinary hours hold only part of them, the rest is not either. Each
// day's line says which; the opening sentence claims the ordinary hours only
// for the rest.
TEST_F(MonthlyRun, LeftOutHoursNotInTheOrdinaryHoursAreToldAsNotExported) {
  addPayrollCodes();
  struct Case {
    const char *nome, *paid;
    std::vector<std::pair<const char *, const char *>> items; // justification, hours
    std::string block;
    std::string line; // of the warning
  };
  const auto six = [](const char *hours) {
    std::vector<std::pair<const char *, const char *>> items;
    for (const char *code : {"   1", "   2", "   3", "   4", "   5", "  81"})
      items.push_back({code, hours});
    return items;
  };
  const auto with = [](std::vector<std::pair<const char *, const char *>> items,
                       std::vector<std::pair<const char *, const char *>> more) {
    items.insert(items.end(), more.begin(), more.end());
    return items;
  };
  const std::string sixOf150 = "FE  0150MA  0150PE  0150FS  0150NO  0150SER 0150";
  const std::string sixOf100 = "FE  0100MA  0100PE  0100FS  0100NO  0100SER 0100";
  const Case cases[] = {
      // The slots written are over the paid hours: none of the 2:00 is in the file.
      {"OLTRE", "8:00", with(six(" 1:30"), {{"  82", " 2:00"}}), "0000" + sixOf150,
       "- OLTRE 01/03/11: STRA 2:00 (non esportate)"},
      // ... or just reach them.
      {"PARI", "9:00", with(six(" 1:30"), {{"  82", " 1:00"}, {"  83", " 0:10"}}), "0000" + sixOf150,
       "- PARI 01/03/11: STRA 1:00, NOT 0:10 (non esportate)"},
      // 2:00 of ordinary hours hold 2:00 of the 3:00 left out.
      {"PARTE", "8:00", with(six(" 1:00"), {{"  82", " 3:00"}}), "0200" + sixOf100,
       "- PARTE 01/03/11: STRA 3:00 (di cui 1:00 non esportate)"},
      {"DUE CODICI", "8:00", with(six(" 1:00"), {{"  82", " 1:30"}, {"  83", " 1:00"}}), "0200" + sixOf100,
       "- DUE CODICI 01/03/11: STRA 1:30, NOT 1:00 (di cui 0:30 non esportate)"},
      // 2:01 is 121 minutes, one more than the 120 of the ordinary 0200.
      {"UN MINUTO", "8:00", with(six(" 1:00"), {{"  82", " 2:01"}}), "0200" + sixOf100,
       "- UN MINUTO 01/03/11: STRA 2:01 (di cui 0:01 non esportate)"},
      // The ordinary hours hold all of it: the line as it always was.
      {"TUTTE", "8:00", with(six(" 1:00"), {{"  82", " 2:00"}}), "0200" + sixOf100, "- TUTTE 01/03/11: STRA 2:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    std::string file;
    const EXPORTED exported = exportDay(c.nome, c.paid, {c.items.begin(), c.items.end()}, file);
    ASSERT_TRUE(exported.written);
    EXPECT_TRUE(exported.itemsLeftOut);
    EXPECT_FALSE(exported.missingCode);
    ASSERT_EQ(file.size(), kExportRecordSize);
    EXPECT_EQ(file.substr(958, 52), c.block);
    const bool exception = has(c.line, "non esportate");
    EXPECT_EQ(boxes_.texts(Kind::Warning), std::vector<std::string>{leftOutHead(exception) + "\r" + c.line});
    const std::string log = vdz::testing::readAll(G().DIRMAIN + "rovu.log");
    EXPECT_TRUE(has(log, " - " + textcodec::fromUtf8(leftOutHead(exception)) + "\r\n")) << log;
    EXPECT_TRUE(has(log, " - " + c.line + "\r\n")) << log;
  }
}

// What the ordinary field does not hold of a day's left-out hours is
// counted on the day's minutes: the left-out minutes less the field's (a
// hundredth of an hour is 0.6 minutes), rounded once to the nearest minute.
// Each code's hundredths added one by one would find a loss where there is
// none and miss one of more than a minute.
TEST_F(MonthlyRun, HoursNotExportedAreCountedOnTheDaysMinutes) {
  addPayrollCodes();
  // Nine codes more, fifteen in all: the first six written, nine left out.
  std::vector<std::string> extra;
  for (int i = 1; i <= 9; ++i) {
    extra.push_back(PadL(std::to_string(60 + i), 4));
    add("CAAS", {{"CAAS", extra.back()}, {"DESAS", "Voce"}, {"CEXP", "V" + std::to_string(i)}, {"TIPOG", " 3"}});
  }
  struct Case {
    const char *nome, *paid;
    const char *sixth;      // hours of the sixth code written; the other five have 1:00
    size_t leftOut;         // codes left out, each of `hours`
    const char *hours;
    const char *ordinary;   // the field
    double lost;            // minutes: the left-out ones less 0.6 for each hundredth of the field
    const char *mark;
  };
  const Case cases[] = {
      {"NOVE DA QUATTRO", "6:36", " 1:00", 9, " 0:04", "0060", 36 - 36.0, ""},
      {"NOVE DA CINQUE", "6:44", " 1:00", 9, " 0:05", "0073", 45 - 43.8, " (di cui 0:01 non esportate)"},
      {"TRE DA UNO", "6:03", " 1:00", 3, " 0:01", "0005", 3 - 3.0, ""},
      // Under half a minute, within what hundredths can tell; just over it.
      {"SOTTO IL MEZZO", "6:02", " 0:58", 2, " 0:02", "0006", 4 - 3.6, ""},
      {"SOPRA IL MEZZO", "6:04", " 0:59", 2, " 0:03", "0009", 6 - 5.4, " (di cui 0:01 non esportate)"},
      {"IN PARTE", "6:20", " 1:00", 9, " 0:04", "0033", 36 - 19.8, " (di cui 0:16 non esportate)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nome);
    std::vector<std::pair<std::string, std::string>> items;
    for (const char *code : {"   1", "   2", "   3", "   4", "   5"})
      items.push_back({code, " 1:00"});
    items.push_back({"  81", c.sixth});
    std::string line = "- " + std::string(c.nome) + " 01/03/11:";
    for (size_t i = 0; i < c.leftOut; ++i) {
      items.push_back({extra[i], c.hours});
      line += (i == 0 ? " V" : ", V") + std::to_string(i + 1) + " " + AllTrim(c.hours);
    }
    std::string file;
    const EXPORTED exported = exportDay(c.nome, c.paid, items, file);
    ASSERT_TRUE(exported.written);
    ASSERT_EQ(file.size(), kExportRecordSize);
    ASSERT_EQ(file.substr(958, 4), c.ordinary);
    // The table's minutes are the file's.
    const double leftOutMinutes = double(c.leftOut) * ORECENT2(c.hours) * 60;
    EXPECT_NEAR(leftOutMinutes - 0.6 * std::stoi(c.ordinary), c.lost, 1e-9);
    EXPECT_EQ(*c.mark != '\0', std::lround(c.lost) >= 1);
    EXPECT_EQ(exported.notes.notExported, *c.mark != '\0');
    EXPECT_EQ(boxes_.texts(Kind::Warning),
              std::vector<std::string>{leftOutHead(*c.mark != '\0') + "\r" + line + c.mark});
  }
}

// Random months of up to twelve items on up to nine payroll codes a day,
// against a model of the record: every day block as the layout has it, and
// for each day with paid hours and more than six codes one line whose words
// are true. Its hours "non esportate" (all, some, or by their absence none)
// are the minutes of the codes left out that the day's ordinary field does
// not hold, to the nearest minute: none told where nothing is lost, and every
// loss of a minute or more told. VDZ_SEED repeats a run.
TEST_F(MonthlyRun, WhatEachLineOfARandomMonthSaysOfItsLeftOutHoursIsTrue) {
  addPayrollCodes();
  struct Code {
    const char *caas, *cexp;
  };
  const Code codes[] = {{"   1", "FE"}, {"   2", "MA"},   {"   3", "PE"},  {"   4", "FS"}, {"   5", "NO"},
                        {"  81", "SER"}, {"  82", "STRA"}, {"  83", "NOT"}, {"  84", "FES"}};
  // What the model knows of a day whose codes did not all fit.
  struct LeftOut {
    long ordinary = 0; // the field, in hundredths
    long minutes = 0;  // of the codes left out
  };
  std::mt19937_64 rng(testsupport::trialSeed("LeftOutLines"));
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto hundredths = [](long minutes) { return (minutes * 100 + 30) / 60; };
  const auto hm = [](long minutes) { return std::to_string(minutes / 60) + ":" + StrZero(int(minutes % 60), 2); };
  const std::string zev = root_ + "AB032011.zev";
  std::map<std::string, int> seen; // which kinds of line the months gave
  for (int month = 0; month < 20; ++month) {
    SCOPED_TRACE("month " + std::to_string(month));
    boxes_.clear();
    std::vector<RIGAMESE> rows;
    std::vector<RIGAGIUST> items;
    std::string expected;
    std::vector<std::pair<std::string, LeftOut>> lines; // the days' lines without their mark
    for (int e = 1; e <= 30; ++e) {
      RIGAMESE r = row("", "ADDETTO " + StrZero(e, 2), 31);
      std::string record = " 000000  " + std::string(9, '0') + std::string(70, ' ') + "010311310311" +
                           std::string(858, '0');
      for (int d = 1; d <= 31; ++d) {
        const long paid = draw(0, 4) == 0 ? 0 : draw(1, 12 * 60);
        if (paid > 0 || draw(0, 1) == 0)
          r.orec[size_t(d - 1)] = hm(paid);
        std::vector<std::pair<const Code *, long>> slots; // by code, in the order codes come
        for (int i = draw(0, 12); i > 0; --i) {
          const Code &code = codes[draw(0, 8)];
          const long minutes = draw(1, 90);
          items.push_back({r.nome + PadL(std::to_string(d), 2), code.caas, PadR("Voce", 35), PadL(hm(minutes), 5)});
          auto same = std::find_if(slots.begin(), slots.end(), [&](const auto &s) { return s.first == &code; });
          if (same == slots.end())
            slots.push_back({&code, minutes});
          else
            same->second += minutes;
        }
        const long paidH = hundredths(paid);
        if (paidH == 0) {
          record += std::string(52, '0');
          continue;
        }
        long taken = 0, leftOutMinutes = 0;
        std::string written;
        std::string line = "- " + RTrim(r.nome) + " " + StrZero(d, 2) + "/03/11:";
        for (size_t i = 0; i < slots.size(); ++i) {
          if (i < 6) {
            const long h = hundredths(slots[i].second);
            taken += h;
            written += PadR(slots[i].first->cexp, 4) + StrZero(int(h), 4);
          } else {
            leftOutMinutes += slots[i].second;
            line += (i == 6 ? " " : ", ") + std::string(slots[i].first->cexp) + " " + hm(slots[i].second);
          }
        }
        const long ordinary = std::max(paidH - taken, 0L);
        record += StrZero(int(ordinary), 4) + written;
        record += std::string(52 - 4 - written.size(), '0');
        if (slots.size() > 6)
          lines.push_back({line, {ordinary, leftOutMinutes}});
      }
      rows.push_back(r);
      expected += record;
    }
    const EXPORTED exported = ESPORTA(rows, items, zev, 2011, 3, 31, nullptr);
    ASSERT_TRUE(exported.written);
    tellExported(exported);
    const std::string file = vdz::testing::readAll(zev);
    ASSERT_EQ(file.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(file.substr(i * kExportRecordSize, kExportRecordSize), expected.substr(i * kExportRecordSize, kExportRecordSize))
          << RTrim(rows[i].nome);

    const std::vector<std::string> warnings = boxes_.texts(Kind::Warning);
    if (lines.empty()) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    std::vector<std::string> told;
    std::stringstream in(warnings[0]);
    for (std::string l; std::getline(in, l, '\r');)
      told.push_back(l);
    ASSERT_EQ(told.size(), lines.size() + 1);
    bool exception = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto &[line, model] = lines[i];
      const std::string &l = told[i + 1];
      SCOPED_TRACE(l);
      ASSERT_EQ(l.rfind(line, 0), 0u) << line;
      const std::string mark = l.substr(line.size());
      // Minutes in no field: a hundredth of the ordinary field holds 0.6.
      const double lost = double(model.minutes) - 0.6 * double(model.ordinary);
      if (mark.empty()) {
        EXPECT_LT(lost, 1) << model.ordinary;
        EXPECT_EQ(std::lround(std::max(lost, 0.0)), 0) << model.ordinary;
        ++seen["all in the ordinary hours"];
      } else if (mark == " (non esportate)") {
        EXPECT_EQ(model.ordinary, 0);
        EXPECT_GT(model.minutes, 0);
        ++seen["none in the ordinary hours"];
      } else {
        int h = 0, m = 0;
        ASSERT_EQ(std::sscanf(mark.c_str(), " (di cui %d:%d non esportate)", &h, &m), 2) << mark;
        EXPECT_EQ(mark, " (di cui " + hm(h * 60 + m) + " non esportate)");
        EXPECT_GT(model.ordinary, 0);
        EXPECT_GT(lost, 0);
        EXPECT_LT(h * 60 + m, model.minutes);
        // The loss to the nearest minute, never a half.
        EXPECT_EQ(h * 60 + m, std::lround(lost)) << model.ordinary << " " << model.minutes;
        ++seen["some in the ordinary hours"];
      }
      exception = exception || !mark.empty();
    }
    EXPECT_EQ(told[0], leftOutHead(exception));
  }
  // The months reached each kind of day.
  EXPECT_EQ(seen.size(), 3u);
  for (const auto &[kind, count] : seen)
    std::printf("%s: %d days\n", kind.c_str(), count);
}

} // namespace

namespace {

class MonthlyReport : public MonthlyTest {
protected:
  void SetUp() override {
    MonthlyTest::SetUp();
    installFonts();
  }
  // The document's bytes (its content is not compressed).
  std::string write(const std::vector<RIGAMESE> &rows, OPZMESE options) {
    const std::string file = root_ + "PrMens.pdf";
    PRMENS report(G().DIRPROG);
    EXPECT_TRUE(report.STPDF(file, rows, options));
    return vdz::testing::readAll(file);
  }
  outside::ScopedRecorder boxes_;
};

TEST_F(MonthlyReport, BandHeightFollowsItemsCodesAndNameLines) {
  OPZMESE o;
  o.title = "Marzo 2011";
  o.month = 3;
  o.year = 2011;
  // A name that wraps onto five lines and nothing else: 5 + 12 high, its
  // last line (1 + 15 mm down) 1 mm clear of the rule below it.
  std::vector<RIGAMESE> rows{row("DITTA", "MMMMMM NNNNNN OOOOOO PPPPPP QQQQQQ", 31)};
  // Two items with two codes on day 5: 5 + 25 high, just below it.
  RIGAMESE two = row("DITTA", "ROSSI MARIO", 31);
  two.orec[4] = "8:00";
  two.totOrec = "0:00";
  rows.push_back(two);
  const std::string key = PadR("ROSSI MARIO", 35) + " 5";
  o.items = {{key, "   2", PadR("Malattia", 35), " 4:00"}, {key, "   1", PadR("Ferie", 35), " 4:00"}};
  const std::string pdf = write(rows, o);
  EXPECT_TRUE(has(pdf, "10 -52 18 -17 re S")) << "name block";
  EXPECT_TRUE(has(pdf, "10 -69 18 -30 re S")) << "two-item block";
  // Day columns of a 31-day month.
  EXPECT_TRUE(has(pdf, " 7.5806 -"));
  // The day-5 band shows the paid value, then code and hours of each item.
  for (const char *text : {"(8:00)", "([2])", "([1])", "( 4:00)"})
    EXPECT_TRUE(has(pdf, text)) << text;
  // A paid total of 0:00 has no "Retribuite" line; "Ordinarie" is its
  // difference with the items, below zero.
  EXPECT_FALSE(has(pdf, "(Retribuite)"));
  EXPECT_TRUE(has(pdf, "(-8:00)"));
  // Descriptions over 7 characters are cut to 6 in the totals column and
  // whole in the pay summary; shorter ones stay whole.
  EXPECT_TRUE(has(pdf, "([2] Malatt)"));
  EXPECT_TRUE(has(pdf, "([1] Ferie)"));
  EXPECT_TRUE(has(pdf, "([2]  Malattia"));
  EXPECT_TRUE(boxes_.entries().empty());
}

TEST_F(MonthlyReport, ExportFormShowsDecimalHoursAndPayrollCodes) {
  OPZMESE o;
  o.title = "Febbraio 2011";
  o.month = 2;
  o.year = 2011;
  o.exportForm = true;
  RIGAMESE r = row("DITTA", "ROSSI MARIO", 28);
  r.ore[0] = "8:30";
  r.orec[0] = "8:30";
  r.totOre = "176:20";
  r.totOrec = "8:30";
  o.items = {{PadR("ROSSI MARIO", 35) + " 1", "   2", PadR("Malattia", 35), " 8:30"}};
  const std::string pdf = write({r}, o);
  EXPECT_TRUE(has(pdf, " 8.3929 -")); // 28 day columns
  for (const char *text : {"(8,50)", "(176,33)", "([MA])", "([MA] Malatt)", "(Ordinarie  / Straordinarie)",
                           "(0,00)"})
    EXPECT_TRUE(has(pdf, text)) << text;
  EXPECT_FALSE(has(pdf, "(Ordinarie)"));
  EXPECT_FALSE(has(pdf, "8:30"));
}

} // namespace
