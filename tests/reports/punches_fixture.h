#pragma once
// A demonstration data folder with the width files beside the program, and
// readers of what the punch, contract and badge reports wrote: the outside
// PDF tools and the texts and lines of each page's content stream.
#include "support/data_folder.h"
#include "support/files.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace punchtest {

using vdz::testing::runProgram;

class ReportFolder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(true, &clock_), "");
    root_ = folder_.root();
    prog_ = folder_.prog();
    data_ = folder_.data();
    vdz::G().NOMEINST = "Demo";
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), prog_ + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
  }

  // Appends a row; values are texts, numbers or logicals by their field.
  template <class T>
  void add(T &table, const std::map<std::string, std::string> &fields) {
    ASSERT_TRUE(table.append());
    for (const auto &[name, value] : fields) {
      const auto *f = table.decl().field(name);
      ASSERT_NE(f, nullptr) << name;
      vdz::dbf::Status s = f->type == 'N'   ? table.put(name, std::stod(value))
                           : f->type == 'L' ? table.put(name, value == "T")
                           : f->type == 'D' ? table.put(name, vdz::Date::fromText(value))
                                            : table.put(name, value);
      ASSERT_TRUE(s) << name << ": " << s.text();
    }
    ASSERT_TRUE(table.commit());
  }

  // pdftotext -layout of pages first..last (all when 0).
  std::string text(const std::string &pdf, int first = 0, int last = 0) const {
    std::vector<std::string> args{"pdftotext", "-layout"};
    if (first)
      args.insert(args.end(), {"-f", std::to_string(first), "-l", std::to_string(last)});
    args.insert(args.end(), {pdf, "-"});
    return runProgram(args, root_ + "text.txt").out;
  }
  int pages(const std::string &pdf) const {
    const std::string info = runProgram({"pdfinfo", pdf}, root_ + "info.txt").out;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  bool qpdfCheck(const std::string &pdf) const {
    return runProgram({"qpdf", "--check", pdf}, root_ + "qpdf.txt").status == 0;
  }
  static bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
  }

  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 12, 14), 9, 30, 15, 0}};
  vdz::outside::ScopedRecorder boxes_;
  vdz::testing::ScratchDataFolder folder_;
  std::string root_, prog_, data_;
};

// The content stream of page `page` (1-based), split in lines.
std::vector<std::string> pageLines(const std::string &pdfBytes, int page);
// The strings shown with Tj on a page, in drawing order, as UTF-8 without
// trailing blanks.
std::vector<std::string> shownTexts(const std::string &pdfBytes, int page);
// Every string shown on any page, in drawing order.
std::vector<std::string> allShownTexts(const std::string &pdfBytes);
bool contains(const std::vector<std::string> &texts, const std::string &text);

} // namespace punchtest
