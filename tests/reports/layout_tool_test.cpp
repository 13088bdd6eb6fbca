// The reports an office prints for a month, rendered by vudadoze-tool and
// read back word by word: no word may be drawn over another, none may leave
// the printable area. The office is made in-process with long names, long
// departments and descriptions, names whose words fit their cells only at a
// smaller size, and one day with more punches than a page's row takes.
// VDZ_LAYOUT_EMPLOYEES sets its size (12; 200 under the soak label).
#include "monthly_fixture.h"

#include "platform/profile.h"
#include "reports/pdf/Razev.h"
#include "shell/session/Password.h"
#include "support/pdf_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>

using namespace monthlytest;
using namespace vdz;
namespace vt = vdz::testing;

namespace {

// Appends rows to one table through a single handle.
class Rows {
public:
  explicit Rows(const char *table)
      : decl_(tables::findTable(table)), t_(*decl_, tableFolders()) {}

  void add(const Fields &fields) {
    ASSERT_TRUE(t_.isOpen()) << t_.openError();
    ASSERT_TRUE(t_.append().ok());
    for (const auto &[name, value] : fields) {
      const tables::FieldDecl *f = decl_->field(name);
      ASSERT_NE(f, nullptr) << name;
      const dbf::Status s = f->type == 'D' ? t_.put(name, Date::fromText(value))
                            : f->type == 'N' ? t_.put(name, Val(value))
                                             : t_.put(name, value);
      ASSERT_TRUE(s.ok()) << name << "=" << value << ": " << s.text();
    }
  }
  void close() {
    ASSERT_TRUE(t_.commit().ok());
    ASSERT_TRUE(t_.close().ok());
  }

private:
  const tables::TableDecl *decl_;
  tables::TableServer t_;
};

struct Person {
  std::string nome, ditta, reparto;
};

// Names up to the field's 35 characters, as an office has some, each its own.
std::vector<Person> office(int n) {
  static const char *const surnames[] = {"LOMBARDI", "DE LUCA", "BIANCHI", "SANTANGELO", "ROSSI", "DELL'ACQUA"};
  static const char *const names[] = {"CHIARA",        "LUCIA", "MASSIMILIANO GIANFRANCESCO", "MARIA ANTONIETTA",
                                      "GIOVANNI BATTISTA", "ANNA"};
  static const char *const companies[] = {"EDILIZIA ALPINA SRL", "COSTRUZIONI E RESTAURI DOLOMITI SPA"};
  static const char *const departments[] = {"AMMINISTRAZIONE", "PRODUZIONE E LOGISTICA 2", "UFFICIO"};
  std::vector<Person> v;
  for (int i = 0; i < n; ++i)
    v.push_back({Left(std::string(surnames[i % 6]) + " " + std::to_string(i) + " " + names[(i + i / 6) % 6], 35),
                 companies[i % 2], departments[i / 2 % 3]});
  // The field's full 35 characters in wide letters and accents, in pairs
  // that differ only in their last letter.
  for (int i = 3; i + 1 < n; i += 5) {
    const std::string stem = Left("WMWMWMÒ D'AMMWWÈ MMWWMM " + std::to_string(i) + " WWMMWWMMWWMMWWMM", 34);
    v[size_t(i)].nome = stem + "A";
    v[size_t(i + 1)].nome = stem + "O";
  }
  // Words too wide for the narrowest name cell at its own size that fit it
  // at a smaller one: an apostrophe, an accent, a hyphenated word.
  if (n > 2) {
    v[1].nome = "ZOË D'ARCANGELO";
    v[2].nome = "BRAMBILLA-WWWWWWWWW ALESSANDRA";
  }
  // Named apart: the one whose day of punches runs over two pages.
  v.front().nome = "ZANARDELLI PIERLUIGI";
  return v;
}

// The words of a name as a line may end after them: at blanks, and after a
// hyphen inside a word ("BRAMBILLA-", "WWWWWWWWW").
std::vector<std::string> nameWords(const std::string &name) {
  std::vector<std::string> out;
  std::istringstream words(name);
  for (std::string word; words >> word;) {
    for (size_t hyphen; (hyphen = word.find('-', 1)) != std::string::npos && hyphen + 1 < word.size();) {
      out.push_back(word.substr(0, hyphen + 1));
      word.erase(0, hyphen + 1);
    }
    out.push_back(word);
  }
  return out;
}

// The words of `names` that a cell `cellWidth` mm wide shows whole at the
// smallest size (5 pt, in `font`), and so must print unbroken.
std::vector<std::string> wordsThatFit(const std::vector<std::string> &names, const std::string &font,
                                      double cellWidth) {
  reports::RAZEV measure("P", "mm", VDZ_FONT_DIR "/");
  measure.OPEN();
  measure.ADDPAGE();
  measure.SETFONT(font, "", 5);
  std::vector<std::string> out;
  for (const std::string &name : names)
    for (const std::string &word : nameWords(name))
      // The cell keeps half a millimetre free at each side.
      if (measure.GETSTRINGWIDTH(word) <= cellWidth - 1)
        out.push_back(word);
  return out;
}

// True when `word` stands in one piece on some page: drawn on one line, not
// broken over two.
bool printedUnbroken(const std::vector<std::vector<vt::PdfWord>> &pages, const std::string &word) {
  for (const auto &page : pages)
    for (const vt::PdfWord &w : page)
      if (w.text.find(word) != std::string::npos)
        return true;
  return false;
}

// True when `text` stands whole on a page, on one line or broken over
// several: words that spell it (blanks aside), each one to the right of the
// one before on its line or at the start of a line just below. Nothing of
// it was cut away. (The reading order of the page itself may mix a name's
// lines with the hours beside them.)
bool printedWhole(const std::vector<std::vector<vt::PdfWord>> &pages, const std::string &text) {
  std::string want;
  for (char c : text)
    if (c != ' ')
      want += c;
  for (const auto &page : pages) {
    std::function<bool(size_t, const vt::PdfWord *)> spells;
    spells = [&](size_t at, const vt::PdfWord *before) {
      if (at == want.size())
        return true;
      for (const vt::PdfWord &w : page) {
        if (w.text.empty() || want.compare(at, w.text.size(), w.text) != 0)
          continue;
        if (before) {
          const bool sameLine = std::abs(w.y0 - before->y0) < 1 && w.x0 >= before->x1 - 0.5;
          const bool lineBelow = w.y0 > before->y0 + 1 && w.y0 < before->y1 + 12;
          if (!sameLine && !lineBelow)
            continue;
        }
        if (spells(at + w.text.size(), &w))
          return true;
      }
      return false;
    };
    if (spells(0, nullptr))
      return true;
  }
  return false;
}

std::string hm(int minutes) { return StrZero(minutes / 60, 2) + ":" + StrZero(minutes % 60, 2); }

TEST_F(MonthlyTest, ReportsOfAnOfficeMonthKeepEveryWordInItsCell) {
  installFonts(prog_);
  const char *size = std::getenv("VDZ_LAYOUT_EMPLOYEES");
  const std::vector<Person> staff = office(size && std::atoi(size) > 0 ? std::atoi(size) : 12);
  const int year = 2026, month = 3;

  add("APART", {{"CODU", "  07"}, {"DESU", "USCITA PER SERVIZIO CANTIERE VALLE"}});
  // The longest owner the installation holds, and codes as long as their fields.
  const std::string owner = Left(std::string("STUDIO ASSOCIATO DI CONSULENZA DEL LAVORO WÈMMWÒ DELL'ACQUA E ") +
                                     "MMWWMMWW SOCIETÀ TRA PROFESSIONISTI A RESPONSABILITÀ LIMITATA WWMMWWMMWW",
                                 117);
  ASSERT_TRUE(profile::write(installSettingsPath(prog_), ini::kNomeInst.section, ini::kNomeInst.key, owner));
  add("CONTR", {{"CODCO", "99"}, {"DESCO", "WWMMWWMMWWMMWWMMWWMMWWMMW"}, {"TOR", "5"}, {"ORESET", "80"}});
  add("CAAS", {{"CAAS", "1000"}, {"DESAS", "MATERNITA'"}, {"CEXP", "LUNGOCOD10"}});
  add("CAAS", {{"CAAS", "  12"}, {"DESAS", "MMMMWWWWMMWW"}, {"CEXP", "ST25"}});
  {
    Rows maccop("MACCOP"), rovu("ROVU"), mopers("MOPERS");
    for (size_t e = 0; e < staff.size(); ++e) {
      const Person &p = staff[e];
      const std::string cod = std::to_string(7000 + e);
      maccop.add({{"COD", cod}, {"NOME", p.nome}, {"DITTA", p.ditta}, {"REPARTO", p.reparto}, {"CODCO", " 1"},
                  {"MATR", e % 2 ? "123456789" : ""}});
      for (int d = 1; d <= Date::daysInMonth(year, month); ++d) {
        const Date day = Date::fromYmd(year, month, d);
        if (day.dayOfWeek() == 1 || day.dayOfWeek() == 7 || (e + size_t(d)) % 17 == 0)
          continue;
        // The first employee punched in and out all day long once.
        const int pairs = e == 0 && d == 10 ? 17 : 2;
        for (int k = 0; k < pairs; ++k) {
          const int in = 7 * 60 + 45 + int(e % 7) * 5 + k * 40;
          mopers.add({{"COD", cod}, {"NOME", p.nome}, {"DATA", day.longText()}, {"ORA", hm(in) + ":00"},
                      {"CAT", "01"}, {"REPARTO", p.reparto}});
          mopers.add({{"COD", cod}, {"NOME", p.nome}, {"DATA", day.longText()}, {"ORA", hm(in + 30) + ":00"},
                      {"CAT", "02"}, {"TMOV", k == 0 && e % 5 == 0 ? "  07" : ""}, {"REPARTO", p.reparto}});
        }
        // Hours split between two job orders, as the computation books them.
        const std::string ore = hm(8 * 60 + 10 + int(e % 4) * 10);
        rovu.add({{"COD", cod}, {"NOME", p.nome}, {"DATA", day.longText()}, {"ORE", ore}, {"OREC", hm(6 * 60)},
                  {"ORER", ore}, {"COMM", "101"}, {"DESCOM", "RISTRUTTURAZIONE DEL CAPANNONE INDUSTRIALE DI VIA ROMA"},
                  {"DITTA", p.ditta}, {"REPARTO", p.reparto}});
        rovu.add({{"COD", cod}, {"NOME", p.nome}, {"DATA", day.longText()}, {"ORE", " 0:00"},
                  {"OREC", hm(2 * 60 + 10 + int(e % 4) * 10)}, {"COMM", "102"},
                  {"DESCOM", "MANUTENZIONE STRAORDINARIA IMPIANTI WWMMWWMMWWMMWWMM"}, {"DITTA", p.ditta},
                  {"REPARTO", p.reparto}});
        // Justified hours under the long codes on some days.
        if ((e + size_t(d)) % 5 == 0)
          for (const char *code : {"1000", "  12"})
            rovu.add({{"COD", cod}, {"NOME", p.nome}, {"DATA", day.longText()}, {"ORE", " 0:00"},
                      {"OREC", " 8:00"}, {"GASS", code}, {"TGAS", " 1"},
                      {"DESAS", code[0] == '1' ? "MATERNITA'" : "MMMMWWWWMMWW"}, {"DITTA", p.ditta},
                      {"REPARTO", p.reparto}});
      }
    }
    maccop.close();
    rovu.close();
    mopers.close();
  }

  struct Report {
    const char *name;
    std::vector<std::string> command;
    std::string pdf;
    double width, height;
    // The font of its name cells and their width in mm; none for a report
    // that prints no names.
    std::string nameFont = {};
    double nameWidth = 0;
  };
  const std::string period = StrZero(month, 2) + "/" + std::to_string(year);
  std::vector<std::string> badges{"report", "tessere", "--senza-foto"};
  for (size_t e = 0; e < staff.size() && e < 12; ++e)
    badges.push_back(staff[e].nome);
  const std::vector<Report> reports = {
      {"PRMENB", {"report", "commesse", period}, prog_ + "tmp/PrMenB.pdf", 297, 210, "Times", 25},
      {"PrVeSet", {"week", "16/03/2026", "--pdf", root_ + "PrVeSet.pdf"}, root_ + "PrVeSet.pdf", 297, 210, "Times", 60},
      {"PRING", {"report", "ingressi", period}, prog_ + "PrIng.pdf", 297, 210, "Times", 22},
      {"PrMens", {"report", "mensile", period}, prog_ + "tmp/PrMens.pdf", 297, 210, "Times", 18},
      {"export", {"export", period, root_ + "paghe"}, root_ + "paghe/" + StrZero(month, 2) + "2026zev.pdf", 297, 210,
       "Times", 18},
      {"PrSald", {"report", "totali", "commessa", "01/03/2026", "31/03/2026"}, prog_ + "tmp/PrSald.pdf", 210, 297},
      {"PrTess", badges, prog_ + "PrTess.pdf", 210, 297, "Arial", 72.2},
      {"PrSaldC", {"report", "totali", "sede", "01/03/2026", "31/03/2026"}, prog_ + "tmp/PrSaldC.pdf", 210, 297},
      {"PrContr", {"report", "contratti"}, prog_ + "PrContr.pdf", 210, 297},
  };
  for (const Report &r : reports) {
    SCOPED_TRACE(r.name);
    const ProgramRun run = tool(r.command, true);
    ASSERT_EQ(run.status, 0) << run.out;
    const auto pages = vt::pdfWords(r.pdf);
    ASSERT_FALSE(pages.empty()) << r.pdf;
    // Left, right and top margins of 10 mm; the footer stands in the bottom
    // one; the badges use the sheet to 5 mm from its top and bottom.
    const vt::PrintArea area = std::string(r.name) == "PrTess" ? vt::PrintArea{10, 5, 10, 5} : vt::PrintArea{10, 10, 10, 5};
    const vt::LayoutFaults faults = vt::layoutFaults(pages, vt::pdfRules(r.pdf), r.width, r.height, area);
    std::printf("%s: %zu pages, %s", r.name, pages.size(), vt::describe(faults, 0).c_str());
    EXPECT_TRUE(faults.clean()) << vt::describe(faults);
    // Names and the owner print whole, so no two employees read alike.
    // Nothing was cut, and the owner stands in the header and in the footer,
    // each word of it twice. (A badge's owner line is one small line: there
    // it may end in "…".)
    if (std::string(r.name) != "PrTess") {
      for (const auto &page : pages)
        for (const vt::PdfWord &w : page)
          EXPECT_EQ(w.text.find("\u2026"), std::string::npos) << w.text;
      std::istringstream words(owner);
      for (std::string word; words >> word;) {
        EXPECT_GE(std::count_if(pages.front().begin(), pages.front().end(),
                                [&](const vt::PdfWord &w) { return w.text == word; }),
                  2)
            << word;
      }
    }
    const std::string name = r.name;
    const size_t named = name.rfind("PrSald", 0) == 0 || name == "PrContr" ? 0
                         : name == "PrTess"                                                 ? 12
                                                                                            : staff.size();
    std::vector<std::string> names;
    for (size_t e = 0; e < named && e < staff.size(); ++e) {
      EXPECT_TRUE(printedWhole(pages, staff[e].nome)) << staff[e].nome;
      names.push_back(staff[e].nome);
    }
    // A name is set smaller before a word of it is broken: a word breaks
    // only when it is wider than its cell at the smallest size.
    if (r.nameWidth > 0) {
      for (const std::string &word : wordsThatFit(names, r.nameFont, r.nameWidth)) {
        EXPECT_TRUE(printedUnbroken(pages, word)) << word;
      }
    }
    if (const char *keep = std::getenv("VDZ_LAYOUT_KEEP"); keep && *keep)
      std::filesystem::copy_file(r.pdf, std::string(keep) + "/" + r.name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // The day of 34 punches goes on over a second page, named there too, its
  // frames inside the page (no rectangle below the footer's rule at 200 mm).
  const std::string grid = prog_ + "PrIng.pdf";
  int pagesWithName = 0;
  for (const auto &page : vt::pdfWords(grid)) {
    bool named = false;
    for (const vt::PdfWord &w : page)
      if (w.text == "ZANARDELLI") {
        named = true;
        EXPECT_LT(w.y1, 200 * 72 / 25.4) << "the name below the rows";
      }
    pagesWithName += named;
  }
  EXPECT_EQ(pagesWithName, 2);
  std::istringstream content(vt::readAll(grid));
  const std::regex rect(R"(^([0-9.]+) -([0-9.]+) ([0-9.]+) -([0-9.]+) re)");
  for (std::string line; std::getline(content, line);) {
    std::smatch m;
    if (std::regex_search(line, m, rect)) {
      EXPECT_LE(std::stod(m[2]) + std::stod(m[4]), 200.0) << line;
    }
  }
}

} // namespace
