// The monthly summary and the payroll export through vudadoze-tool as a
// separate process: the gathered rows, the export file byte by byte, and
// the PDF read back with the outside PDF tools.
#include "monthly_fixture.h"

#include "shell/services/FileIni.h"
#include "support/pdf_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace monthlytest;
using namespace vdz;
namespace fs = std::filesystem;

namespace {

// A --rows line: company, name, contract code, the recorded and the paid
// hours by day (absent days "~"), the two totals.
std::string rowLine(const std::string &company, const std::string &name, const std::string &codco, int days,
                    const std::map<int, std::string> &ore, const std::map<int, std::string> &orec,
                    const std::string &totOre, const std::string &totOrec) {
  // Tab-separated and tagged RIGAMESE, with one field per day for recorded hours and then one per
  // day for paid hours, so a 31-day month gives 4 + 62 + 2 = 68 fields.
  std::string line = "RIGAMESE\t" + company + "\t" + name + "\t" + codco;
  for (int d = 1; d <= days; ++d)
    line += "\t" + (ore.count(d) ? ore.at(d) : std::string("~"));
  for (int d = 1; d <= days; ++d)
    line += "\t" + (orec.count(d) ? orec.at(d) : std::string("~"));
  return line + "\t" + totOre + "\t" + totOrec;
}

// The tabs on both sides keep a name from matching inside a longer one. With no match, the empty
// string makes the EXPECT_EQ that uses it fail while showing the whole expected line.
std::string lineOf(const ProgramRun &r, const std::string &name) {
  for (const std::string &l : r.lines())
    if (has(l, "\t" + name + "\t"))
      return l;
  return {};
}

// Every employee added in these tests is filed under this company.
constexpr const char *kCompany = "EDILIZIA ALPINA SRL";

// The rows must tell three cases apart: no attendance at all gives "~" everywhere, as for ROSSI
// MARIO. Rows with zero or blank hours give an empty day field but "0:00" totals, as for ZERO ORE
// on day 2. Real hours appear as h:mm.
TEST_F(MonthlyTest, RowsOfTheMonthKeepAbsentEmptyAndZeroApart) {
  // Contract " 9" has ORESET 80. CHIAMATA PIENA reaches exactly 80:00 and is left out of the
  // warning, while CHIAMATA OLTRE reaches 80:01 and is named, so only hours above the set figure
  // count as over.
  add("CONTR", {{"CODCO", " 9"}, {"DESCO", "CHIAMATA"}, {"TOR", "5"}, {"ORESET", "80"}});
  // COD is the name's first ten characters as Left cuts them.
  for (const char *name : {"ZERO ORE", "SOLO SUPPLEMENTI"})
    add("MACCOP", {{"COD", Left(name, 10)}, {"NOME", name}, {"DITTA", kCompany}, {"CODCO", " 1"}});
  for (const char *name : {"CHIAMATA PIENA", "CHIAMATA OLTRE"})
    add("MACCOP", {{"COD", Left(name, 10)}, {"NOME", name}, {"DITTA", kCompany}, {"CODCO", " 9"}});

  attendance("ZERO ORE", "02/03/2011", " 0:00", " 0:00");
  attendance("ZERO ORE", "02/03/2011", "     ", "     ");
  // These are two code-5 rows on day 3. Their recorded 0:00 and 1:30 make day 3's 1:30 in the row
  // below. Their paid 2:00 and 1:00 leave the paid day absent ("~") and come back only as
  // RIGAGIUST items.
  attendance("SOLO SUPPLEMENTI", "03/03/2011", " 0:00", " 2:00", "   5", " 3", "Notturno");
  attendance("SOLO SUPPLEMENTI", "03/03/2011", " 1:30", " 1:00", "   5", " 3", "Notturno");
  // Ten days of 8:00 give both employees 80:00, and the extra 0:01 on day 11 takes CHIAMATA OLTRE
  // to 80:01.
  for (int d = 1; d <= 10; ++d) {
    attendance("CHIAMATA PIENA", StrZero(d, 2) + "/03/2011", " 8:00", " 8:00");
    attendance("CHIAMATA OLTRE", StrZero(d, 2) + "/03/2011", " 8:00", " 8:00");
  }
  attendance("CHIAMATA OLTRE", "11/03/2011", " 0:01", " 0:01");
  // Hours of a name the employees table no longer has.
  attendance("LICENZIATO", "04/03/2011", " 8:00", " 8:00");
  // Another month and another day's name prefix stay out.
  attendance("ZERO ORE", "01/04/2011", " 8:00", " 8:00");

  // --rows makes the tool print the gathered rows as tagged text lines, which the checks below
  // read back field by field.
  const ProgramRun r = tool({"report", "mensile", "03/2011", "--rows"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string warning = "I seguenti addetti con contratto 'A chiamata' :\n- CHIAMATA OLTRE\n"
                              "hanno superato il numero di ore stabilito !";
  EXPECT_TRUE(has(r.out, warning)) << r.out;

  // An employee with no March attendance still gets a row, with every day and both totals absent.
  EXPECT_EQ(lineOf(r, "ROSSI MARIO"), rowLine(kCompany, "ROSSI MARIO", " 1", 31, {}, {}, "~", "~"));
  EXPECT_EQ(lineOf(r, "ZERO ORE"), rowLine(kCompany, "ZERO ORE", " 1", 31, {{2, ""}}, {{2, ""}}, "0:00", "0:00"));
  EXPECT_EQ(lineOf(r, "SOLO SUPPLEMENTI"),
            rowLine(kCompany, "SOLO SUPPLEMENTI", " 1", 31, {{3, "1:30"}}, {}, "1:30", "~"));
  std::map<int, std::string> eight;
  for (int d = 1; d <= 10; ++d)
    eight[d] = "8:00";
  EXPECT_EQ(lineOf(r, "CHIAMATA PIENA"), rowLine(kCompany, "CHIAMATA PIENA", " 9", 31, eight, eight, "80:00", "80:00"));
  auto over = eight;
  over[11] = "0:01";
  EXPECT_EQ(lineOf(r, "CHIAMATA OLTRE"), rowLine(kCompany, "CHIAMATA OLTRE", " 9", 31, over, over, "80:01", "80:01"));

  // One row per employee, in company and name order; none for LICENZIATO.
  std::vector<std::string> names;
  // Only the first three tab fields are read: tag, company, name.
  for (const std::string &l : r.lines())
    if (l.rfind("RIGAMESE\t", 0) == 0) {
      std::istringstream in(l);
      std::string tag, company, name;
      std::getline(in, tag, '\t');
      std::getline(in, company, '\t');
      std::getline(in, name, '\t');
      names.push_back(name);
    }
  // The seven of EDILIZIA ALPINA SRL come first, sorted by name, and then the two of the other
  // company. LICENZIATO's hours match no employee, so they yield no row.
  EXPECT_EQ(names, (std::vector<std::string>{"BIANCHI LUCIA", "CHIAMATA OLTRE", "CHIAMATA PIENA", "ESPOSITO NICOLÒ",
                                             "ROSSI MARIO", "SOLO SUPPLEMENTI", "ZERO ORE", "COLOMBO ANDREA",
                                             "FERRARI GIULIA"}));
  // Supplements are items too, with their hours as stored.
  std::vector<std::string> items;
  for (const std::string &l : r.lines())
    if (l.rfind("RIGAGIUST\t", 0) == 0)
      items.push_back(l);
  // The item key is the name left-aligned in 35 characters (16 letters plus 19 spaces), followed
  // by the " 3" that the attendance rows carry.
  const std::string key = "SOLO SUPPLEMENTI" + std::string(35 - 16, ' ') + " 3";
  EXPECT_EQ(items, (std::vector<std::string>{"RIGAGIUST\t" + key + "\t   5\tNotturno\t 2:00",
                                             "RIGAGIUST\t" + key + "\t   5\tNotturno\t 1:00"}));

  // The warning does not stop the report.
  installFonts(prog_);
  // Without --rows the same command builds the PDF in the program folder's tmp. The contract
  // warning is still printed and the status stays 0.
  const ProgramRun pdf = tool({"report", "mensile", "03/2011"});
  EXPECT_EQ(pdf.status, 0) << pdf.out;
  EXPECT_TRUE(has(pdf.out, warning));
  EXPECT_TRUE(has(pdf.out, "PDF " + prog_ + "tmp/PrMens.pdf\n")) << pdf.out;
  EXPECT_TRUE(fs::is_regular_file(prog_ + "tmp/PrMens.pdf"));
}

// The export file as the payroll office reads it, built here from its
// layout: the employee part, then one block of 52 a day.
std::string header(const std::string &matr, const std::string &name1252, const std::string &period) {
  // These are 958 bytes: the fixed 9-byte opening, matr zero-padded to 9, the name right-aligned
  // in 70, the 12-character period, then 858 zeros.
  return " 000000  " + std::string(9 - matr.size(), '0') + matr + std::string(70 - name1252.size(), ' ') + name1252 +
         period + std::string(858, '0');
}
// The ordinary figure comes first, then the given 8-byte slots, then zeros up to 52 bytes;
// block("") is a day with nothing.
std::string block(const std::string &ordinary, const std::vector<std::string> &slots = {}) {
  std::string b = ordinary;
  for (const std::string &s : slots)
    b += s;
  return b + std::string(52 - b.size(), '0');
}
std::string emptyRecord(const std::string &matr, const std::string &name1252, const std::string &period) {
  // An employee with no hours is a header plus 31 zeroed day blocks, 958 + 1612 = 2570 bytes.
  return header(matr, name1252, period) + std::string(31 * 52, '0');
}

// NOME UNDICI gets one case per March day. Each day becomes a 52-byte block: a 4-digit ordinary
// figure in hundredths of an hour, then six slots of a 4-character code and 4 digits, 4 + 6 × 8 =
// 52.
TEST_F(MonthlyTest, ExportFileHoldsTheRecordsOfTheLayout) {
  installFonts(prog_);
  // The company code AB written to INIDATI becomes the prefix of both export names, as in
  // AB022011.zev and AB022011zev.pdf.
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCoDit, "AB"));
  add("MACCOP", {{"COD", "2001"}, {"NOME", "NOME UNDICI"}, {"DITTA", kCompany}, {"CODCO", " 1"}, {"MATR", "123"}});
  add("CAAS", {{"CAAS", "  77"}, {"DESAS", "Codice lungo"}, {"CEXP", "LUNGO"}});
  const std::string n = "NOME UNDICI";
  // This is a February day, so it must appear only in the February file, as block 28.
  attendance(n, "28/02/2011", " 8:00", " 8:00");
  attendance(n, "01/03/2011", " 8:00", " 8:00");                        // a plain day
  attendance(n, "02/03/2011", " 0:00", " 8:00", "   2", " 2", "Malattia"); // a justification
  attendance(n, "03/03/2011", "10:00", "10:00");                        // a supplement
  attendance(n, "03/03/2011", " 0:00", " 2:00", "   5", " 3", "Notturno");
  attendance(n, "04/03/2011", " 8:00", " 8:00");                        // seven items of one code
  for (int i = 0; i < 7; ++i)
    attendance(n, "04/03/2011", " 0:00", " 0:30", "   5", " 3", "Notturno");
  attendance(n, "07/03/2011", " 6:00", " 6:00");                        // a five-character code
  attendance(n, "07/03/2011", " 0:00", " 2:00", "  77", " 1", "Codice lungo");
  attendance(n, "08/03/2011", " 7:00", " 7:00");                        // a code missing from CAAS
  attendance(n, "08/03/2011", " 0:00", " 1:00", "  99", " 1", "Sconosciuto");
  attendance(n, "09/03/2011", " 2:00", " 2:00");                        // items over the day's hours
  attendance(n, "09/03/2011", " 0:00", " 3:00", "   5", " 3", "Notturno");
  attendance(n, "10/03/2011", " 0:20", " 0:20");                        // rounded hundredths

  const std::string dest = root_ + "paghe";
  // The February run creates the missing destination, and the March run then finds it already in
  // place.
  const ProgramRun feb = tool({"export", "02/2011", dest}, true);
  ASSERT_EQ(feb.status, 0) << feb.out;
  EXPECT_TRUE(has(feb.out, "PDF " + dest + "/AB022011zev.pdf\n")) << feb.out;
  EXPECT_TRUE(has(feb.out, "ZEV " + dest + "/AB022011.zev\n")) << feb.out;
  const ProgramRun mar = tool({"export", "03/2011", dest});
  // The missing code's warning: the file written all the same.
  ASSERT_EQ(mar.status, 1) << mar.out;
  const std::string missing = "Alcuni giustificativi non hanno il relativo codice di conversione,\n"
                              "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !\n";
  // February has no item without a conversion code, so its run gives no such warning.
  EXPECT_FALSE(has(feb.out, missing));
  ASSERT_TRUE(has(mar.out, missing)) << mar.out;
  // Once, after the file.
  EXPECT_EQ(mar.out.find(missing), mar.out.rfind(missing));
  EXPECT_LT(mar.out.find("ZEV "), std::string::npos);

  // Employees in company and name order; ESPOSITO NICOLÒ in Windows-1252.
  const std::vector<std::pair<std::string, std::string>> others{
      {"102", "BIANCHI LUCIA"}, {"103", "ESPOSITO NICOL\xD2"}, {"", n}, {"101", "ROSSI MARIO"},
      {"105", "COLOMBO ANDREA"}, {"104", "FERRARI GIULIA"}};
  // Employees without data get empty records. The empty matr marks NOME UNDICI, whose header
  // carries its MATR 123 and whose days are built by hand.
  std::string febExpected;
  std::string marExpected;
  for (const auto &[matr, name] : others) {
    if (!matr.empty()) {
      // The period is the month's first and last day, ddmmyy twice, for example 010211 to 280211.
      febExpected += emptyRecord(matr, name, "010211280211");
      marExpected += emptyRecord(matr, name, "010311310311");
      continue;
    }
    // Days 1 to 27 are zero and day 28's 8:00 is written 0800. Days 29 to 31 are padded so every
    // record keeps 31 blocks.
    febExpected += header("123", n, "010211280211") + std::string(27 * 52, '0') + block("0800") +
                   std::string(3 * 52, '0');
    // Day 2 is MA 8:00 with no ordinary hours. Day 3 is 10:00 less the 2:00 night item, so 0800.
    // On day 4 the seven 0:30 items merge into one NO slot of 3:30, leaving 0450. LUNGO is cut to
    // LUNG, and 99, missing from CAAS, goes out as 99. On day 9 the 3:00 item exceeds the 2:00
    // day, so ordinary stops at 0000. Day 10's 0:20 is 0.333 hours, written 0033.
    std::string days = block("0800") + block("0000", {"MA  0800"}) + block("0800", {"NO  0200"}) +
                       block("0450", {"NO  0350"}) +
                       block("") + block("") + block("0600", {"LUNG0200"}) + block("0700", {"99  0100"}) +
                       block("0000", {"NO  0300"}) + block("0033");
    // Days 11 to 31 carry nothing.
    days += std::string(21 * 52, '0');
    marExpected += header("123", n, "010311310311") + days;
  }
  const std::string febFile = vdz::testing::readAll(dest + "/AB022011.zev");
  const std::string marFile = vdz::testing::readAll(dest + "/AB032011.zev");
  // Six employees give six records of 2570 bytes, the 958-byte header plus 31 × 52.
  EXPECT_EQ(febFile.size(), 6u * 2570);
  EXPECT_EQ(marFile.size(), 6u * 2570);
  EXPECT_EQ(febFile, febExpected);
  // Comparing record by record makes a mismatch name the employee's position instead of dumping
  // both whole files.
  for (size_t r = 0; r < 6; ++r)
    EXPECT_EQ(marFile.substr(r * 2570, 2570), marExpected.substr(r * 2570, 2570)) << "record " << r + 1;
  EXPECT_TRUE(fs::is_regular_file(dest + "/AB032011zev.pdf"));
}

// A day with a seventh payroll code: the file is the one the first six
// make, whole; the warning names the day and the code left out, after the
// missing-code one, and the tool ends with status 1.
TEST_F(MonthlyTest, ExportOfADayWithSevenCodesSaysWhatItLeftOut) {
  installFonts(prog_);
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCoDit, "AB"));
  // Code 88 is exported as STRA; it becomes the day's seventh code once it is added below.
  add("CAAS", {{"CAAS", "  88"}, {"DESAS", "Straordinario"}, {"CEXP", "STRA"}, {"TIPOG", " 3"}});
  const std::string n = "ROSSI MARIO";
  attendance(n, "14/03/2011", " 8:00", " 8:00");
  attendance(n, "15/03/2011", "10:00", "10:00");
  // These give six distinct export codes on 15 March: 1 to 4, then 5 twice (merged into one slot),
  // then 99, which CAAS lacks.
  for (const auto &[code, hours] : std::vector<std::pair<const char *, const char *>>{
           {"   1", " 0:30"}, {"   2", " 0:30"}, {"   3", " 0:30"}, {"   4", " 0:30"}, {"   5", " 1:00"},
           {"   5", " 0:30"}, {"  99", " 0:30"}})
    attendance(n, "15/03/2011", " 0:00", hours, code, " 3", "Voce");
  const std::string dest = root_ + "paghe";
  const std::string zev = dest + "/AB032011.zev";
  const std::string missing = "Alcuni giustificativi non hanno il relativo codice di conversione,\n"
                              "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !\n";
  const ProgramRun six = tool({"export", "03/2011", dest}, true);
  // Code 99 has no payroll code: a warning, so status 1, the file written.
  ASSERT_EQ(six.status, 1) << six.out;
  EXPECT_TRUE(has(six.out, missing)) << six.out;
  EXPECT_FALSE(has(six.out, "più di sei codici")) << six.out;
  const std::string sixFile = vdz::testing::readAll(zev);
  // The file has five records, and ROSSI MARIO is the third, starting at 2 × 2570.
  ASSERT_EQ(sixFile.size(), 5u * 2570);
  // Two night items in one slot of 1:30; 4:00 in slots, 6:00 ordinary.
  EXPECT_EQ(sixFile.substr(2 * 2570 + 958 + 52 * 14, 52),
            block("0600", {"FE  0050", "MA  0050", "PE  0050", "FS  0050", "NO  0150", "99  0050"}));
  // Day d's block sits at record start + 958 + 52 × (d − 1). Day 15, checked above, is 10:00 less
  // 4:00 in slots, so 0600. Day 14 keeps its plain 8:00.
  EXPECT_EQ(sixFile.substr(2 * 2570 + 958 + 52 * 13, 52), block("0800"));

  // The seventh export code is 2:00 of STRA on the same 15 March.
  attendance(n, "15/03/2011", " 0:00", " 2:00", "  88", " 3", "Straordinario");
  const ProgramRun seven = tool({"export", "03/2011", dest});
  EXPECT_EQ(seven.status, 1) << seven.out;
  const std::string leftOut = "Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono "
                              "stati esportati e le loro ore sono state conteggiate come ore ordinarie, pertanto "
                              "potrebbero creare incongruenze col 'Consulente del Lavoro' !\n"
                              "- ROSSI MARIO 15/03/11: STRA 2:00\n";
  ASSERT_TRUE(has(seven.out, leftOut)) << seven.out;
  EXPECT_LT(seven.out.find(missing), seven.out.find(leftOut));
  // The .zev is still written and its path printed despite the warning.
  EXPECT_TRUE(has(seven.out, "ZEV " + zev + "\n")) << seven.out;
  EXPECT_TRUE(fs::is_regular_file(dest + "/AB032011zev.pdf"));
  // A supplement is no paid hour: the file is byte for byte the six codes' one.
  EXPECT_EQ(vdz::testing::readAll(zev), sixFile);
  // rovu.log keeps each warning line with a " - " prefix and CRLF endings.
  EXPECT_TRUE(has(vdz::testing::readAll(folder_.data() + "rovu.log"), " - - ROSSI MARIO 15/03/11: STRA 2:00\r\n"));
}

