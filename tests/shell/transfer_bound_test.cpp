// The update's transfer bound as install.cfg gives it: what each value of
// its two figures yields, a value not taken told once in rovu.log, and
// figures that used to overflow the bound not cutting a download at its
// start.
#include "shell/ftp/TransferBound.h"

#include "platform/xbase.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/services/QlHelpers.h"
#include "shell_fixture.h"
#include "support/ftp_server.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vdz {
namespace {

using test::FtpTestServer;

class TransferBoundSettings : public ShellFolders {
protected:
  void SetUp() override {
    ShellFolders::SetUp();
    G().NOMEOPER = "ROSSI";
  }
  void TearDown() override {
    setTextBoxHandler({});
    ShellFolders::TearDown();
  }

  // A program folder of its own: what was told is remembered for each
  // installation.
  std::string freshProgramFolder() {
    const std::string folder = root + "prog" + std::to_string(++folders_) + "/";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // install.cfg's section with these lines, written as they are.
  void writeSettings(const std::string &folder, const std::vector<std::string> &lines) const {
    std::string text = "[Installazione]\r\n";
    for (const auto &l : lines)
      text += l + "\r\n";
    put(folder + "install.cfg", text);
  }
  // The texts of rovu.log's lines.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    const std::string text = testing::logText(G().DIRMAIN + "rovu.log");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      const std::size_t head = line.find("ROSSI - ");
      out.push_back(head == std::string::npos ? line : line.substr(head + 8));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
  }

  int folders_ = 0;
};

std::string notTaken(const std::string &key, const std::string &value, long used) {
  return "valore non valido per " + key + " in install.cfg: " + value + ", uso " + std::to_string(used);
}

// Each value, written for both figures: missing or empty is the default in
// silence; blanks around a number are fine; anything else outside 1 … 1 GB
// a second and 1 … 3,600 s is the default, told.
TEST_F(TransferBoundSettings, EachValueGivesItsBound) {
  const struct {
    std::optional<std::string> value; // nullopt: the keys are missing
    long speed, window;
    bool speedTold, windowTold;
  } cases[] = {
      {std::nullopt, 1024, 30, false, false},
      {"", 1024, 30, false, false},
      {" 45 ", 45, 45, false, false},
      {"1", 1, 1, false, false},
      {"3600", 3600, 3600, false, false},
      {"3601", 3601, 30, false, true},
      {"1000000000", 1000000000, 30, false, true},
      {"1000000001", 1024, 30, true, true},
      {"0", 1024, 30, true, true},
      {"-5", 1024, 30, true, true},
      {"abc", 1024, 30, true, true},
      {"10000000000", 1024, 30, true, true},
      {"4e14", 1024, 30, true, true},
      {"400000000000000", 1024, 30, true, true},
      {"99999999999999999999999", 1024, 30, true, true},
      {"+45", 1024, 30, true, true},
      {"45.5", 1024, 30, true, true},
      {"45 s", 1024, 30, true, true},
      {"0x2D", 1024, 30, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? "'" + *c.value + "'" : "missing");
    const std::string prog = freshProgramFolder();
    if (c.value)
      writeSettings(prog, {"UPDLOWSPEED=" + *c.value, "UPDLOWSPEEDTIME=" + *c.value});
    const std::size_t before = logged().size();
    const ftp::Timeouts t = transferBound(prog);
    EXPECT_EQ(t.lowSpeedBytes, c.speed);
    EXPECT_EQ(t.stallSeconds, c.window);
    std::vector<std::string> told;
    const std::string shown = c.value ? AllTrim(*c.value) : "";
    if (c.speedTold)
      told.push_back(notTaken("UPDLOWSPEED", shown, 1024));
    if (c.windowTold)
      told.push_back(notTaken("UPDLOWSPEEDTIME", shown, 30));
    const std::vector<std::string> after = logged();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()), told);
  }
}

// A setting read before every transfer tells a value it does not take once
// for each key, whatever it is changed to; a reader with a log of its own
// gets the line instead of rovu.log.
TEST_F(TransferBoundSettings, AValueNotTakenIsToldOnceForEachKey) {
  const std::string prog = freshProgramFolder();
  writeSettings(prog, {"UPDLOWSPEEDTIME=0"});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(transferBound(prog).stallSeconds, 30);
  writeSettings(prog, {"UPDLOWSPEEDTIME=abc", "UPDLOWSPEED=-1"});
  EXPECT_EQ(transferBound(prog).stallSeconds, 30);
  EXPECT_EQ(transferBound(prog).lowSpeedBytes, 1024);
  EXPECT_EQ(logged(), (std::vector<std::string>{notTaken("UPDLOWSPEEDTIME", "0", 30),
                                                notTaken("UPDLOWSPEED", "-1", 1024)}));
  writeSettings(prog, {"UPDLOWSPEEDTIME=45"});
  EXPECT_EQ(transferBound(prog).stallSeconds, 45);

  const std::string other = freshProgramFolder();
  writeSettings(other, {"UPDLOWSPEED=10000000000"});
  std::vector<std::string> own;
  EXPECT_EQ(transferBound(other, [&own](const std::string &text) { own.push_back(text); }).lowSpeedBytes, 1024);
  EXPECT_EQ(own, std::vector<std::string>{notTaken("UPDLOWSPEED", "10000000000", 1024)});
  EXPECT_EQ(logged().size(), 2u);
}

// A window of 10,000,000,000 s once overflowed into a bound that stopped
// every download at once, and a speed of 4e14 bytes could switch it off:
// through install.cfg and handed to the session as they are, such figures
// leave a download to arrive whole.
TEST_F(TransferBoundSettings, HugeFiguresDoNotCutADownloadAtItsStart) {
  setTextBoxHandler([](QlBoxKind, const std::string &text, QlOwner) {
    ADD_FAILURE() << "box: " << text;
    return 1;
  });
  // Some 0.75 s long, so that the bound is checked while it runs.
  FtpTestServer server(test::withOptions([](test::FtpServerOptions &o) { o.burst = {{20000, 0.25}}; }));
  const std::string content = FtpTestServer::bytes(60000);
  FtpTestServer::write(server.root + "DATA.TXT", content);
  const std::string prog = freshProgramFolder();
  writeSettings(prog, {"UPDLOWSPEEDTIME=10000000000", "UPDLOWSPEED=400000000000000"});
  const struct {
    const char *what;
    ftp::Timeouts timeouts;
  } cases[] = {
      {"read from install.cfg", transferBound(prog)},
      {"handed to the session", {5, 10, 10000000000, 400000000000000}},
      {"the largest numbers", {5, 10, LONG_MAX, LONG_MAX}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QL_FTP ftp({});
    ftp.session().setTimeouts(c.timeouts);
    ASSERT_TRUE(ftp.ConnectRemote("127.0.0.1", server.user, server.password, server.port)) << ftp.ErrorMsg();
    ASSERT_TRUE(ftp.GETDIRECTORY("*.*")) << ftp.ErrorMsg();
    EXPECT_TRUE(ftp.GETLOWLEVEL("DATA.TXT", server.local + "DATA.TXT")) << ftp.ErrorMsg();
    EXPECT_EQ(FtpTestServer::read(server.local + "DATA.TXT"), content);
    ftp.CloseRemote();
  }
}

} // namespace
} // namespace vdz
