// A workstation killed in the middle of an acquisition, at every kind of
// moment (each message line, each pause for window events: after each "RH",
// after "RC", after the FTP deletion, after the copy to the program folder;
// each write of a table, during the import too): every punch is still on
// the terminal or in an acquisition file of the data folder, and the next
// run, started at once in the same second, keeps that file whole, imports it
// first and leaves every punch stored exactly once, with no operator step.
// CI tries a sample of the moments; the soak run (VDZ_SCAN_KILL_ALL=1) every
// one of them.
#include "acquisition/AcquisitionRun.h"
#include "acquisition/PunchImport.h"
#include "shell/services/QlHelpers.h"

#include "scan_fixture.h"
#include "support/crash.h"
#include "support/ftp_server.h"
#include "support/terminal_sim.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace scan_test;
using vdz::testsupport::ChildPlan;
using vdz::testsupport::ChildRun;
using vdz::test::FtpTestServer;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;

namespace {

namespace fs = std::filesystem;

#ifdef VDZ_SANITIZED
constexpr size_t kTrials = 6;
#else
constexpr size_t kTrials = 16;
#endif

bool everyMoment() {
  const char *all = std::getenv("VDZ_SCAN_KILL_ALL");
  return all && std::string(all) == "1";
}

// The moments (1 to total) to kill at: a sample spread over all of them, or
// every one.
std::vector<size_t> momentsToTry(size_t total, size_t sample) {
  std::vector<size_t> out;
  if (everyMoment() || total <= sample) {
    for (size_t at = 1; at <= total; ++at)
      out.push_back(at);
    return out;
  }
  for (size_t t = 0; t < sample; ++t)
    out.push_back(1 + t * (total - 1) / (sample - 1));
  return out;
}

const Lines kRecords = {punch(1, "08:00"), punch(2, "08:01"), punch(3, "08:02"), punch(4, "08:03")};
const Lines kStored = {"1001 09/03/26 08:00", "1002 09/03/26 08:01", "1003 09/03/26 08:02",
                       "1004 09/03/26 08:03"};

class KilledScan : public ScanFixture {
protected:
  void SetUp() override {
    ScanFixture::SetUp();
    snapshot_ = folder_->root() + "snapshot/";
    fs::copy(folder_->data(), snapshot_, fs::copy_options::recursive);
  }

  void restore() {
    fs::remove_all(folder_->data());
    fs::copy(snapshot_, folder_->data(), fs::copy_options::recursive);
  }

  // A run in a process of its own, at `time` (seconds of the day). With
  // `killAt` > 0 it kills itself at its killAt-th moment: a message line or
  // a pause for window events. It tells how many moments it went through
  // and the files of stopped runs it imported first.
  ChildRun scan(long time, size_t killAt, uint64_t stopAtWrite = 0) {
    clock_.set({vdz::Date::fromYmd(2026, 3, 9), 0, 0, 0});
    clock_.advanceSeconds(static_cast<double>(time));
    ChildPlan plan;
    plan.stopAtWrite = stopAtWrite;
    return vdz::testsupport::runChild(
        [&](const vdz::testsupport::Ack &ack, std::string &why) {
          vdz::testing::actAs("ROSSI", "PC1");
          size_t moments = 0;
          const auto moment = [&] {
            if (++moments == killAt)
              ::kill(::getpid(), SIGKILL);
          };
          vdz::setEventPump(moment);
          auto owner = std::make_shared<vdz::QlFtpOwner>();
          owner->FTPADDINFO = [&](const std::string &) { moment(); };
          vdz::ScanHooks hooks;
          hooks.ADDINFO = [&](const std::string &) { moment(); };
          hooks.ftpOwner = owner;
          hooks.socketTimeout = std::chrono::milliseconds(3000);
          const vdz::ScanResult r = vdz::GETFILE(hooks);
          for (const std::string &file : r.leftOver)
            ack("L " + file);
          ack("M " + std::to_string(moments));
          if (!r.leftOverFailed.empty()) {
            why = r.note;
            return false;
          }
          return true;
        },
        plan);
  }

  static Lines leftOver(const ChildRun &run) {
    Lines out;
    for (const auto &a : run.acks)
      if (a.starts_with("L "))
        out.push_back(a.substr(2));
    return out;
  }
  static size_t moments(const ChildRun &run) {
    for (const auto &a : run.acks)
      if (a.starts_with("M "))
        return std::stoul(a.substr(2));
    return 0;
  }

