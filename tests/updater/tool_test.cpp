// vudadoze-tool update-check and upload-logs as separate processes against a
// loopback FTP server: the offer answered both ways, the updater started with
// the server road's fields, and the upload's printed outcome and status.
#include "platform/profile.h"
#include "shell/services/FileIni.h"
#include "shell/session/Password.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/program_run.h"
#include "tests/updater/update_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using vdz::test::FtpTestServer;

namespace {

class UpdateTool : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(false), "");
    ASSERT_EQ(vdz::writeInstallSettings(folder_.prog(), "Alfa", "segreta", 1000), "");
    vdz::test::writeUpdateSettings(folder_.prog(), key_.publicBase64);
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user,
                          server_.password);
    ASSERT_TRUE(vdz::profile::write(folder_.prog() + "rovu.ini", "Srv", "NetName", "PC01"));
    args_ = folder_.root() + "vodrik-args.txt";
  }

  vdz::testing::ProgramRun tool(std::vector<std::string> words,
                                std::chrono::milliseconds limit = std::chrono::milliseconds{}) const {
    return vdz::testing::runTool(VDZ_TOOL, folder_.prog(), std::move(words), folder_.root() + "out.txt", false,
                                 limit);
  }

  // Points the data folder's ftpar.ini at `server` and switches the server
  // road on.
  void useServer(const FtpTestServer &server) const {
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server.port), server.user,
                          server.password);
    ASSERT_TRUE(vdz::profile::write(folder_.data() + "rovu.ini", "Srv", "Ftp", "0"));
  }

  // A transfer under 1 KB/s for 2 s is stopped, so a stalled test server
  // costs seconds, not the half minute of an installation.
  void shortStallBound() const {
    ASSERT_TRUE(
        vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDLOWSPEEDTIME", "2"));
  }

  bool logged(const std::string &text) const {
    const auto log = vdz::testing::rovuLogLines(folder_.data());
    return std::any_of(log.begin(), log.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
  }

  vdz::testing::ScratchDataFolder folder_;
  FtpTestServer server_;
  vdz::test::SigningKey key_;
  std::string args_;
};

TEST_F(UpdateTool, CheckOffersTheServerPackageAndStartsTheUpdater) {
  vdz::test::serveSignedPackage(key_, server_.root, 7, {{"", "x.dll", "x"}});
  ASSERT_TRUE(vdz::profile::write(folder_.data() + "rovu.ini", "Srv", "Ftp", "0"));
  vdz::test::writeFile(folder_.data() + "vodrik",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_ + ".tmp' && mv '" + args_ + ".tmp' '" + args_ + "'\n");

  const auto no = tool({"--no", "update-check"});
  EXPECT_EQ(no.status, 0);
  EXPECT_EQ(no.out.find("AVVIATO"), std::string::npos) << no.out;
  EXPECT_NE(no.out.find("Sono disponibili aggiornamenti al programma 'Vudadoze' !"), std::string::npos) << no.out;
  EXPECT_TRUE(fs::exists(folder_.data() + "tmp/upp000007.uuu"));

  const auto yes = tool({"--yes", "update-check"});
  EXPECT_EQ(yes.status, 0);
  EXPECT_NE(yes.out.find("AVVIATO"), std::string::npos) << yes.out;
  for (int waited = 0; waited < 3000 && !fs::exists(args_); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(FtpTestServer::read(args_), folder_.data() + "*" + folder_.prog() + "*" + folder_.data() +
                                            "tmp/*1**vudadoze*PC01*Alfa_amministratore\n")
      << "the local number as read (none), the owner and operator as the user";
  EXPECT_EQ(vdz::profile::read(folder_.data() + "rovu.ini", "Srv", "Up"), "0");
}

TEST_F(UpdateTool, ACheckThatReportedAnErrorEndsWithStatus1) {
  // Larger than the installation lets a download be.
  ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDMAXMB", "1"));
  key_.writeSigned(server_.root + "up077g/upp000008.uuu", std::string(3 << 19, '\n'));
  ASSERT_TRUE(vdz::profile::write(folder_.data() + "rovu.ini", "Srv", "Ftp", "0"));

  const auto r = tool({"--yes", "update-check"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ATTENZIONE !!!\nSi sono verificati i seguenti errori:\n\nupp000008.uuu  [più grande del limite "
                       "di 1 MiB]"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("AVVIATO"), std::string::npos) << r.out;
}

// A refused login, no server, a download cut short: the check at start
// only logs them, the tool also says why and ends with status 1.
TEST_F(UpdateTool, ACheckThatFailsSaysWhyInTheLogAndEndsWithStatus1) {
  ASSERT_TRUE(vdz::profile::write(folder_.data() + "rovu.ini", "Srv", "Ftp", "0"));
  vdz::test::FtpServerOptions cut;
  cut.truncateAfter = 100;
  FtpTestServer truncating(cut);
  key_.writeSigned(truncating.root + "up077g/upp000008.uuu", std::string(2000, '\n'));
  const std::string at = "127.0.0.1:" + std::to_string(server_.port);
  const std::string notConnected = "Aggiornamenti non cercati: connessione al server 127.0.0.1 non riuscita: ";
  const struct {
    const char *what;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      {"login refused",
       [&] { vdz::test::writeFtpar(folder_.data(), at, server_.user, "sbagliata"); },
       notConnected + "530 "},
      {"download cut short",
       [&] {
         vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(truncating.port), truncating.user,
                               truncating.password);
       },
       "Pacchetto di aggiornamento upp000008.uuu rifiutato: Trasferimento incompleto"},
      {"no server",
       [&] {
         server_.stop();
         vdz::test::writeFtpar(folder_.data(), at, server_.user, server_.password);
       },
       notConnected},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_.data() + "rovu.log");
    c.arrange();
    const auto r = tool({"--yes", "update-check"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("AVVIATO"), std::string::npos) << r.out;
    const auto log = vdz::testing::rovuLogLines(folder_.data());
    const auto told = [&](const std::string &l) { return l.find(c.reason) != std::string::npos; };
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), told)) << vdz::testing::readAll(folder_.data() + "rovu.log");
  }
}

