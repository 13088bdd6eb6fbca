// The job-order month summary and the period totals: what the gatherings
// take from the attendance table and in which order, and what the three
// report classes print.
#include "reports/PrMenb.h"
#include "reports/PrSald.h"
#include "reports/TotalsData.h"

#include "pdf_support.h"
#include "totals_fixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace vdz;
using namespace vdz::reports;
using totalstest::day;
using totalstest::Rec;

namespace {

// Quotes a present value so a stored leading blank shows (' 2:00' as stored, '5:30' as summed),
// and prints ~ for a day with no hours.
std::string optText(const std::optional<std::string> &v) { return v ? "'" + *v + "'" : "~"; }

class Gathering : public totalstest::TotalsData {};

TEST_F(Gathering, GroupTotalsKeepFirstMetOrderAndSumBlankGroupsTogether) {
  // Two dates, given out of order: "ZETA" is met on 1 March, "ALFA" only on
  // 2 March, so ALFA comes last although it sorts first.
  add({"1", "ROSSI", day(2, 3), "C1", "ALFA", "DITTA B", "SEDE", "L2", " 1:00"});
  add({"1", "ROSSI", day(1, 3), "C2", "ZETA", "DITTA A", "SEDE", "L1", " 8:00"});
  // BIANCHI's two blank records fall on 1 and 2 March and still sum into one blank group: 2:30 +
  // 0:45 = 3:15.
  add({"2", "BIANCHI", day(1, 3), "", "", "", "", "", " 2:30"});
  add({"2", "BIANCHI", day(2, 3), "", "", "", "", "", " 0:45"});
  add({"2", "BIANCHI", day(2, 3), "C2", "ZETA", "DITTA A", "SEDE", "L1", " 0:30"});
  add({"3", "VERDI", day(31, 12, 2010), "C2", "ZETA", "DITTA A", "SEDE", "L1", " 9:00"}); // before the range

  const std::string blank60(60, ' ');
  // Groups come in the order of the date each is first met, with ties on one date ordered by group
  // text; a sum comes back without the stored leading blank.
  const auto rows = RIGATOTROWS(rovu(), TotalsKind::Commessa, day(1, 1), day(15, 6));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].group, blank60); // blanks sort before letters on 1 March
  EXPECT_EQ(rows[0].hours, "3:15");
  EXPECT_EQ(rows[1].group, PadR("ZETA", 60));
  // ZETA is ROSSI's 8:00 on 1 March plus BIANCHI's 0:30 on 2 March; VERDI's 9:00 on 31 December
  // 2010 falls outside the range.
  EXPECT_EQ(rows[1].hours, "8:30");
  EXPECT_EQ(rows[2].group, PadR("ALFA", 60));
  EXPECT_EQ(rows[2].hours, " 1:00"); // one record: as stored

  // An empty from date reaches back to the earliest record.
  const auto all = RIGATOTROWS(rovu(), TotalsKind::Ditta, Date(), day(15, 6));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].group, PadR("DITTA A", 35));
  // With the open start VERDI's 2010 record counts: 8:00 + 0:30 + 9:00 = 17:30, and DITTA A leads
  // because 31 December 2010 is the earliest date.
  EXPECT_EQ(all[0].hours, "17:30");
  EXPECT_EQ(AllTrim(all[1].group), "");
  EXPECT_EQ(AllTrim(all[2].group), "DITTA B");

  // Only 2 March: the blank line, L1 and L2 share that one date, so they come in text order.
  const auto lines = RIGATOTROWS(rovu(), TotalsKind::Linea, day(2, 3), day(2, 3));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(AllTrim(lines[0].group), "");
  EXPECT_EQ(AllTrim(lines[1].group), "L1");
  EXPECT_EQ(AllTrim(lines[2].group), "L2");
}