  // The punch lines of the data folder's acquisition files, by file.
  std::map<std::string, Lines> acquisitionFiles() const {
    std::map<std::string, Lines> out;
    for (const auto &e : fs::directory_iterator(folder_->data())) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("term") || !name.ends_with(".txt") || name.ends_with("F.txt"))
        continue;
      std::istringstream in(data(name));
      Lines lines;
      for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r')
          l.pop_back();
        lines.push_back(l);
      }
      out[name] = lines;
    }
    return out;
  }

  // Killed: the punches the terminal no longer has are in a file; the next
  // run, in the same second, keeps every file as it found it, imports the
  // killed run's file when some of its punches are not stored, and leaves
  // every punch stored once and no marker behind.
  void checkAfterKill(const ChildRun &killed, const Lines &offTerminal, const std::function<void()> &nextTerminal) {
    ASSERT_FALSE(killed.finished);
    const auto files = acquisitionFiles();
    Lines inFiles;
    for (const auto &[name, lines] : files)
      inFiles.insert(inFiles.end(), lines.begin(), lines.end());
    for (const auto &p : offTerminal)
      EXPECT_NE(std::find(inFiles.begin(), inFiles.end(), p), inFiles.end()) << "punch lost: " << p;
    // Whether the killed run's file holds punches not stored.
    const Lines stored = punches();
    bool unimported = false;
    if (files.count(kFile))
      for (const auto &p : files.at(kFile))
        for (size_t i = 0; i < kRecords.size(); ++i)
          unimported |= p == kRecords[i] && std::find(stored.begin(), stored.end(), kStored[i]) == stored.end();

    nextTerminal();
    const ChildRun next = scan(36000, 0);
    ASSERT_TRUE(next.finished) << next.failure;
    if (unimported) {
      ++unimportedTrials_;
      EXPECT_EQ(leftOver(next), Lines{kFile});
    }
    offTerminalTrials_ += !offTerminal.empty();
    EXPECT_EQ(punches(), kStored);
    const auto after = acquisitionFiles();
    for (const auto &[name, lines] : files) {
      ASSERT_TRUE(after.count(name)) << name << " is gone";
      EXPECT_EQ(after.at(name), lines) << name << " was changed";
    }
    for (const auto &e : fs::directory_iterator(folder_->data()))
      EXPECT_FALSE(e.path().extension() == ".run") << e.path() << " left behind";
  }

  std::string snapshot_;
  // Trials that reached the moments the checks are about.
  size_t unimportedTrials_ = 0;
  size_t offTerminalTrials_ = 0;
};

// Every record confirmed to the socket terminal is in the file; what it was
// not told to drop it hands out again next time.
TEST_F(KilledScan, SocketTerminal) {
  const auto terminal = [&](const Lines &records, std::unique_ptr<TerminalSimulator> &sim) {
    TerminalScript script;
    script.records = records;
    script.date = "09/03/2026";
    script.time = "10:00:00";
    sim = std::make_unique<TerminalSimulator>(script);
    writeTermIni({"Nord,T,127.0.0.1:" + std::to_string(sim->port) + ",7," + script.login + ",1"});
  };
  std::unique_ptr<TerminalSimulator> sim;
  terminal(kRecords, sim);
  const ChildRun clean = scan(36000, 0);
  ASSERT_TRUE(clean.finished) << clean.failure;
  ASSERT_EQ(punches(), kStored);
  const size_t total = moments(clean);
  ASSERT_GT(total, 10u);

  ASSERT_GT(clean.writes, 4u);

  const auto trial = [&](const ChildRun &killed) {
    size_t confirmed = 0;
    for (const auto &c : sim->commands(false))
      confirmed += c == "RH";
    const Lines offTerminal(kRecords.begin(), kRecords.begin() + static_cast<long>(confirmed));
    checkAfterKill(killed, offTerminal, [&] {
      terminal(Lines(kRecords.begin() + static_cast<long>(confirmed), kRecords.end()), sim);
    });
  };
  for (const size_t at : momentsToTry(total, kTrials)) {
    SCOPED_TRACE("killed at moment " + std::to_string(at) + " of " + std::to_string(total));
    restore();
    terminal(kRecords, sim);
    trial(scan(36000, at));
  }
  for (const size_t at : momentsToTry(clean.writes, kTrials / 2)) {
    SCOPED_TRACE("stopped at write " + std::to_string(at) + " of " + std::to_string(clean.writes));
    restore();
    terminal(kRecords, sim);
    trial(scan(36000, 0, at));
  }
  EXPECT_GT(unimportedTrials_, 0u);
  EXPECT_GT(offTerminalTrials_, 0u);
}