// The tool's status tells a clean export from one the office cannot take as
// it is: 0 without a warning, 1 with either warning or both, the file
// written whole every time and each warning in rovu.log. A warning changes
// nothing in the file: once the missing code is in CAAS as itself, the file
// is the same byte for byte.
TEST_F(MonthlyTest, ExportEndsWithStatusOneWhenEitherWarningIsGiven) {
  installFonts(prog_);
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCoDit, "AB"));
  // STRA is in CAAS from the start, so the seventh code does not also raise the missing-code
  // warning.
  add("CAAS", {{"CAAS", "  88"}, {"DESAS", "Straordinario"}, {"CEXP", "STRA"}, {"TIPOG", " 3"}});
  const std::string n = "ROSSI MARIO";
  const std::string dest = root_ + "paghe";
  const std::string zev = dest + "/AB032011.zev";
  const std::string log = folder_.data() + "rovu.log";
  const std::string missing = "Alcuni giustificativi non hanno il relativo codice di conversione,\n"
                              "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !\n";
  // This wording, with its "(non esportate)" mark, is what step four must produce. There the six
  // slots hold 9:00 against an 8:00 day, unlike the previous test, where the 10:00 day had 4:00 in
  // slots.
  const std::string leftOut = "Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono "
                              "stati esportati e le loro ore sono state conteggiate come ore ordinarie, tranne "
                              "quelle indicate come non esportate, pertanto potrebbero creare incongruenze col "
                              "'Consulente del Lavoro' !\n"
                              "- ROSSI MARIO 15/03/11: STRA 2:00 (non esportate)\n";
  // Each step applies one data change and then the same export runs and is checked. Changes
  // accumulate across steps.
  struct Step {
    const char *what;
    std::function<void()> change;
    int status;
    bool missing, leftOut;
  };
  // The order matters. Step three needs step two's code 99, and the layout check after the loop
  // reads the state left by all five steps.
  const Step steps[] = {
      {"a plain day", [&] { attendance(n, "14/03/2011", " 8:00", " 8:00"); }, 0, false, false},
      {"a code CAAS lacks", [&] { attendance(n, "14/03/2011", " 0:00", " 1:00", "  99", " 3", "Voce"); }, 1, true,
       false},
      {"that code in CAAS as itself",
       [&] { add("CAAS", {{"CAAS", "  99"}, {"DESAS", "Voce"}, {"CEXP", "99"}, {"TIPOG", " 3"}}); }, 0, false, false},
      {"seven codes over the day's paid hours",
       [&] {
         attendance(n, "15/03/2011", " 8:00", " 8:00");
         for (const char *code : {"   1", "   2", "   3", "   4", "   5", "  99"})
           attendance(n, "15/03/2011", " 0:00", " 1:30", code, " 3", "Voce");
         attendance(n, "15/03/2011", " 0:00", " 2:00", "  88", " 3", "Straordinario");
       },
       1, false, true},
      {"both",
       [&] {
         attendance(n, "16/03/2011", " 8:00", " 8:00");
         attendance(n, "16/03/2011", " 0:00", " 1:00", "  98", " 3", "Voce");
       },
       1, true, true},
  };
  std::string previous;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Removing the log first leaves only this run's lines in it. A run without warnings may create
    // no log at all, which is read as empty text.
    fs::remove(log);
    const ProgramRun r = tool({"export", "03/2011", dest}, true);
    EXPECT_EQ(r.status, step.status) << r.out;
    EXPECT_EQ(has(r.out, missing), step.missing) << r.out;
    EXPECT_EQ(has(r.out, leftOut), step.leftOut) << r.out;
    if (step.missing && step.leftOut) {
      EXPECT_LT(r.out.find(missing), r.out.find(leftOut));
    }
    EXPECT_TRUE(has(r.out, "ZEV " + zev + "\n")) << r.out;
    const std::string file = vdz::testing::readAll(zev);
    // The file has five records whatever warnings are given, so it is written whole every time.
    ASSERT_EQ(file.size(), 5u * 2570);
    const std::string logged = fs::exists(log) ? vdz::testing::readAll(log) : std::string();
    EXPECT_EQ(has(logged, " - Alcuni giustificativi non hanno il relativo codice di conversione,\r\n"), step.missing)
        << logged;
    EXPECT_EQ(has(logged, " - pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !\r\n"),
              step.missing)
        << logged;
    EXPECT_EQ(has(logged, " - - ROSSI MARIO 15/03/11: STRA 2:00 (non esportate)\r\n"), step.leftOut) << logged;
    // Once code 99 is in CAAS with CEXP 99, the export must give the same bytes the missing code
    // produced, proving the warning changed nothing in the file.
    if (std::string(step.what) == "that code in CAAS as itself") {
      EXPECT_EQ(file, previous);
    }
    previous = file;
  }
  // These are the first sixteen March days of ROSSI MARIO's record. Day 1 is zero and days 2 to 13
  // are zero. Day 14 is 8:00 less 1:00 of 99. Day 15 has no ordinary hours, six 1:30 slots, and
  // STRA left out. Day 16 is 8:00 less 1:00 of 98.
  EXPECT_EQ(vdz::testing::readAll(zev).substr(2 * 2570 + 958, 52 * 16),
            block("") + std::string(12 * 52, '0') + block("0700", {"99  0100"}) +
                block("0000", {"FE  0150", "MA  0150", "PE  0150", "FS  0150", "NO  0150", "99  0150"}) +
                block("0700", {"98  0100"}));
}

