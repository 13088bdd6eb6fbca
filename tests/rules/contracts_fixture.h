#pragma once
// An empty data folder for the contract tests: operator TESTER on PC1,
// messages recorded, and helpers to read a contract back.
#include "platform/xbase.h"
#include "rules/Contracts.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"
#include "tables/Values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vdz::testing {

class ContractFolder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(false), "");
    actAs("TESTER", "PC1");
    G().LIVOPER = "M";
  }

  // The stored fields of the contract with `code`, by name; empty when none.
  static std::map<std::string, std::string> stored(std::string_view code) {
    tables::CONTR c(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::map<std::string, std::string> out;
    if (!c.selectOrder("CODCON") || !c.seek(tables::padCodco(code)))
      return out;
    const dbf::Table &e = *c.engine();
    for (size_t i = 0; i < e.fieldCount(); ++i) {
      const int n = int(i);
      const dbf::FieldInfo &f = e.field(i);
      out[f.name] = f.type == 'N' ? AllTrim(e.getNumberText(n))
                    : f.type == 'L' ? (e.getLogic(n) ? "T" : "F")
                                    : RTrim(e.getString(n));
    }
    return out;
  }

  static std::vector<std::string> codes() {
    tables::CONTR c(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::vector<std::string> out;
    if (!c.selectOrder("CODCON"))
      return out;
    for (c.goTop(); !c.eof(); c.skip())
      out.push_back(c.get("CODCO"));
    return out;
  }

  ScratchDataFolder folder_;
  outside::ScopedRecorder messages_;
};

} // namespace vdz::testing