// The package folder's listing broke off or stalled after the server said
// it was coming: nobody knows whether there is an update, so the check
// failed. A 550 is how some servers say the folder holds no package.
TEST_F(UpdateTool, AListingThatBreaksOffIsAFailedCheck) {
  shortStallBound();
  const std::string why = "Aggiornamenti non cercati: elenco della cartella /up077g del server non ricevuto: ";
  const struct {
    const char *fault;
    int status;
    std::string reason; // in the output and in rovu.log; empty: nothing said
  } cases[] = {
      {"drop", 1, why},
      {"abort", 1, why + "Trasferimento incompleto"},
      {"stall", 1, why + "Tempo scaduto"},
      {"550", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    FtpTestServer server(vdz::test::withOptions([&](vdz::test::FtpServerOptions &o) { o.listFault = c.fault; }));
    vdz::test::serveSignedPackage(key_, server.root, 8, {{"", "x.dll", "x"}});
    useServer(server);
    fs::remove(folder_.data() + "rovu.log");

    const auto start = std::chrono::steady_clock::now();
    const auto r = tool({"--yes", "update-check"}, std::chrono::seconds(25));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(server.count(std::string("list ") + c.fault), 1) << "the fault was met";
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_LT(took, std::chrono::seconds(12)) << "within the 2 s bound and the start of the tool";
    EXPECT_EQ(r.out.find("Sono disponibili"), std::string::npos) << r.out;
    if (c.reason.empty()) {
      EXPECT_EQ(r.out, "") << "no update, nothing to say";
      EXPECT_FALSE(logged("Aggiornamenti non cercati")) << vdz::testing::readAll(folder_.data() + "rovu.log");
    } else {
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
      EXPECT_TRUE(logged(c.reason)) << vdz::testing::readAll(folder_.data() + "rovu.log");
    }
  }
}

// A server that keeps each update download alive with 2 bytes a second, or
// with bursts that average below the bound: the package, its signature and
// the updater of its folder are each stopped within the bound and told like
// a stall. The bursts, 6,500 bytes every 7 s over an 8 s window (929 bytes a
// second), are each more than 5 seconds' worth of the limit, as 8,000 bytes
// every 25 s over the installation's 30 s are: a check of the last few
// seconds' speed would be reset by every one.
TEST_F(UpdateTool, ADownloadThatTricklesIsStoppedLikeAStall) {
  const std::string updater = "#!/bin/sh\n# " + std::string(400, '-') + "\nexit 0\n";
  const struct {
    const char *match;
    bool bursts; // in place of 2 bytes a second
    std::string reason;
    bool offered;
  } cases[] = {
      {"upp*.uuu", false, "Pacchetto di aggiornamento upp000008.uuu rifiutato: Tempo scaduto", false},
      {"*.uuu.sig", false, "Pacchetto di aggiornamento upp000008.uuu rifiutato: Tempo scaduto", false},
      {"vodrik", false, "Programma di aggiornamento vodrik non preso: Tempo scaduto", true},
      {"upp*.uuu", true, "Pacchetto di aggiornamento upp000008.uuu rifiutato: Tempo scaduto", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.match) + (c.bursts ? " in bursts" : " trickling"));
    FtpTestServer server(vdz::test::withOptions([&](vdz::test::FtpServerOptions &o) {
      if (c.bursts)
        o.burst = {{6500, 7}};
      else
        o.trickle = 2;
      o.trickleMatch = c.match;
    }));
    std::vector<vdz::test::PackageFile> files = {{"", "x.dll", std::string(3000, 'x')}};
    // A package of about 40 KB, as a real one: many bursts long.
    for (int i = 0; c.bursts && i < 500; ++i)
      files.push_back({"", "f" + std::to_string(i) + ".dll", "x"});
    vdz::test::serveSignedPackage(key_, server.root, 8, files);
    key_.writeSigned(server.root + "up077g/p000008/vodrik", updater, "p000008/vodrik");
    useServer(server);
    fs::remove(folder_.data() + "rovu.log");
    ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDLOWSPEEDTIME",
                                    c.bursts ? "8" : "2"));

    const auto start = std::chrono::steady_clock::now();
    const auto r = tool({"--no", "update-check"}, std::chrono::seconds(25));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.timedOut) << "the download was never stopped";
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_LT(took, std::chrono::seconds(c.bursts ? 18 : 12));
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_TRUE(logged(c.reason)) << vdz::testing::readAll(folder_.data() + "rovu.log");
    EXPECT_EQ(r.out.find("Sono disponibili") != std::string::npos, c.offered) << r.out;
    EXPECT_FALSE(fs::exists(folder_.data() + "vodrik")) << "nothing half-fetched is put in place";
  }
}