// The export's warnings come only once both new files are in the folder:
// the tool held at its first warning (its output a pipe already full, as a
// box waits for the operator) and killed there leaves the new pair.
TEST_F(MonthlyTest, ExportKilledWhileItsWarningWaitsLeavesTheNewPair) {
  installFonts(prog_);
  ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kCoDit, "AB"));
  attendance("ROSSI MARIO", "14/03/2011", " 8:00", " 8:00");
  // Code 99 is absent from CAAS here, so the run must stop at the missing-code warning.
  attendance("ROSSI MARIO", "14/03/2011", " 0:00", " 1:00", "  99", " 3", "Voce");
  const std::string dest = root_ + "paghe/";
  fs::create_directories(dest);
  const std::string zev = dest + "AB032011.zev", copy = dest + "AB032011zev.pdf";
  // Earlier files sit under the same names. The old .zev has the new file's size, 5 × 2570 bytes
  // of '7', so only different content shows it was replaced.
  const std::string oldZev(5 * 2570, '7'), oldCopy = "%PDF-1.4 copia del mese scorso\n";
  std::ofstream(zev, std::ios::binary) << oldZev;
  std::ofstream(copy, std::ios::binary) << oldCopy;
  const std::string log = folder_.data() + "rovu.log";

  // The child's stdout is this pipe. The parent holds the read end open and never reads it, so a
  // write that does not fit blocks the child rather than failing.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // The pipe is filled in non-blocking mode until write stops succeeding, which means the pipe is
  // full.
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  while (::write(out[1], "x", 1) == 1) {
  }
  // Clearing the flags makes the write end blocking again, so the child's first stdout write
  // waits.
  ASSERT_EQ(::fcntl(out[1], F_SETFL, 0), 0);
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
  // dup2 onto fd 1 gives the child a copy without close-on-exec, while the pipe's own descriptors,
  // opened with O_CLOEXEC, close at exec.
  ASSERT_EQ(::posix_spawn_file_actions_adddup2(&actions, out[1], 1), 0);
  // The spawned run does not go through tool(), so the program folder and --yes are passed by
  // hand.
  std::vector<std::string> args{VDZ_TOOL, "--program-dir", prog_, "--yes", "export", "03/2011", dest};
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, VDZ_TOOL, &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The warning goes to rovu.log just before it is printed.
  bool waiting = false;
  // This polls every 10 ms, for at most 30 s, until the warning text reaches rovu.log. If the tool
  // exits first, it is reaped, pid becomes 0 and the loop ends with waiting false.
  int status = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !waiting && std::chrono::steady_clock::now() < end;) {
    waiting = has(vdz::testing::logText(log), "Alcuni giustificativi non hanno il relativo codice di conversione");
    if (!waiting && ::waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // It returns the sorted file names of the destination, so the two snapshots can be compared as
  // lists.
  const auto folderNow = [&] {
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dest))
      files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  // This snapshot is taken while the tool is still blocked on its warning output.
  const std::vector<std::string> whileWaiting = folderNow();
  const std::string zevWaiting = vdz::testing::readAll(zev), copyWaiting = vdz::testing::readAll(copy);
  // Only a child still running is killed and reaped, and then status records the signal.
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ::close(out[0]);
  // If the tool ended before the warning, status holds its exit code and the message reports it.
  ASSERT_TRUE(waiting) << "the tool ended with status " << status << " before its warning";
  EXPECT_TRUE(WIFSIGNALED(status));

  // Both snapshots must show exactly the two names, each rewritten: the .zev at the same size with
  // different bytes, the copy a fresh PDF.
  for (const auto &[when, files, zevNow, copyNow] :
       {std::tuple{"while the warning waits", whileWaiting, zevWaiting, copyWaiting},
        std::tuple{"once killed", folderNow(), vdz::testing::readAll(zev), vdz::testing::readAll(copy)}}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(files, (std::vector<std::string>{"AB032011.zev", "AB032011zev.pdf"}));
    EXPECT_EQ(zevNow.size(), oldZev.size());
    EXPECT_NE(zevNow, oldZev);
    EXPECT_TRUE(copyNow.starts_with("%PDF")) << copyNow.substr(0, 20);
    EXPECT_NE(copyNow, oldCopy);
  }
}

