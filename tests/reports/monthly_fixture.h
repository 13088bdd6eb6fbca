#pragma once
// A demonstration data folder for the monthly summary and the payroll
// export: rows written in-process, vudadoze-tool run as a separate process,
// and the outside PDF tools.
#include "platform/date.h"
#include "platform/xbase.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace monthlytest {

using Fields = std::vector<std::pair<std::string, std::string>>;
using vdz::testing::ProgramRun;
using vdz::testing::runProgram;

inline bool has(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// The demonstration folder holds the employees ROSSI MARIO, BIANCHI LUCIA,
// ESPOSITO NICOLÒ (EDILIZIA ALPINA SRL), FERRARI GIULIA and COLOMBO ANDREA
// (SERVIZI DOLOMITI SNC), the justifications 1 Ferie (FE), 2 Malattia (MA)
// ... and no attendance.
class MonthlyTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(true), "");
    root_ = folder_.root();
    prog_ = folder_.prog();
  }

  // Appends one row; DATA and other date fields as dd/mm/yyyy.
  static void add(const char *table, const Fields &fields) {
    const vdz::tables::TableDecl *decl = vdz::tables::findTable(table);
    ASSERT_NE(decl, nullptr) << table;
    vdz::tables::TableServer t(*decl, vdz::tableFolders());
    ASSERT_TRUE(t.isOpen()) << t.openError();
    ASSERT_TRUE(t.append().ok());
    for (const auto &[name, value] : fields) {
      const vdz::tables::FieldDecl *f = decl->field(name);
      ASSERT_NE(f, nullptr) << name;
      const vdz::dbf::Status s = f->type == 'D' ? t.put(name, vdz::Date::fromText(value))
                                 : f->type == 'N' ? t.put(name, vdz::Val(value))
                                                  : t.put(name, value);
      ASSERT_TRUE(s.ok()) << name << "=" << value << ": " << s.text();
    }
    ASSERT_TRUE(t.commit().ok());
    ASSERT_TRUE(t.close().ok());
  }

  // An attendance record of the demonstration company.
  static void attendance(const std::string &name, const std::string &day, const std::string &ore,
                         const std::string &orec, const std::string &gass = {}, const std::string &tgas = {},
                         const std::string &desas = {}) {
    add("ROVU", {{"NOME", name}, {"DATA", day}, {"ORE", ore}, {"OREC", orec}, {"GASS", gass}, {"TGAS", tgas},
                 {"DESAS", desas}, {"DITTA", "EDILIZIA ALPINA SRL"}});
  }

#ifdef VDZ_TOOL
  // vudadoze-tool on this folder.
  ProgramRun tool(std::vector<std::string> args, bool yes = false) const {
    std::vector<std::string> all{VDZ_TOOL, "--program-dir", prog_};
    if (yes)
      all.push_back("--yes");
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(std::move(all), root_ + "out.txt");
  }
#endif

  // The width files beside the program, as an installation has them.
  static void installFonts(const std::string &prog = vdz::G().DIRPROG) {
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), prog + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
  }

  std::string pdfText(const std::string &pdf, int page = 0) const {
    std::vector<std::string> args{"pdftotext", "-layout"};
    if (page)
      args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    args.insert(args.end(), {pdf, "-"});
    return runProgram(args, root_ + "text.txt").out;
  }

  vdz::testing::ScratchDataFolder folder_;
  std::string root_;
  std::string prog_;
};

} // namespace monthlytest
