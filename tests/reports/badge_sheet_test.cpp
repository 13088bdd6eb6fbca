// The badge sheet: where each label lands (read from the content stream),
// the photo and plain layouts, photos that must not be used, and what a
// failed run leaves.
#include "punches_fixture.h"
#include "pdf_support.h"

#include "reports/PrTess.h"
#include "shell/services/Globals.h"
#include "support/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace punchtest;
using vdz::reports::OPZTESS;
using vdz::reports::PRTESS;
using vdz::reports::RIGATESS;

namespace {

struct Origin {
  double x, y;
};

// Every label draws its top rule at y0 + 4 and its bottom rule at y0 + 40,
// both 72.2 long: the label origins, in drawing order.
std::vector<Origin> labelOrigins(const std::string &pdf, int page) {
  static const std::regex rule(R"(^([0-9.]+) -([0-9.]+) m ([0-9.]+) -([0-9.]+) l S$)");
  std::vector<Origin> rules;
  for (const std::string &l : pageLines(pdf, page)) {
    std::smatch m;
    if (std::regex_match(l, m, rule) && std::abs(std::stod(m[3]) - std::stod(m[1]) - 72.2) < 1e-6)
      rules.push_back({std::stod(m[1]), std::stod(m[2])});
  }
  std::vector<Origin> out;
  for (size_t i = 0; i + 1 < rules.size(); i += 2)
    out.push_back({rules[i].x, rules[i].y - 4});
  return out;
}

void expectOrigins(const std::vector<Origin> &got, const std::vector<Origin> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-6) << "label " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << "label " << i;
  }
}

RIGATESS person(int n, bool selected = true) {
  const std::string s = std::to_string(n);
  return {"ADDETTO " + s, "10" + s, "DITTA " + s, "", "", selected};
}

class BadgeSheet : public ReportFolder {
protected:
  std::string run(const std::vector<RIGATESS> &rows, const OPZTESS &opt) {
    PRTESS report(prog_, data_ + "foto/");
    const auto done = report.STPDF(pdf_, rows, opt);
    EXPECT_TRUE(done.written) << done.reason;
    EXPECT_TRUE(qpdfCheck(pdf_));
    return vdz::testing::readAll(pdf_);
  }
  std::string pdf_ = "";
  void SetUp() override {
    ReportFolder::SetUp();
    pdf_ = prog_ + "PrTess.pdf";
    std::filesystem::create_directories(data_ + "foto/Reparto");
  }
};