TEST_F(UpdateTool, UploadLogsSaysWhetherItWentThrough) {
  fs::create_directories(server_.root + "fba7037");
  const auto sent = tool({"upload-logs"});
  EXPECT_EQ(sent.status, 0);
  EXPECT_EQ(sent.lines(), std::vector<std::string>{"INVIATO"});
  EXPECT_FALSE(fs::is_empty(server_.root + "fba7037"));

  vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user, "sbagliata");
  const auto refused = tool({"upload-logs"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.lines(), std::vector<std::string>{"NON INVIATO"});
}

// A server that takes the logs more slowly than the update's bound allows
// stops the upload within the bound's window, and rovu.log says so with the
// bound. The window is short to keep the test fast; the log is far larger
// than what the sockets hold on their way.
TEST_F(UpdateTool, AnUploadTheServerTakesBelowTheBoundStopsWithinTheWindow) {
  const int window = 3;
  ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDLOWSPEEDTIME",
                                  std::to_string(window)));
  FtpTestServer slow(vdz::test::withOptions([](vdz::test::FtpServerOptions &o) {
    o.readLimit = 200;
    o.trickleMatch = "*grande.log";
  }));
  fs::create_directories(slow.root + "fba7037");
  vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(slow.port), slow.user, slow.password);
  vdz::test::writeFile(folder_.prog() + "grande.log", std::string(std::size_t{8} << 20, 'x'));

  const auto start = std::chrono::steady_clock::now();
  const auto r = tool({"upload-logs"}, std::chrono::seconds(40));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.timedOut) << "the upload was never stopped";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines(), std::vector<std::string>{"NON INVIATO"});
  EXPECT_LT(took, std::chrono::seconds(window + 4)) << "within the window, the tool's start and the login";
  EXPECT_TRUE(logged("Invio di " + folder_.prog() + "grande.log non riuscito: Tempo scaduto: il trasferimento si è "
                     "fermato o è rimasto in media sotto 1024 byte al secondo per " +
                     std::to_string(window) + " secondi."))
      << vdz::testing::readAll(folder_.data() + "rovu.log");
}

} // namespace
