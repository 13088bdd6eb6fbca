// The low-speed bound every FTP caller of the program connects with, as the
// session takes it: the update's callers the update's bound, the FTP
// terminals' callers (the acquisition and the maintenance's upload of the
// date and time) the terminals' bound, each from its own keys of
// install.cfg, and no caller a bound that lets a trickle hold it.
#include "acquisition/scan_fixture.h"

#include "maintenance/Maintenance.h"
#include "platform/ftp/session.h"
#include "support/ftp_server.h"
#include "tests/updater/update_fixture.h"
#include "updater/Updates.h"
#include "updater/Vodrik.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using vdz::G;
using vdz::ftp::Bound;
using vdz::test::FtpTestServer;

class TransferBounds : public scan_test::ScanFixture {
protected:
  void SetUp() override {
    ScanFixture::SetUp();
    vdz::ftp::watchConnections([this](const Bound &b) { connected_.push_back(b); });
  }
  void TearDown() override { vdz::ftp::watchConnections({}); }

  // install.cfg's keys as given, the update server and the FTP terminal
  // pointed at `server`, a data-exchange file to send.
  void settings(const FtpTestServer &server, const std::vector<std::pair<const char *, std::string>> &keys) {
    const std::string cfg = folder_->prog() + "install.cfg";
    vdz::test::writeUpdateSettings(folder_->prog(), key_.publicBase64);
    for (const auto &[k, v] : keys)
      ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", k, v));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDSRV", "127.0.0.1:" + std::to_string(server.port)));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDUSR", server.user));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDPSW", server.password));
    ftpSettings(server.port, server.user);
    writeTermIni({"Ftp,F,127.0.0.1,1," + server.password + ",1"});
    fs::create_directories(folder_->data() + "tmp");
    std::ofstream(folder_->data() + "scambio.txt") << "dati\r\n";
  }

  vdz::test::SigningKey key_;
  std::vector<Bound> connected_;
};

TEST_F(TransferBounds, EachCallerConnectsWithItsOwnBound) {
  FtpTestServer server;
  for (const char *folder : {"up077g", "fba7037", "scapal01"})
    fs::create_directories(server.root + folder);

  // Each caller's own outcome is left unchecked on purpose: the folders
  // hold no package and the terminal no file, so several of them end with
  // "nothing found" or a refusal, and their results are covered by their
  // own tests. What is checked here is only the bound each connection took.
  const struct {
    const char *what;
    std::function<void()> act;
    bool terminal; // the terminals' bound, else the update's
  } callers[] = {
      {"the update check", [] { (void)vdz::update::fetchUpdate("U"); }, false},
      {"the upload of logs", [] { (void)vdz::update::UPLZEV(); }, false},
      {"the upload of a data-exchange file", [this] { (void)vdz::update::UPLZEV(folder_->data(), "scambio.txt"); },
       false},
      {"the updater",
       [this] {
         vdz::vodrik::RunParams p;
         p.UPMAIN = folder_->data();
         p.UPLOC = folder_->prog();
         p.UPTMP = folder_->data() + "tmp/";
         p.UPMODO = "1";
         p.UPLIC = "000123";
         p.UPPROG = "vudadoze";
         p.UPPC = "PC1";
         p.UPUTENTE = "ROSSI";
         (void)vdz::vodrik::UPSTART(p, {});
       },
       false},
      {"the FTP terminal's reading", [this] { (void)run(); }, true},
      {"the maintenance's upload of the date and time",
       [] {
         vdz::testing::actAs("amministratore", "PC1");
         G().LIVOPER = "Z";
         (void)vdz::runMaintenance({false, false, true, false});
       },
       true},
  };
  // Each set of install.cfg's figures: none, ones no bound takes, and each
  // bound's own.
  const struct {
    const char *what;
    std::vector<std::pair<const char *, std::string>> keys;
    Bound update, terminal;
  } figures[] = {
      {"no settings", {}, {1024, 30}, {100, 30}},
      {"values not taken",
       {{"UPDLOWSPEED", "0"}, {"UPDLOWSPEEDTIME", "abc"}, {"FTPTermLowSpeed", "-5"},
        {"FTPTermLowSpeedTime", "10000000000"}},
       {1024, 30},
       {100, 30}},
      {"figures of their own",
       {{"UPDLOWSPEED", "2048"}, {"UPDLOWSPEEDTIME", "40"}, {"FTPTermLowSpeed", "250"}, {"FTPTermLowSpeedTime", "12"}},
       {2048, 40},
       {250, 12}},
  };
  for (const auto &f : figures)
    for (const auto &c : callers) {
      SCOPED_TRACE(std::string(c.what) + ", " + f.what);
      freshFolder();
      settings(server, f.keys);
      connected_.clear();
      c.act();
      ASSERT_FALSE(connected_.empty()) << "no connection";
      const Bound expected = c.terminal ? f.terminal : f.update;
      for (const Bound &b : connected_) {
        EXPECT_EQ(b.bytesPerSecond, expected.bytesPerSecond);
        EXPECT_EQ(b.windowSeconds, expected.windowSeconds);
      }
    }
}

} // namespace
