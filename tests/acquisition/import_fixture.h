#pragma once
// A demonstration data folder (employees 1001..1005, no punches) with the
// globals and the lock library pointing at it, today fixed, messages and
// progress windows recorded, and readers for what an import leaves behind.
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Progress.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/progress_recorder.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class ImportFolder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(true, &clock_), "");
    root_ = folder_.root();
    as("ROSSI", "PC1");
  }

  // This process becomes operator `oper` on workstation `ws`.
  static void as(const std::string &oper, const std::string &ws) { vdz::testing::actAs(oper, ws); }

  // Writes a punch file of `lines` (UTF-8 here, Windows-1252 on disk).
  std::string punchFile(const std::string &name, const std::vector<std::string> &lines,
                        const char *end = "\r\n") const {
    std::string data;
    for (const auto &l : lines)
      data += l + end;
    const std::string path = root_ + name;
    std::ofstream(path, std::ios::binary) << vdz::textcodec::fromUtf8(data);
    return path;
  }

  // A punch as it would have been stored: "COD|yyyymmdd|ORA|COMM|TMOV|CAT|TER|OK|NOME|REPARTO"
  // with the padding of the fields.
  static std::string punchText(const vdz::tables::TableServer &t) {
    std::string s;
    for (const char *f : {"COD", "DATA", "ORA", "COMM", "TMOV", "CAT", "TER", "OK", "NOME", "REPARTO"}) {
      if (*s.c_str())
        s += "|";
      s += std::string(f) == "DATA" ? t.date(f).dtos() : t.get(f);
    }
    return s;
  }
  // Every visible punch in badge, date and time order.
  static std::vector<std::string> punches() {
    vdz::tables::MOPERS t(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    EXPECT_TRUE(t.selectOrder("CODATA"));
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(punchText(t));
    return out;
  }

  struct JournalRow {
    std::string data, ora, desprov, numr, note;
  };
  static std::vector<JournalRow> journal() {
    vdz::tables::REPIN t(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    std::vector<JournalRow> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back({t.date("DATA").dtos(), t.get("ORA"), t.get("DESPROV"),
                     t.engine()->getNumberText(t.engine()->fieldIndex("NUMR")), t.get("NOTE")});
    return out;
  }

  // A stored punch, written the way the computation leaves it.
  static void storePunch(const char *cod, const vdz::Date &day, const char *time, const char *ok) {
    vdz::tables::MOPERS t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    ASSERT_TRUE(t.put("COD", cod).ok());
    ASSERT_TRUE(t.put("DATA", day).ok());
    ASSERT_TRUE(t.put("ORA", time).ok());
    ASSERT_TRUE(t.put("OK", ok).ok());
    ASSERT_TRUE(t.commit().ok());
  }

  static std::string calc() { return vdz::RWVALINI(false, true, {vdz::IniEntry(vdz::ini::kCalc)}).front(); }

  std::string logText(const std::string &kind) const {
    return vdz::testing::logText(vdz::G().DIRMAIN + kind + ".log");
  }

  std::string root_;
  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 3, 9), 10, 30, 15}};
  vdz::testing::ScratchDataFolder folder_;
  vdz::outside::ScopedRecorder messages_;
  vdz::ScopedProgressRecorder progress_;
};
