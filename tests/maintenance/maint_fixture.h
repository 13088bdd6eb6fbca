#pragma once
// A demonstration data folder with the administrator acting on it, the
// message and progress recorders, and other workstations as child processes
// that hold something (a table open, a table lock) until told to let go.
#include "platform/outside/locks.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "support/other_workstation.h"
#include "support/progress_recorder.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <string>

namespace vdz::testing {

class MaintFolder : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder.create(true), "");
    actAs("amministratore", "PC1");
    G().LIVOPER = "Z";
    G().INAVVIO = false;
  }

  std::string token() const { return FILEINI(G().INIDATI).GETSTRING(ini::kTotLo); }

  // A punch of `name` on `day` (dd/mm/yyyy) at `time`.
  void punch(const std::string &name, const std::string &day, const std::string &time,
             const std::string &comm = "") {
    tables::MOPERS t(tableFolders());
    ASSERT_TRUE(t.isOpen()) << t.openError();
    ASSERT_TRUE(t.append().ok());
    ASSERT_TRUE(t.put("NOME", name).ok());
    ASSERT_TRUE(t.put("DATA", Date::fromText(day)).ok());
    ASSERT_TRUE(t.put("ORA", time).ok());
    ASSERT_TRUE(t.put("COMM", comm).ok());
    ASSERT_TRUE(t.commit().ok());
  }

  ScratchDataFolder folder;
  outside::ScopedRecorder messages;
  ScopedProgressRecorder progress;
};

} // namespace vdz::testing
