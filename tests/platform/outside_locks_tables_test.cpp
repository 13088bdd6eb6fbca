// Locks taken through a table class: named after the class, record 0 its
// current record, and no harm when the table did not open.
#include "tables/Locks.h"

#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vdz;

namespace {

TEST(TableLocks, ThroughTheTableClass) {
  const Globals saved = G();
  const std::string tmpl = vdz::testing::makeScratchFolder("vdz-tlocks");
  ASSERT_FALSE(tmpl.empty());
  const std::string root = tmpl + "/";
  ASSERT_EQ(mkdata::createDataFolder({root, "", false}), "");
  setDataFolder(G(), root);
  outside::StdSettings s;
  s.nomeOper = "ROSSI";
  s.workstation = "PC1";
  s.dirArc = G().DIRARC;
  outside::InitStd(s);
  outside::ScopedRecorder rec;

  {
    tables::MACCOP maccop(tableFolders());
    for (int k = 0; k < 3; ++k)
      ASSERT_TRUE(maccop.append().ok());
    ASSERT_TRUE(maccop.commit().ok());
    ASSERT_TRUE(maccop.goTo(2));
    bool took = false;
    EXPECT_EQ(outside::BRec(maccop, 0, 5, "TEST", &took), "");
    EXPECT_TRUE(took);
    EXPECT_TRUE(outside::BFile(maccop, 10, 1, "TEST"));

    // Another operator sees the same locks under the table's name.
    s.nomeOper = "BIANCHI";
    s.workstation = "PC2";
    outside::InitStd(s);
    EXPECT_EQ(outside::BRec("MACCOP", 2, 5, "TEST"), "ROSSI");
    EXPECT_EQ(outside::BRec(G().DIRARC + "maccop.qmx", 3, 5, "TEST"), "ROSSI");
    EXPECT_FALSE(outside::BFile(maccop, 10, 1, "TEST"));
    s.nomeOper = "ROSSI";
    s.workstation = "PC1";
    outside::InitStd(s);
    EXPECT_TRUE(outside::URec(maccop, 2));
    EXPECT_TRUE(outside::UFile(maccop));
  }

  // A table that did not open still names itself; nothing crashes.
  std::filesystem::remove(G().DIRARC + "rep.qmx");
  clock::ScopedFixedClock at({Date::fromYmd(2026, 3, 7), 9, 0, 0, 0});
  tables::setOpenCheckSleep([&](int ms) { at.advanceSeconds(ms / 1000.0); });
  {
    tables::REP rep(tableFolders());
    ASSERT_FALSE(rep.isOpen());
    EXPECT_EQ(outside::BRec(rep, 4, 5, "TEST"), "");
    s.nomeOper = "BIANCHI";
    outside::InitStd(s);
    EXPECT_EQ(outside::BRec("REP", 4, 5, "TEST"), "ROSSI");
  }
  tables::setOpenCheckSleep(nullptr);
  G() = saved;
  std::filesystem::remove_all(root);
}

} // namespace