TEST_F(BadgeSheet, FirstLabelOffsetAppliesToTheFirstPageOnly) {
  struct Case {
    int label;
    int people;
    std::vector<Origin> first, second;
  };
  const Case cases[] = {
      // Column 2, row 1: the first badge on the right, the next row below.
      {2, 2, {{108.2, 10.3}, {29, 56.7}}, {}},
      // Column 1, row 6: two on the last row, the third on a fresh page.
      {11, 3, {{29, 242.3}, {108.2, 242.3}}, {{29, 10}}},
      // Thirteen from label 1: twelve, then one alone on page 2.
      {1, 13,
       {{29, 10.3}, {108.2, 10.3}, {29, 56.7}, {108.2, 56.7}, {29, 103.1}, {108.2, 103.1}, {29, 149.5},
        {108.2, 149.5}, {29, 195.9}, {108.2, 195.9}, {29, 242.3}, {108.2, 242.3}},
       {{29, 10}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("label " + std::to_string(c.label));
    std::vector<RIGATESS> rows;
    for (int i = 1; i <= c.people; ++i) {
      rows.push_back(person(i));
      // An unselected row takes no label.
      rows.push_back(person(100 + i, false));
    }
    const std::string pdf = run(rows, vdz::reports::firstLabel(c.label, false));
    expectOrigins(labelOrigins(pdf, 1), c.first);
    expectOrigins(labelOrigins(pdf, 2), c.second);
    EXPECT_EQ(pages(pdf_), c.second.empty() ? 1 : 2);
    EXPECT_FALSE(has(text(pdf_), "ADDETTO 101"));
  }
}

TEST_F(BadgeSheet, PhotoAndPlainLabels) {
  pdftest::writeFile(data_ + "foto/Reparto/Rossi.JPG", pdftest::makeJpeg(29, 35, 3));
  pdftest::writeFile(data_ + "foto.jpg", pdftest::makeJpeg(8, 8, 3));
  std::filesystem::create_symlink(data_ + "foto.jpg", data_ + "foto/fuori.jpg");
  const std::vector<RIGATESS> rows = {
      // Stored with a backslash and in another case: found.
      {"ROSSI MARIO", "1001", "EDILIZIA ALPINA SRL", "      101", "reparto\\rossi.jpg", true},
      // Names leaving the folder, directly or through a link: plain labels.
      {"VERDI ANNA", "1002", "EDILIZIA ALPINA SRL", "", "..\\foto.jpg", true},
      {"NERI LUCA", "1003", "EDILIZIA ALPINA SRL", "", "fuori.jpg", true},
      // A missing photo: plain.
      {"BLU ELENA", "1004", "SERVIZI DOLOMITI SNC", "104", "manca.jpg", true},
  };
  const std::string pdf = run(rows, {1, 1, true});
  const std::string list = runProgram({"pdfimages", "-list", pdf_}, root_ + "img.txt").out;
  EXPECT_TRUE(has(list, " 29    35  rgb     3   8  jpeg")) << list;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list; // two heading lines, one picture

  const auto lines = pageLines(pdf, 1);
  // The picture beside the first label's texts, 29 x 35 at (29, 14.8).
  EXPECT_NE(std::find(lines.begin(), lines.end(), "q 29 0 0 35 29 -49.8 cm /I1 Do Q"), lines.end());
  const auto shown = shownTexts(pdf, 1);
  for (const char *t : {"Demo", "ROSSI MARIO", "L.U.L. 101", "EDILIZIA ALPINA SRL", "#1001", "#1002", "L.U.L. 104",
                        "Rilevazione Vudadoze ZEV Murro Sas          vudadoze"})
    EXPECT_TRUE(contains(shown, t)) << t;
  // A blank payroll number leaves its line out.
  EXPECT_FALSE(contains(shown, "L.U.L. "));
  const std::string raw = pdf;
  EXPECT_TRUE(has(raw, "/BaseFont /Courier-Bold"));
  // No frame around a label: only the two rules per label are lines.
  EXPECT_EQ(labelOrigins(pdf, 1).size(), 4u);
}

TEST_F(BadgeSheet, PhotoTheWriterRefusesLeavesNoFile) {
  pdftest::writeFile(data_ + "foto/rotta.jpg", "non e' un jpeg");
  std::ofstream(pdf_) << "copia vecchia";
  PRTESS report(prog_, data_ + "foto/");
  const auto done = report.STPDF(pdf_, {{"ROSSI MARIO", "1001", "X", "", "rotta.jpg", true}}, {1, 1, true});
  EXPECT_FALSE(done.written);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  EXPECT_EQ(boxes_.texts(vdz::outside::MessageRecorder::Kind::Error).size(), 1u);
}

TEST_F(BadgeSheet, WriteCutShortLeavesNoPartialFile) {
  std::vector<RIGATESS> rows;
  for (int i = 1; i <= 13; ++i)
    rows.push_back(person(i));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The disk fills up after a few bytes of the file.
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {2000, 2000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    PRTESS report(prog_, data_ + "foto/");
    const auto done = report.STPDF(pdf_, rows, {1, 1, false});
    ::_exit(done.written ? 1 : done.reason.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST(BadgeLabelChooser, NumbersLabelsRowByRow) {
  const int expected[][3] = {{1, 1, 1}, {2, 2, 1}, {3, 1, 2}, {8, 2, 4}, {11, 1, 6}, {12, 2, 6}};
  for (const auto &e : expected) {
    const OPZTESS o = vdz::reports::firstLabel(e[0], true);
    EXPECT_EQ(o.column, e[1]) << e[0];
    EXPECT_EQ(o.row, e[2]) << e[0];
  }
}

} // namespace

namespace {

TEST_F(BadgeSheet, LongNamesAndCompaniesKeepToTheirOwnBands) {
  pdftest::writeFile(data_ + "foto/wide.jpg", pdftest::makeJpeg(29, 35, 3));
  // The fields' full widths in wide letters, with and without a photo.
  const std::string name = "WMWMWMÒ D'AMMWWÈ MMWWMM WWMMWWMMWWM";
  const std::string company = "COSTRUZIONI WWMMWW E RESTAURI MMWWMM";
  vdz::G().NOMEINST = std::string(117, 'W');
  const std::vector<RIGATESS> rows = {
      {name, "1001", company, "123456789", "wide.jpg", true},
      {name, "1002", company, "123456789", "", true},
      {"ROSSI MARIO", "1003", "EDILIZIA ALPINA SRL", "101", "wide.jpg", true},
      {"ROSSI MARIO", "1004", "EDILIZIA ALPINA SRL", "101", "", true},
  };
  run(rows, {1, 1, true});
  const auto words = vdz::testing::pdfWords(pdf_);
  ASSERT_EQ(words.size(), 1u);
  const auto faults = vdz::testing::layoutFaults(words, vdz::testing::pdfRules(pdf_), 210, 297, {10, 5, 10, 5});
  EXPECT_TRUE(faults.clean()) << vdz::testing::describe(faults);
  // Every word of the name and the company shows whole, on each label.
  for (const std::string &text : {name, company}) {
    std::istringstream in(text);
    for (std::string word; in >> word;)
      EXPECT_GE(std::count_if(words[0].begin(), words[0].end(), [&](const auto &w) { return w.text == word; }), 2)
          << word;
  }
}

} // namespace