// Without the tool's second argument set, a missing destination is refused before anything is
// created, not even the report PDF in tmp.
TEST_F(MonthlyTest, ExportDestinationMustBeThereOrBeMadeAndWritable) {
  installFonts(prog_);
  const std::string dest = root_ + "nuova/paghe";
  const ProgramRun refused = tool({"export", "03/2011", dest});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.out, "La cartella selezionata non esiste.")) << refused.out;
  EXPECT_FALSE(fs::exists(root_ + "nuova"));
  EXPECT_FALSE(fs::exists(prog_ + "tmp/PrMens.pdf"));

  // A place nobody may write in, root included.
  const ProgramRun unwritable = tool({"export", "03/2011", "/proc/self/"});
  // /proc/self/ accepts no new files even for root, so creating the file fails and no ZEV line
  // appears. With no company code set, the name has no prefix: 032011.zev.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(has(unwritable.out, "Impossibile creare il file di esportazione !\n")) << unwritable.out;
  EXPECT_FALSE(has(unwritable.out, "ZEV "));
  EXPECT_FALSE(fs::exists("/proc/self/032011.zev"));

  // With the second argument true, the same command creates nuova/paghe and writes five full
  // records.
  const ProgramRun made = tool({"export", "03/2011", dest}, true);
  EXPECT_EQ(made.status, 0) << made.out;
  EXPECT_EQ(fs::file_size(dest + "/032011.zev"), 5u * 2570);
}

