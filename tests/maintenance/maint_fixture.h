#pragma once
// A demonstration data folder with the administrator acting on it, the
// message and progress recorders, and other workstations as child processes
// that hold something (a table open, a table lock) until told to let go.
#include "platform/outside/locks.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "support/progress_recorder.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

// Another workstation, as a child process: it runs `take` (FALSE ends it at
// once), says so, and holds what it took until the object goes.
class OtherWorkstation {
public:
  explicit OtherWorkstation(const std::function<bool()> &take) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      const char c = take() ? 'y' : 'n';
      if (::write(up[1], &c, 1) != 1)
        ::_exit(2);
      char g = 0;
      ::_exit(::read(down[0], &g, 1) == 1 ? 0 : 3);
    }
    ::close(up[1]);
    ::close(down[0]);
    down_ = down[1];
    char c = 0;
    ready_ = ::read(up[0], &c, 1) == 1 && c == 'y';
    ::close(up[0]);
  }
  ~OtherWorkstation() {
    if (down_ >= 0) {
      // The child ends on this byte; its reply does not matter here.
      if (::write(down_, "g", 1) != 1)
        ::kill(pid_, SIGKILL);
      ::close(down_);
    }
    if (pid_ > 0) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  OtherWorkstation(const OtherWorkstation &) = delete;
  OtherWorkstation &operator=(const OtherWorkstation &) = delete;
  bool ready() const { return ready_; }

private:
  pid_t pid_ = -1;
  int down_ = -1;
  bool ready_ = false;
};

} // namespace vdz::testing