// The terminal's file is deleted only once its lines are in the acquisition
// file; killed at any moment, including every write of the tables.
TEST_F(KilledScan, FtpTerminal) {
  FtpTestServer server;
  const std::string remote = server.root + "TRANSACTIONS.TXT";
  const auto terminal = [&] {
    std::string content;
    for (const auto &r : kRecords)
      content += r + "\r\n";
    FtpTestServer::write(remote, content);
    ftpSettings(server.port, server.user);
    writeTermIni({"Ftp,F,127.0.0.1,1," + server.password + ",1"});
  };
  terminal();
  const ChildRun clean = scan(36000, 0);
  ASSERT_TRUE(clean.finished) << clean.failure;
  ASSERT_EQ(punches(), kStored);
  const size_t total = moments(clean);
  ASSERT_GT(total, 10u);
  ASSERT_GT(clean.writes, 4u);

  const auto trial = [&](const ChildRun &killed) {
    const bool deleted = !fs::exists(remote);
    checkAfterKill(killed, deleted ? kRecords : Lines{}, [&] {
      if (deleted)
        FtpTestServer::write(remote, ""); // the terminal has nothing new
    });
  };
  for (const size_t at : momentsToTry(total, kTrials)) {
    SCOPED_TRACE("killed at moment " + std::to_string(at) + " of " + std::to_string(total));
    restore();
    terminal();
    trial(scan(36000, at));
  }
  for (const size_t at : momentsToTry(clean.writes, kTrials / 2)) {
    SCOPED_TRACE("stopped at write " + std::to_string(at) + " of " + std::to_string(clean.writes));
    restore();
    terminal();
    trial(scan(36000, 0, at));
  }
  EXPECT_GT(unimportedTrials_, 0u);
  EXPECT_GT(offTerminalTrials_, 0u);
}

// A run killed while it imports the file a stopped run left, at each of its
// moments and table writes: the file and its marker stay until the import
// has stored its punches, and the run after it stores each of them once.
TEST_F(KilledScan, WhileImportingAStoppedRunsFile) {
  const std::string stopped = "term2026030935000.txt";
  const auto setUp = [&](std::unique_ptr<TerminalSimulator> &sim) {
    std::ofstream(folder_->data() + stopped, std::ios::binary) << kRecords[0] + "\n" + kRecords[1] + "\n";
    std::ofstream(folder_->data() + vdz::acquisitionMarker(stopped));
    TerminalScript script;
    script.records = {kRecords[2], kRecords[3]};
    script.date = "09/03/2026";
    script.time = "10:00:00";
    sim = std::make_unique<TerminalSimulator>(script);
    writeTermIni({"Nord,T,127.0.0.1:" + std::to_string(sim->port) + ",7," + script.login + ",1"});
  };
  std::unique_ptr<TerminalSimulator> sim;
  setUp(sim);
  const ChildRun clean = scan(36000, 0);
  ASSERT_TRUE(clean.finished) << clean.failure;
  ASSERT_EQ(leftOver(clean), Lines{stopped});
  ASSERT_EQ(punches(), kStored);
  // The moments and writes of the left-over's import come before the
  // terminal's: the first half of each covers them.
  const size_t total = moments(clean);
  ASSERT_GT(total, 4u);

  size_t duringImport = 0; // trials stopped with some punches stored and the marker still there
  const auto trial = [&](const ChildRun &killed) {
    ASSERT_FALSE(killed.finished);
    const Lines stored = punches();
    const bool whole = std::count(stored.begin(), stored.end(), kStored[0]) == 1 &&
                       std::count(stored.begin(), stored.end(), kStored[1]) == 1;
    const bool marked = fs::exists(folder_->data() + vdz::acquisitionMarker(stopped));
    if (!whole) { // the marker goes only once the import has stored them
      EXPECT_TRUE(marked);
    }
    duringImport += marked && !stored.empty();
    size_t confirmed = 0;
    for (const auto &c : sim->commands(false))
      confirmed += c == "RH";
    TerminalScript script;
    script.records = Lines(kRecords.begin() + 2 + static_cast<long>(confirmed), kRecords.end());
    script.date = "09/03/2026";
    script.time = "10:00:00";
    sim = std::make_unique<TerminalSimulator>(script);
    writeTermIni({"Nord,T,127.0.0.1:" + std::to_string(sim->port) + ",7," + script.login + ",1"});
    const ChildRun next = scan(36000, 0);
    ASSERT_TRUE(next.finished) << next.failure;
    EXPECT_EQ(punches(), kStored);
    EXPECT_TRUE(fs::exists(folder_->data() + stopped));
    for (const auto &e : fs::directory_iterator(folder_->data()))
      EXPECT_FALSE(e.path().extension() == ".run") << e.path() << " left behind";
  };
  for (const size_t at : momentsToTry(total / 2, kTrials / 2)) {
    SCOPED_TRACE("killed at moment " + std::to_string(at) + " of " + std::to_string(total));
    restore();
    setUp(sim);
    trial(scan(36000, at));
  }
  for (const size_t at : momentsToTry(clean.writes / 2, kTrials / 2)) {
    SCOPED_TRACE("stopped at write " + std::to_string(at) + " of " + std::to_string(clean.writes));
    restore();
    setUp(sim);
    trial(scan(36000, 0, at));
  }
  EXPECT_GT(duringImport, 0u);
}

} // namespace