TEST_F(Gathering, SiteTotalsPerSiteAndEmployee) {
  add({"1", "ROSSI", day(1, 3), "", "", "", "A", "", " 4:00"});
  add({"2", "BIANCHI", day(1, 3), "", "", "", "B", "", " 1:00"});
  add({"1", "ROSSI", day(2, 3), "", "", "", "B", "", " 2:00"});
  add({"1", "ROSSI", day(3, 3), "", "", "", "A", "", " 4:30"});

  // The key is the site followed by the name padded to 35, one row per site and employee met in
  // the range.
  const auto rows = RIGASEDEROWS(rovu(), day(1, 3), day(3, 3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "A" + PadR("ROSSI", 35));
  EXPECT_EQ(rows[0].site, PadR("A", 30));
  // ROSSI at site A on 1 and 3 March: 4:00 + 4:30 = 8:30.
  EXPECT_EQ(rows[0].hours, "8:30");
  EXPECT_EQ(rows[1].key, "B" + PadR("BIANCHI", 35));
  EXPECT_EQ(rows[2].key, "B" + PadR("ROSSI", 35));
  EXPECT_EQ(rows[2].hours, " 2:00");
}

TEST_F(Gathering, JobOrderRunsOfTheMonth) {
  // Job order codes are stored right-aligned.
  const std::string seven = PadL("7", 12);
  add({"1", "ROSSI", day(3, 2), seven.c_str(), "Scavi", "DITTA A", "", "", " 4:00"});
  add({"1", "ROSSI", day(3, 2), seven.c_str(), "Scavi", "DITTA A", "", "", " 1:30"});
  add({"1", "ROSSI", day(28, 2), seven.c_str(), "Scavi", "DITTA A", "", "", " 8:00"});
  add({"2", "ROSSI", day(4, 2), seven.c_str(), "Scavi", "DITTA A", "", "", " 3:00"}); // same name, other code
  add({"1", "ROSSI", day(5, 2), "", "", "DITTA A", "", "", " 2:00"});
  add({"1", "ROSSI", day(1, 3), seven.c_str(), "Scavi", "DITTA A", "", "", " 9:00"}); // next month

  // The 1 March record lies outside February, and ROSSI's codes 1 and 2 give two separate rows.
  const auto rows = RIGACOMMROWS(rovu(), 2011, 2);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto &r : rows)
    EXPECT_EQ(r.days.size(), 28u);
  // A blank job order prints as one blank; a filled one prints as its code in brackets without its
  // right-aligning blanks, then the description padded to 60.
  EXPECT_EQ(rows[0].jobOrder, " ");
  EXPECT_EQ(optText(rows[0].days[4]), "' 2:00'");
  EXPECT_EQ(rows[1].jobOrder, "[7] " + PadR("Scavi", 60));
  EXPECT_EQ(rows[1].name, PadR("ROSSI", 35));
  EXPECT_EQ(rows[1].company, PadR("DITTA A", 35));
  // 3 February: 4:00 + 1:30 = 5:30, summed without the leading blank; the 28th keeps the ' 8:00'
  // of its single record.
  EXPECT_EQ(optText(rows[1].days[2]), "'5:30'");
  EXPECT_EQ(optText(rows[1].days[27]), "' 8:00'");
  // Code 1 worked nothing on 4 February; the 3:00 of that day belongs to code 2's row.
  EXPECT_EQ(optText(rows[1].days[3]), "~");
  EXPECT_EQ(optText(rows[2].days[3]), "' 3:00'");
}

