// A computation killed while it holds the token and its locks: the next
// operator's computation runs without anyone clearing anything by hand.
#include "acquisition/HourComputation.h"

#include "compute_fixture.h"
#include "shell/services/FileIni.h"
#include "shell/services/Log.h"

#include "platform/textcodec.h"
#include "support/files.h"
#include "support/message_recorder.h"
#include "support/progress_recorder.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

using namespace vdz;
using namespace compute_test;
using Kind = outside::MessageRecorder::Kind;

namespace {

class ComputeProcesses : public ComputeFixture {
protected:
  // As the program does, the lock library logs to rovu.log.
  static void as(const std::string &oper, const std::string &ws) {
    vdz::testing::actAs(oper, ws, vdz::testing::LockLog::RovuLog);
  }
  std::string log() const { return vdz::testing::logText(G().DIRMAIN + "rovu.log"); }
};

TEST_F(ComputeProcesses, AKilledComputationLeavesNothingInTheWay) {
  contract({});
  employee("1", "ROSSI MARIO", "1");
  employee("2", "VERDI ANNA", "1");
  for (const char *cod : {"1", "2"}) {
    const char *nome = *cod == '1' ? "ROSSI MARIO" : "VERDI ANNA";
    punch(cod, nome, day, {"08:00:00"});
    punch(cod, nome, day, {"12:00:00"});
  }
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    as("ROSSI", "PC1");
    const int w = up[1], r = down[0];
    setProgWinFactory([w, r] { return std::make_unique<vdz::testing::StopAtMessage>("Calcolo ore:  VERDI ANNA", w, r); });
    CALCORE(day, day, "");
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(up[0], &c, 1), 1);
  ASSERT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "6ROSSI");
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st));
  for (int fd : {up[0], up[1], down[0], down[1]})
    ::close(fd);
  const size_t leftLocked = lockRows();
  EXPECT_GT(leftLocked, 0u);

  as("BIANCHI", "PC2");
  CALCORE(day, day, "");
  EXPECT_TRUE(messages_.texts(Kind::Warning).empty()) << messages_.texts(Kind::Warning).front();
  EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "");
  EXPECT_EQ(lockRows(), 0u);
  // The same rows as a run that was never interrupted.
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"03/03 ROSSI MARIO||4:00|4:00|||", "03/03 VERDI ANNA||4:00|4:00|||"}));
  const std::string text = log();
  EXPECT_NE(text.find("Operazione esclusiva 6ROSSI lasciata da un processo terminato: annullata"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("di ROSSI dal PC PC1 lasciato da un processo terminato: rimosso per BIANCHI"),
            std::string::npos)
      << text;
}

} // namespace