// prlimit caps file size at 3000 bytes. Crossing it normally raises SIGXFSZ, whose default action
// ends the process, yet the tool must exit with status 1 and a write-error message.
TEST_F(MonthlyTest, AFileSizeLimitIsAWriteErrorNotAKill) {
  installFonts(prog_);
  // The report's writes cross the limit; the tool's own output stays under it.
  const ProgramRun r = runProgram({"prlimit", "--fsize=3000", VDZ_TOOL, "--program-dir", prog_, "report", "mensile",
                                   "03/2011"},
                                  root_ + "out.txt", true);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "Errore nella creazione del PDF: Errore nella scrittura del file: file troppo grande")) << r.out;
  // A PDF cut short by the limit is not left behind.
  EXPECT_FALSE(fs::exists(prog_ + "tmp/PrMens.pdf"));
}

TEST_F(MonthlyTest, ARelativeProgramFolderKeepsItsLocalSettings) {
  installFonts(prog_);
  // The company code goes to INILOC this time. AB in the export name shows that the local settings
  // were found through the relative folder.
  ASSERT_TRUE(FILEINI(G().INILOC).WRITESTRING(ini::kCoDit, "AB"));
  attendance("ROSSI MARIO", "01/03/2011", " 8:00", " 8:00");
  fs::create_directories(root_ + "paghe");
  const fs::path here = fs::current_path();
  // The relative --program-dir resolves against root_, so the working directory moves there and is
  // restored before any assertion can end the test early.
  fs::current_path(root_);
  const ProgramRun r = runProgram({VDZ_TOOL, "--program-dir", fs::relative(prog_, root_).string(), "export",
                                   "03/2011", root_ + "paghe"},
                                  root_ + "out.txt");
  fs::current_path(here);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "ZEV " + root_ + "paghe/AB032011.zev\n")) << r.out;
}

