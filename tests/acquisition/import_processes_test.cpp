// The punch import run by several processes: two at once of the same
// operator on the same workstation, and one killed half-way.
#include "acquisition/PunchImport.h"

#include "import_fixture.h"
#include "shell/services/Log.h"
#include "support/progress_recorder.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace vdz;
using namespace vdz::outside;

namespace {

class ImportProcesses : public ImportFolder {
protected:
  static constexpr int kLines = 300;

  // As the program does, the lock library logs to rovu.log.
  static void as(const std::string &oper, const std::string &ws) {
    vdz::testing::actAs(oper, ws, vdz::testing::LockLog::RovuLog);
  }

  void SetUp() override {
    ImportFolder::SetUp();
    ASSERT_EQ(::pipe(up_), 0);
    ASSERT_EQ(::pipe(down_), 0);
    // Distinct punches of the demonstration employees, all unprocessed.
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
      char time[8];
      std::snprintf(time, sizeof time, "%02d:%02d", (i / 5) / 60, (i / 5) % 60);
      lines.push_back("01\t02/03/26\t" + std::string(time) + "\tX" + std::to_string(1001 + i % 5) +
                      "\t0\tT001");
    }
    file_ = punchFile("punches.txt", lines);
  }
  void TearDown() override {
    for (int fd : {up_[0], up_[1], down_[0], down_[1]})
      ::close(fd);
  }

  // A child process that imports the file as ROSSI on PC1, stopping at
  // record `stopAt`. Its exit code: 0 imported, 1 refused as already
  // running, 2 anything else.
  pid_t importer(int stopAt) {
    const pid_t pid = ::fork();
    if (pid != 0)
      return pid;
    as("ROSSI", "PC1");
    const std::string at = "Record n° " + std::to_string(stopAt);
    const int up = up_[1], down = down_[0];
    setProgWinFactory([at, up, down] { return std::make_unique<vdz::testing::StopAtMessage>(at, up, down); });
    const PunchImportResult r = importPunchFile(file_);
    if (!r.failed && r.text.empty())
      ::_exit(0);
    ::_exit(r.text == punchimport::kAlreadyRunning ? 1 : 2);
  }

  bool reached() {
    char c = 0;
    return ::read(up_[0], &c, 1) == 1 && c == 'i';
  }
  void goOn() { ASSERT_EQ(::write(down_[1], "g", 1), 1); }

  // The exit code of a child, or -1 when it has not ended within `limit`.
  static int ended(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline)
        return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
  }

  // Every punch of the file is there exactly once.
  void expectEachPunchOnce() {
    const std::vector<std::string> all = punches();
    EXPECT_EQ(all.size(), size_t(kLines));
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  }

  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
  std::string file_;
};

// The same operator on the same workstation starts the import twice at
// once (two copies of the program, or the program and the tool): the one
// that comes second is refused while the first runs.
TEST_F(ImportProcesses, TheSecondOfTwoAtOnceIsRefused) {
  const pid_t first = importer(100);
  ASSERT_TRUE(reached()); // the first is inside, a third of the way
  const pid_t second = importer(100);
  const int secondEnd = ended(second, std::chrono::seconds(30));
  goOn();
  if (secondEnd == -1) { // it got in too: let it finish to see the damage
    ASSERT_TRUE(reached());
    goOn();
    EXPECT_NE(ended(second, std::chrono::seconds(30)), -1);
  }
  EXPECT_EQ(secondEnd, 1);
  EXPECT_EQ(ended(first, std::chrono::seconds(30)), 0);
  expectEachPunchOnce();
}

// An import killed half-way leaves its lock on the journal behind: the next
// operator's import takes it over, with a log line, and brings in the rest.
TEST_F(ImportProcesses, AKilledImportDoesNotStopTheNextOne) {
  const pid_t killed = importer(150);
  ASSERT_TRUE(reached());
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_EQ(ended(killed, std::chrono::seconds(30)), 100);
  const size_t before = punches().size();
  EXPECT_GT(before, 100u);

  as("BIANCHI", "PC2");
  const PunchImportResult r = importPunchFile(file_);
  EXPECT_FALSE(r.failed) << r.text;
  EXPECT_EQ(r.appended, size_t(kLines) - before);
  expectEachPunchOnce();
  EXPECT_NE(logText("rovu").find("Blocco su archivio REPIN di ROSSI dal PC PC1 lasciato da un processo "
                                 "terminato: rimosso per BIANCHI"),
            std::string::npos)
      << logText("rovu");
  // Nothing of either run is left locked.
  as("VERDI", "PC3");
  EXPECT_TRUE(BFile("REPIN", 10, 1, "TEST"));
  EXPECT_TRUE(BFile("MOPERS", 10, 1, "TEST"));
}

} // namespace
