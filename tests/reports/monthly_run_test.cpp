// The report run in-process: the hour conversions, the attendance table
// given back to its window, the refusals before a report, the hand-off of
// the PDF and a writer or export failure that leaves nothing behind.
#include "monthly_fixture.h"

#include "platform/dbf/table.h"
#include "reports/Esporta.h"
#include "reports/MonthlyData.h"
#include "reports/PrMens.h"
#include "reports/ReportRun.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/FileIni.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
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
// once the file is complete, after the missing-code warning, and in rovu.log.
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
    RIGAMESE r;
    r.nome = PadR(c.nome, 35);
    r.ore.assign(31, std::nullopt);
    r.orec.assign(31, std::nullopt);
    r.orec[0] = "8:00";
    rows.push_back(r);
    for (const Item &i : c.items)
      items.push_back({r.nome + " 1", i.code, PadR("Prova", 35), i.hours});
  }
  const std::string zev = root_ + "AB032011.zev";
  const EXPORTED exported = ESPORTA(rows, items, zev, 2011, 3, 31, nullptr);
  ASSERT_TRUE(exported.written);
  EXPECT_TRUE(exported.itemsLeftOut);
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
}

} // namespace

namespace {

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