TEST_F(MonthlyTest, SummaryPdfReadsLikeTheAttendanceSheet) {
  installFonts(prog_);
  ASSERT_TRUE(FILEINI(G().INILOC).WRITESTRING(ini::kCoDit, "AB"));
  add("FESTE", {{"DATA", "17/03"}, {"FESTA", "Unità d'Italia"}});
  // ROSSI MARIO's total is six days × 8:30 = 51:00, plus Malattia 8:00, Ferie 4:00 and the 4:00
  // worked on the 10th, which gives the 67:00 expected below.
  for (int d : {1, 2, 3, 4, 7, 8})
    attendance("ROSSI MARIO", StrZero(d, 2) + "/03/2011", " 8:30", " 8:30");
  attendance("ROSSI MARIO", "09/03/2011", " 0:00", " 8:00", "   2", " 2", "Malattia");
  attendance("ROSSI MARIO", "10/03/2011", " 0:00", " 4:00", "   1", " 1", "Ferie");
  attendance("ROSSI MARIO", "10/03/2011", " 4:00", " 4:00");
  attendance("BIANCHI LUCIA", "01/03/2011", " 9:00", " 9:00");
  attendance("BIANCHI LUCIA", "01/03/2011", " 0:00", " 1:00", "   5", " 3", "Notturno");
  // This ROVU row is added directly rather than through attendance.
  add("ROVU", {{"NOME", "FERRARI GIULIA"}, {"DATA", "15/03/2011"}, {"ORE", " 7:45"}, {"OREC", " 7:45"}});
  // Enough employees for the first company to take a second page.
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "ADDETTO " + StrZero(i, 2);
    add("MACCOP", {{"COD", name}, {"NOME", name}, {"DITTA", kCompany}, {"CODCO", " 1"}});
    attendance(name, "14/03/2011", " 8:00", " 8:00");
    attendance(name, "14/03/2011", " 0:00", " 1:00", "   5", " 3", "Notturno");
  }

  const std::string pdf = prog_ + "tmp/PrMens.pdf";
  const ProgramRun normal = tool({"report", "mensile", "03/2011"});
  ASSERT_EQ(normal.status, 0) << normal.out;
  // qpdf --check confirms the file's structure before its text is read.
  EXPECT_EQ(runProgram({"qpdf", "--check", pdf}, root_ + "qpdf.txt").status, 0);
  const std::string text = pdfText(pdf);
  for (const char *expected :
       {"Demo", "Riepilogo Mensile presenze EDILIZIA ALPINA SRL", "Riepilogo Mensile presenze SERVIZI DOLOMITI SNC",
        "Marzo 2011", "Addetto", "Ore giornaliere", "Totali", "Rilevate", "Retribuite", "Ordinarie", "[2]", "[1]",
        "[5]", "RIEPILOGO RETRIBUZIONI EDILIZIA ALPINA SRL", "RIEPILOGO RETRIBUZIONI SERVIZI DOLOMITI SNC",
        "Totale ore retribuite", "Rilevazione presenze ZEV Murro", "67:00", "8:30"})
    EXPECT_TRUE(has(text, expected)) << expected << "\n" << text;
  // The summary writes hours as h:mm; the decimal form 8,50 belongs only to the export copy.
  EXPECT_FALSE(has(text, "8,50"));

  // One footer a page, numbered in order; the company's pages carry its name.
  const std::vector<std::vector<vdz::testing::PdfWord>> pages = vdz::testing::pdfWords(pdf);
  ASSERT_GE(pages.size(), 3u);
  // Each page p must show "Pagina p" and not "Pagina p+1", which catches both missing and repeated
  // footers.
  for (size_t p = 1; p <= pages.size(); ++p) {
    const std::string page = pdfText(pdf, int(p));
    EXPECT_TRUE(has(page, "Pagina " + std::to_string(p))) << page;
    EXPECT_FALSE(has(page, "Pagina " + std::to_string(p + 1)));
  }
  // The second company follows the first's pages, so its name must be on the last page.
  EXPECT_TRUE(has(pdfText(pdf, int(pages.size())), "SERVIZI DOLOMITI SNC"));

  // No two words on top of each other, none outside the margins (10 mm;
  // the footer lies in the bottom margin, under the rule at 200 mm).
  const vdz::testing::LayoutFaults faults = vdz::testing::layoutFaults(pages, 297, 210, {10, 10, 10, 2});
  // The page is given in millimetres, 297 by 210, which is landscape A4.
  EXPECT_TRUE(faults.clean()) << vdz::testing::describe(faults);

  // The export form: decimal hours, payroll codes, no ordinary line per employee.
  const ProgramRun exported = tool({"export", "03/2011", root_ + "paghe"}, true);
  ASSERT_EQ(exported.status, 0) << exported.out;
  const std::string copy = root_ + "paghe/AB032011zev.pdf";
  EXPECT_EQ(runProgram({"qpdf", "--check", copy}, root_ + "qpdf.txt").status, 0);
  const std::string form = pdfText(copy);
  for (const char *expected : {"8,50", "67,00", "[MA]", "[FE]", "[NO]", "[MA] Malattia", "Ordinarie / Straordinarie",
                               "RIEPILOGO RETRIBUZIONI EDILIZIA ALPINA SRL"})
    EXPECT_TRUE(has(form, expected)) << expected << "\n" << form;
  // The reverse check: h:mm stays out of the export form.
  EXPECT_FALSE(has(form, "8:30"));
}

} // namespace
