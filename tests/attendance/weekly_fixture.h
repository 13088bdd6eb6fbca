#pragma once
// A demonstration data folder and vudadoze-tool run on it as a separate
// process, for the punch viewer and weekly check tests.
#include "support/data_folder.h"
#include "support/files.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace weeklytest {

using ToolRun = vdz::testing::ProgramRun;
using vdz::testing::runProgram;

// A fresh demonstration folder per test: employees ROSSI MARIO and
// ESPOSITO NICOLÒ (PRODUZIONE), BIANCHI LUCIA (AMMINISTRAZIONE, linked to
// the department head BIANCHI), FERRARI GIULIA and COLOMBO ANDREA
// (MAGAZZINO); operators ROSSI ("M") and BIANCHI ("C").
class WeeklyToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(true), "");
    root_ = folder_.root();
    prog_ = folder_.prog();
  }

  // vudadoze-tool as operator `oper`.
  ToolRun tool(const std::string &oper, std::vector<std::string> args) const {
    args.insert(args.begin(), {VDZ_TOOL, "--program-dir", prog_, "--operator", oper});
    return runProgram(std::move(args), root_ + "out.txt");
  }
  void put(std::vector<std::string> args) const {
    args.insert(args.begin(), "put");
    const ToolRun r = tool("amministratore", args);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // The visible rows of a table in an order, each as field -> value.
  std::vector<std::map<std::string, std::string>> dump(const std::string &table, const std::string &tag) const {
    std::vector<std::map<std::string, std::string>> rows;
    for (const std::string &line : tool("amministratore", {"dump", table, tag}).lines()) {
      std::map<std::string, std::string> row;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '\t');) {
        const size_t eq = field.find('=');
        row[field.substr(0, eq)] = field.substr(eq + 1);
      }
      rows.push_back(row);
    }
    return rows;
  }
  // The width files beside the program, as an installation has them.
  void installFonts() const {
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), prog_ + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
  }

  vdz::testing::ScratchDataFolder folder_;
  std::string root_;
  std::string prog_;
};

// A line of the tool's week: text, seven recorded and seven corrected values.
inline std::string weekLine(const std::string &text, const std::map<int, std::string> &ore,
                            const std::map<int, std::string> &orer = {}) {
  std::string line = text;
  for (int d = 0; d < 7; ++d)
    line += "\t" + (ore.count(d) ? ore.at(d) : std::string());
  for (int d = 0; d < 7; ++d)
    line += "\t" + (orer.count(d) ? orer.at(d) : std::string());
  return line;
}

} // namespace weeklytest
