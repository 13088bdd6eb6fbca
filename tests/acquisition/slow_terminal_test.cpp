// FTP terminals on slow links and terminals that stop or trickle, read by
// the acquisition run under the terminals' own transfer bound. Apart from
// the other scan tests: these wait out windows of the bound.
#include "ftp_scan_fixture.h"
#include "support/terminal_sim.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace scan_test;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;

namespace {

// An FTP terminal "Ftp" serving about `bytes` bytes of punches (31 a line,
// each punch its own) as `opt` says, followed by the socket terminal "Nord"
// holding one punch.
class SlowFtpScan : public FtpScan {
protected:
  static constexpr const char *kNordPunch = "1004 09/03/26 07:55";

  vdz::ScanResult runBeforeNord(FtpServerOptions opt, std::size_t bytes) {
    terminalLines_.clear();
    for (int i = 0; static_cast<std::size_t>(i) * 31 < bytes; ++i)
      terminalLines_.push_back(punch(1 + i % 5, vdz::StrZero(i / 60, 2) + ":" + vdz::StrZero(i % 60, 2)));
    opt.trickleMatch = "TRANSACTIONS.TXT";
    ftp_ = server(opt, terminalLines_);
    TerminalScript script;
    script.records = {punch(4, "07:55")};
    script.date = "09/03/2026";
    script.time = "10:00:00";
    TerminalSimulator sim(script);
    writeTermIni(
        {ftpTerminal("Ftp", *ftp_), "Nord,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + script.login + ",1"});
    const auto start = std::chrono::steady_clock::now();
    const vdz::ScanResult r = run();
    took_ = std::chrono::steady_clock::now() - start;
    return r;
  }
  void setting(const char *key, long value) const {
    ASSERT_TRUE(vdz::profile::write(folder_->prog() + "install.cfg", "Installazione", key, std::to_string(value)));
  }

  // The terminal's file came whole: copied, imported, deleted on it.
  void expectReadWhole(const vdz::ScanResult &r) const {
    EXPECT_TRUE(r.clean()) << r.note << testing::PrintToString(said());
    EXPECT_EQ(data(kFile), joined(terminalLines_, "\r\n") + punch(4, "07:55") + "\n");
    EXPECT_EQ(ftp_->awaitCount("deleted TRANSACTIONS.TXT", 1), 1);
    EXPECT_EQ(punches().size(), terminalLines_.size() + 1);
  }

  Lines terminalLines_;
  std::unique_ptr<FtpTestServer> ftp_;
  std::chrono::steady_clock::duration took_{};
};

// A terminal that stops after the server's acceptance or part way, trickles,
// or sends bursts that average under the terminals' bound is stopped at the
// end of the bound's window as a failed reading: the reason in the messages
// and rovu.log, its file left on it, the next terminal read. The window is a
// few seconds here (the default 30 s would cost half a minute a case); the
// bursts, 500 bytes every 7 s over an 8 s window (71 a second), are each
// worth more than 5 seconds of the limit, so a check of the last few
// seconds' speed would be reset by every one.
TEST_F(SlowFtpScan, ATerminalThatStopsOrTricklesIsAFailedReadingAndTheNextTerminalIsRead) {
  const struct {
    const char *what;
    FtpServerOptions opt;
    int window; // seconds
  } cases[] = {
      {"nothing after the 150 reply", vdz::test::withOptions([](FtpServerOptions &o) { o.stallAfter = 0; }), 3},
      {"3,000 bytes, then nothing", vdz::test::withOptions([](FtpServerOptions &o) { o.stallAfter = 3000; }), 3},
      {"2 bytes a second", vdz::test::withOptions([](FtpServerOptions &o) { o.trickle = 2; }), 3},
      {"500 bytes every 7 s", vdz::test::withOptions([](FtpServerOptions &o) { o.burst = {{500, 7}}; }), 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    setting("FTPTermLowSpeedTime", c.window);
    const vdz::ScanResult r = runBeforeNord(c.opt, 10000);
    const std::string stalled = "Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file "
                                "resta sul terminale e sarà letto alla prossima scansione: Tempo scaduto: il "
                                "trasferimento si è fermato o è rimasto in media sotto 100 byte al secondo per " +
                                std::to_string(c.window) + " secondi.";
    const Lines lines = said();
    EXPECT_LT(took_, std::chrono::seconds(c.window + 5)) << "stopped at the end of the first window";
    EXPECT_NE(std::find(lines.begin(), lines.end(), stalled), lines.end()) << testing::PrintToString(lines);
    const std::string log = vdz::testing::logText(folder_->data() + "rovu.log");
    EXPECT_NE(log.find(stalled), std::string::npos) << log;
    EXPECT_EQ(r.failedTerminals, 1u);
    EXPECT_FALSE(r.clean());
    EXPECT_EQ(FtpTestServer::read(ftp_->root + "TRANSACTIONS.TXT"), joined(terminalLines_, "\n"))
        << "left on the terminal";
    EXPECT_EQ(ftp_->count("deleted TRANSACTIONS.TXT"), 0);
    EXPECT_EQ(punches(), Lines{kNordPunch}) << "the next terminal was read";
    const auto rows = journal();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].note, "NESSUN FILE SCARICATO dal terminale Ftp");
    EXPECT_EQ(rows[1].numr, 1);
  }
}

// A terminal on a slow link, a steady 300 bytes a second, is read whole
// over several windows of the terminals' bound. The update's bound, set
// here to 100 KB a second, would stop it: it is not the terminals'.
TEST_F(SlowFtpScan, ASteadySlowTerminalIsReadWholeUnderItsOwnBound) {
  setting("FTPTermLowSpeedTime", 3);
  setting("UPDLOWSPEED", 102400);
  setting("UPDLOWSPEEDTIME", 3);
  const vdz::ScanResult r =
      runBeforeNord(vdz::test::withOptions([](FtpServerOptions &o) { o.burst = {{30, 0.1}}; }), 3000);
  EXPECT_GT(took_, std::chrono::seconds(8)) << "the transfer really was slow";
  expectReadWhole(r);
}

// The same under the terminals' default bound, for longer than its 30 s
// window: some 10,500 bytes at 300 bytes a second (35 s). The soak run
// (VDZ_SOAK=1) reads 21,000 bytes, a busy day's punches, at that speed
// (70 s).
TEST_F(SlowFtpScan, ASteadyTerminalAt300BytesASecondIsReadWholeUnderTheDefaultBound) {
  const std::size_t bytes = std::getenv("VDZ_SOAK") ? 21000 : 10500;
  const vdz::ScanResult r =
      runBeforeNord(vdz::test::withOptions([](FtpServerOptions &o) { o.burst = {{30, 0.1}}; }), bytes);
  EXPECT_GT(took_, std::chrono::seconds(32)) << "longer than the bound's window";
  expectReadWhole(r);
}

} // namespace