TEST(TotalsDates, RangeChecksAgainstToday) {
  clock::ScopedFixedClock clock(clock::DateTime{day(15, 6), 10});
  // TOTALSDATECHECK answers 0 for a usable range, even with an empty from. It answers 1 when the
  // from date lies past today, even with the to past today too. It answers 2 for a to past today,
  // a from after the to, or an empty to.
  struct Case {
    Date from, to;
    int expected;
  } cases[] = {
      {day(1, 1), day(15, 6), 0},  {Date(), day(15, 6), 0},      {day(16, 6), day(16, 6), 1},
      {day(1, 1), day(16, 6), 2},  {day(2, 2), day(1, 2), 2},     {day(1, 1), Date(), 2},
      {Date(), Date(), 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TOTALSDATECHECK(c.from, c.to), c.expected) << c.from.text() << " " << c.to.text();
  // The period prints years in two digits, and the label is the printed name of the grouping.
  EXPECT_EQ(OPZTOTOF(TotalsKind::Linea, day(1, 1), day(31, 12)).period, "dal 01/01/11 al 31/12/11");
  EXPECT_EQ(OPZTOTOF(TotalsKind::Sede, day(1, 1), day(31, 12)).label, "Sede o Cantiere");
  // An open start prints as nothing, not as the empty date's "  /  /  ".
  EXPECT_EQ(OPZTOTOF(TotalsKind::Sede, Date(), day(31, 12)).period, "dal  al 31/12/11");
}

// The report classes, checked through the outside PDF tools.
class TotalsPdf : public pdftest::PdfTest {
protected:
  // Fails the test when qpdf finds the file broken, then returns pdftotext's layout text; pages
  // counts the form feeds, one of which pdftotext writes after each page.
  std::string layout(const std::string &file, int &pages) {
    int status = 0;
    const std::string check = pdftest::run({"qpdf", "--check", file}, status, true);
    EXPECT_EQ(status, 0) << check;
    const std::string text = pdftest::run({"pdftotext", "-layout", file, "-"}, status);
    EXPECT_EQ(status, 0);
    pages = int(std::count(text.begin(), text.end(), '\f'));
    return text;
  }
  std::string file(const char *name) { return (dir / name).string(); }
};

// The words of a line, blanks between them collapsed.
std::string squeeze(const std::string &s) { return std::regex_replace(s, std::regex(" +"), " "); }

TEST_F(TotalsPdf, SaldTotalsTheGroups) {
  PRSALD r(pdftest::fontDir());
  // The blank group still counts toward the total: 8:00 + 1:30 = 9:30.
  const std::vector<RIGATOT> rows = {{PadR("Scavi", 60), " 8:00"}, {PadR("", 60), "1:30"}};
  ASSERT_TRUE(r.STPDF(file("s.pdf"), rows, {"Commessa", "dal 01/01/11 al 31/12/11"}));
  int pages = 0;
  const std::string text = squeeze(layout(file("s.pdf"), pages));
  EXPECT_EQ(pages, 1);
  EXPECT_NE(text.find("Totali ore per Commessa"), std::string::npos);
  EXPECT_NE(text.find("dal 01/01/11 al 31/12/11"), std::string::npos);
  EXPECT_NE(text.find("Commessa Ore"), std::string::npos);
  EXPECT_NE(text.find("Scavi 8:00"), std::string::npos);
  EXPECT_NE(text.find("Totale 9:30"), std::string::npos);
  EXPECT_NE(text.find("Pagina 1"), std::string::npos);
}

TEST_F(TotalsPdf, SaldcPrintsEachRunOfASiteAsAGroup) {
  PRSALDC r(pdftest::fontDir());
  // Sites come padded to their field: the heading is centred without the blanks.
  std::vector<RIGASEDE> rows = {{"AROSSI", PadR("A", 30), "ROSSI", "4:00"},
                                {"BVERDI", "B", "VERDI", "1:00"},
                                {"ABIANCHI", "A", "BIANCHI", " 2:15"}};
  // Enough rows of site B for a second page.
  for (int i = 0; i < 60; ++i)
    rows.insert(rows.begin() + 2, {"BX", "B", "NOME " + std::to_string(i), "0:01"});
  // The rows make three runs of sites: A, then B with VERDI's 1:00 and sixty rows of 0:01, then A
  // again. So A is subtotalled twice and B totals 2:00.
  ASSERT_TRUE(r.STPDF(file("c.pdf"), rows, {"Sede o Cantiere", "dal 01/03/11 al 31/03/11"}));
  int pages = 0;
  const std::string text = squeeze(layout(file("c.pdf"), pages));
  EXPECT_EQ(pages, 2);
  const std::string pdf = pdftest::readFile(file("c.pdf"));
  // In the raw PDF the site is drawn as the string (A), never with its trailing blanks.
  EXPECT_NE(pdf.find("(A) Tj"), std::string::npos);
  EXPECT_EQ(pdf.find("(A "), std::string::npos);
  // Site A twice, each with its own subtotal.
  EXPECT_NE(text.find("Totale ore A 4:00"), std::string::npos);
  EXPECT_NE(text.find("Totale ore A 2:15"), std::string::npos);
  EXPECT_NE(text.find("Totale ore B 2:00"), std::string::npos);
  // Grand total 4:00 + 2:00 + 2:15 = 8:15.
  EXPECT_NE(text.find("Totale 8:15"), std::string::npos);
  // The second page repeats the titles and the headings.
  const size_t second = text.find('\f');
  // The text of page 2 starts at the first form feed, the one that ends page 1.
  ASSERT_NE(second, std::string::npos);
  const std::string page2 = text.substr(second);
  EXPECT_NE(page2.find("Totali ore per Sede o Cantiere"), std::string::npos);
  EXPECT_NE(page2.find("dal 01/03/11 al 31/03/11"), std::string::npos);
  EXPECT_NE(page2.find("Addetto Ore"), std::string::npos);
  EXPECT_NE(page2.find("Pagina 2"), std::string::npos);
}

TEST_F(TotalsPdf, SaldcWithoutRows) {
  PRSALDC r(pdftest::fontDir());
  // With no rows the report is still written, with its headings and a zero total.
  ASSERT_TRUE(r.STPDF(file("e.pdf"), {}, {"Sede o Cantiere", "dal 01/03/11 al 31/03/11"}));
  int pages = 0;
  const std::string text = squeeze(layout(file("e.pdf"), pages));
  EXPECT_NE(text.find("Totale ore"), std::string::npos);
  EXPECT_NE(text.find("Totale 0:00"), std::string::npos);
}

// Builds a month row as the gathering would: n empty day slots, with hours placed by day number so
// that day 1 is slot 0. Name and company are padded to 35 and the job order is kept as given.
RIGACOMM commRow(const char *name, const char *company, const char *jobOrder,
                 std::initializer_list<std::pair<int, const char *>> hours, int n = 28) {
  RIGACOMM r;
  r.days.resize(size_t(n));
  for (const auto &[d, h] : hours)
    r.days[size_t(d - 1)] = h;
  r.name = PadR(name, 35);
  r.company = PadR(company, 35);
  r.jobOrder = jobOrder;
  return r;
}

TEST_F(TotalsPdf, MenbGroupsByJobOrderAndCompany) {
  PRMENB r(pdftest::fontDir());
  // February 2011: 28 days; the 5th and 6th are a Saturday and a Sunday.
  const std::vector<RIGACOMM> rows = {
      commRow("ROSSI", "DITTA A", "[7] Scavi", {{1, " 4:00"}, {2, "3:30"}}),
      commRow("VERDI", "DITTA B", "[7] Scavi", {{3, " 1:00"}}),
      commRow("NERI", "DITTA A", "[9] Ponte", {{5, " 2:00"}, {28, " 0:15"}}),
  };
  // Pages follow job order and company: [7] Scavi with DITTA A, [7] Scavi with DITTA B, then [9]
  // Ponte with DITTA A.
  ASSERT_TRUE(r.STPDF(file("m.pdf"), rows, {"Febbraio 2011", 2, 2011}));
  EXPECT_NEAR(r.dayWidth(), 8.536, 0.001);
  int pages = 0;
  const std::string text = squeeze(layout(file("m.pdf"), pages));
  EXPECT_EQ(pages, 3); // one page per job order and company
  EXPECT_NE(text.find("Riepilogo Mensile presenze [7] Scavi"), std::string::npos);
  EXPECT_NE(text.find("Febbraio 2011"), std::string::npos);
  EXPECT_NE(text.find("Ore giornaliere DITTA A"), std::string::npos);
  EXPECT_NE(text.find("Ore giornaliere DITTA B"), std::string::npos);
  // The job-order total spans both companies: 4:00 + 3:30 + 1:00 = 8:30.
  EXPECT_NE(text.find("Totale [7] Scavi 8:30"), std::string::npos);
  EXPECT_NE(text.find("Riepilogo Mensile presenze [9] Ponte"), std::string::npos);
  // [9] Ponte has a single company: its 2:00 + 0:15 shows only as Totali 2:15, with no Totale [9]
  // line.
  EXPECT_NE(text.find("Totali 2:15"), std::string::npos);
  EXPECT_EQ(text.find("Totale [9]"), std::string::npos);

  // Yellow weekend columns: the fill colour is set and rectangles filled.
  const std::string pdf = pdftest::readFile(dir / "m.pdf");
  EXPECT_NE(pdf.find("1 1 0 rg"), std::string::npos);
  EXPECT_NE(pdf.find("re f"), std::string::npos);
}

TEST_F(TotalsPdf, MenbWithoutRowsWritesNothing) {
  pdftest::writeFile(dir / "old.pdf", "old");
  PRMENB r(pdftest::fontDir());
  // With no rows STPDF answers false, and an older file of that name is removed as well.
  EXPECT_FALSE(r.STPDF(file("old.pdf"), {}, {"Marzo 2011", 3, 2011}));
  EXPECT_FALSE(std::filesystem::exists(dir / "old.pdf"));
}

} // namespace
