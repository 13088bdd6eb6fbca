// The main program's side of updates against a loopback FTP server: the
// download of the next signed package (and a signed updater), the check at
// start that hands over to a stub updater, and the upload of logs and
// settings with their secrets masked.
#include "updater/Signing.h"
#include "updater/UpdateFiles.h"
#include "updater/UpdateSettings.h"
#include "updater/Updates.h"
#include "shell/ftp/QL_FTP.h"

#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "shell/session/Session.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "support/scratch.h"
#include "tests/updater/update_fixture.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;
using vdz::outside::MessageRecorder;
using vdz::test::FtpServerOptions;
using vdz::test::FtpTestServer;
using vdz::test::fileExists;
using vdz::test::withOptions;
using vdz::test::SigningKey;

namespace {

// The account the installation's own update server accepts. Tests look for its user name in server
// login events and check it never reaches another server.
constexpr const char *kDefaultUser = "pelmo42";
constexpr const char *kDefaultPassword = "362k9053t";

// Server options that cut every transfer after `bytes` bytes; used to simulate a package download
// that breaks off mid-file.
FtpServerOptions cutShort(long bytes) {
  FtpServerOptions o;
  o.truncateAfter = bytes;
  return o;
}

const vdz::test::FtpAccount kDefaultAccount{kDefaultUser, kDefaultPassword};

// Sorted names, so comparisons do not depend on directory order. The error_code overload gives an
// empty list, instead of an exception, for a folder that is missing.
std::vector<std::string> filesIn(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test gets a scratch installation with signed-update settings, an installation name, an
// operator and a workstation name. The program code reads these from globals and settings files,
// not from arguments.
class Updates : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(false), "");
    // The installation settings as the data-folder creator writes them,
    // with the update server's default account.
    ASSERT_EQ(vdz::mkdata::createInstallSettings(folder_.prog(), "Alfa", "segreta", 1000), "");
    // The settings carry this fixture's public key, so only packages signed by `key_` verify.
    vdz::test::writeUpdateSettings(folder_.prog(), key_.publicBase64);
    // The installation and operator names end up in the updater's arguments and in upload file
    // names.
    vdz::G().NOMEINST = "Alfa";
    vdz::G().NOMEOPER = "op1";
    // PC01 is the workstation name that shows up in updater arguments and upload names.
    ASSERT_TRUE(vdz::FILEINI(vdz::G().INILOC).WRITESTRING(vdz::ini::kNetName, "PC01"));
  }

  // `setShared` writes the data folder's settings file and `setLocal` the workstation's. The start
  // check compares values across the two.
  void setShared(const vdz::IniKey &k, const std::string &value) {
    ASSERT_TRUE(vdz::profile::write(vdz::G().INIDATI, k.section, k.key, value));
  }
  void setLocal(const vdz::IniKey &k, const std::string &value) {
    ASSERT_TRUE(vdz::profile::write(vdz::G().INILOC, k.section, k.key, value));
  }
  std::string shared(const vdz::IniKey &k) const { return vdz::profile::read(vdz::G().INIDATI, k.section, k.key); }
  std::string tmp() const { return folder_.data() + "tmp/"; }

  // Makes `server` the installation's own update server, the one its
  // account belongs to.
  void pointAt(const FtpTestServer &server) const {
    // FTPUPDSRV in the installation file names the server as host:port; the loopback server's port
    // is chosen at run time.
    ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "FTPUPDSRV",
                                    "127.0.0.1:" + std::to_string(server.port)));
  }

  vdz::testing::ScratchDataFolder folder_;
  SigningKey key_;
  // Captures message boxes and answers confirmations for the duration of each test.
  vdz::outside::ScopedRecorder messages_;
};

// The maker signs with the openssl tool, in the folder laid out as the
// server's "/up077g", exactly as the README says; the installation's key is
// the base64 of the last 32 bytes of the public key in DER.
TEST(Signing, SignaturesOfTheOpensslToolBindNameAndContent) {
  // Skipped rather than failed where the tools are absent.
  if (!fs::exists("/usr/bin/openssl") || !fs::exists("/usr/bin/sha256sum"))
    GTEST_SKIP() << "no openssl or sha256sum tool";
  vdz::testing::ScratchFolder dir("vdz-sign");
  ASSERT_TRUE(dir.made());
  const std::string d = dir.path() + "/";
  // A package line names a file and its SHA-256. The signature covers the whole package through
  // its hash.
  const std::string content = ";x.dll;" + vdz::test::sha256Hex("x") + "\r\n";
  vdz::test::writeFile(d + "up077g/upp000001.uuu", content);
  // `sh -e` stops at the first failing step, so a nonzero status points at the step that failed.
  const auto run = [&](const std::string &script) {
    return vdz::testing::runProgram({"/bin/sh", "-ec", "cd '" + d + "' && " + script}, d + "out.txt", true);
  };
  ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out maker.pem").status, 0);
  // An Ed25519 public key is 32 bytes and forms the tail of its DER encoding, so tail -c 32
  // extracts the raw key.
  const auto key = run("openssl pkey -in maker.pem -pubout -outform DER | tail -c 32 | base64");
  ASSERT_EQ(key.status, 0) << key.out;
  // The .sig file is the 64-byte signature followed by the signed sha256sum line. That line names
  // the file as well as its hash, which is what ties the signature to a name.
  const auto signedRun = run("cd up077g && sha256sum upp000001.uuu > line && "
                             "openssl pkeyutl -sign -rawin -inkey ../maker.pem -in line -out signature && "
                             "cat signature line > upp000001.uuu.sig");
  ASSERT_EQ(signedRun.status, 0) << signedRun.out;
  const std::string sig = FtpTestServer::read(d + "up077g/upp000001.uuu.sig");
  const std::string pub = key.lines().at(0);

  using vdz::update::Verdict;
  // Each row changes one thing the check depends on: the name, the content, the key, or the form
  // of the key.
  const struct {
    const char *what;
    std::string path, content, key;
    Verdict verdict;
    std::string refusal;
  } cases[] = {
      {"as signed", "upp000001.uuu", content, pub, Verdict::Valid, ""},
      {"under another number", "upp000009.uuu", content, pub, Verdict::OtherName, "firmato come upp000001.uuu"},
      {"other content", "upp000001.uuu", content + " ", pub, Verdict::OtherContent, "contenuto diverso da quello firmato"},
      {"another maker's key", "upp000001.uuu", content, SigningKey().publicBase64, Verdict::BadSignature,
       "firma non valida"},
      {"key not base64", "upp000001.uuu", content, "not base64!", Verdict::BadKey,
       "chiave per la verifica degli aggiornamenti non valida"},
      {"key of 31 bytes", "upp000001.uuu", content, pub.substr(0, 40) + "AA==", Verdict::BadKey,
       "chiave per la verifica degli aggiornamenti non valida"},
  };
  // Valid gives an empty refusal text; each other verdict has its own text.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto check = vdz::update::checkSignature(sig, c.path, vdz::test::sha256Hex(c.content), c.key);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(vdz::update::refusalText(check), c.refusal);
  }
  // The first 64 bytes alone are the signature without its signed line. They are refused as a bad
  // signature, not read as another format.
  EXPECT_EQ(vdz::update::checkSignature(sig.substr(0, 64), "upp000001.uuu", vdz::test::sha256Hex(content), pub).verdict,
            Verdict::BadSignature)
      << "a bare signature of the old form";
}

// A file that grows past its limit while it arrives is cut there, and a
// file never put in place leaves nothing behind.
TEST(Incoming, StopsAtTheLimitAndLeavesNothing) {
  // Limit of 2500 bytes with 1000-byte blocks.
  vdz::testing::ScratchFolder dir("vdz-incoming");
  ASSERT_TRUE(dir.made());
  const vdz::fsutil::UniqueFd folder = vdz::fsutil::openFolder(dir.path());
  ASSERT_TRUE(folder);
  const std::string block(1000, 'b');
  {
    vdz::update::Incoming file(folder.get(), "x.dll", 2500);
    ASSERT_TRUE(file.made());
    EXPECT_TRUE(file.add(block.data(), block.size()));
    EXPECT_TRUE(file.add(block.data(), block.size()));
    // 2000 + 1000 would pass 2500, so the third block is refused whole. The size stays 2000, with
    // no partial block written.
    EXPECT_FALSE(file.add(block.data(), block.size()));
    EXPECT_TRUE(file.overLimit());
    EXPECT_EQ(file.size(), 2000);
    // Once over its limit the file cannot be put in place. Leaving scope then removes its partial
    // data, so the folder stays empty.
    EXPECT_FALSE(file.putInPlace(0644));
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
  {
    // A second Incoming under the same name in the same folder works, since nothing of the first
    // remains.
    vdz::update::Incoming file(folder.get(), "x.dll", 2500);
    ASSERT_TRUE(file.add(block.data(), block.size()));
    EXPECT_EQ(file.sha256(), vdz::test::sha256Hex(block));
    // The mode given here is the mode the final file gets.
    ASSERT_TRUE(file.putInPlace(0755));
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"x.dll"});
  EXPECT_EQ(vdz::test::fileMode(dir.path() + "/x.dll"), 0755u);
}

// ---- download ----

TEST_F(Updates, DownloadTakesOnlyTheNextPackageAndASignedUpdater) {
  // Three consecutive packages on the server; the recorded level below decides which one is taken.
  FtpTestServer server({}, kDefaultAccount);
  for (int n : {120, 121, 122})
    vdz::test::serveSignedPackage(key_, server.root, n, {{"", "x.dll", "dll " + std::to_string(n)}});
  // The updater is signed under its path relative to the package folder, so it is accepted only
  // from package 121's folder.
  key_.writeSigned(server.root + "up077g/p000121/vodrik", "#!/bin/sh\nexit 0\n", "p000121/vodrik");
  pointAt(server);
  // With the shared level at 120 only 121 is taken; neither the one already installed nor the one
  // after it moves.
  setShared(vdz::ini::kLic, "000120");
  // Left in tmp on purpose; afterwards tmp holds only the package and its signature, with no log.
  vdz::test::writeFile(tmp() + "rossi_2026010136000.log", "a run log left behind");

  const auto got = vdz::update::DOWNZEV("U");

  EXPECT_EQ(got, std::vector<std::string>{"upp000121.uuu"});
  EXPECT_EQ(filesIn(tmp()), (std::vector<std::string>{"upp000121.uuu", "upp000121.uuu.sig"}));
  EXPECT_EQ(FtpTestServer::read(tmp() + "upp000121.uuu"),
            FtpTestServer::read(server.root + "up077g/upp000121.uuu"));
  EXPECT_EQ(server.count("sent upp000120.uuu") + server.count("sent upp000122.uuu"), 0);
  // The updater of the package's folder, on both copies, runnable.
  for (const std::string &copy : {folder_.data() + "vodrik", folder_.prog() + "vodrik"}) {
    EXPECT_EQ(FtpTestServer::read(copy), "#!/bin/sh\nexit 0\n") << copy;
    EXPECT_EQ(vdz::test::fileMode(copy), 0755u) << copy;
  }
  // awaitCount waits for the login event, which can arrive after DOWNZEV returns. Exactly one
  // login means one connection served the whole download.
  EXPECT_EQ(server.awaitCount("login pelmo42", 1), 1) << "ftpar.ini gave only the address";
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(Updates, DownloadSkipsEmptyEntriesAndFolders) {
  FtpTestServer server({}, kDefaultAccount);
  // An empty file and a directory carry package names but are passed over without a message; only
  // the real package 3 is offered.
  vdz::test::writeFile(server.root + "up077g/upp000001.uuu", "");
  fs::create_directories(server.root + "up077g/upp000002.uuu");
  vdz::test::serveSignedPackage(key_, server.root, 3, {{"", "x.dll", "x"}});
  pointAt(server);
  // An empty level still lets package 3 through.
  setShared(vdz::ini::kLic, "");

  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000003.uuu"});
  // Without a vodrik in the package's folder the updater copies stay away.
  EXPECT_FALSE(fileExists(folder_.data() + "vodrik"));
  EXPECT_TRUE(messages_.entries().empty());
}

// Each case builds a fresh server with a valid package 121, spoils one thing, and expects nothing
// offered, nothing left in tmp, and one warning naming the package.
TEST_F(Updates, RefusedDownloadsOfferNothingAndSayWhy) {
  struct Case {
    const char *what;
    FtpServerOptions server;
    std::function<void(const SigningKey &, const std::string &root)> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"signature of other content", {},
       [](const SigningKey &k, const std::string &root) {
         vdz::test::writeFile(root + "up077g/upp000121.uuu.sig", k.sign("something else"));
       },
       "firma non valida"},
      {"no signature", {},
       [](const SigningKey &, const std::string &root) { fs::remove(root + "up077g/upp000121.uuu.sig"); }, ""},
      {"signed by another key", {},
       [](const SigningKey &, const std::string &root) {
         SigningKey other;
         other.writeSigned(root + "up077g/upp000121.uuu", FtpTestServer::read(root + "up077g/upp000121.uuu"));
       },
       "firma non valida"},
      {"transfer cut short", cutShort(40), {}, ""},
      {"signature file that never ends", {},
       [](const SigningKey &, const std::string &root) {
         // A 200000-byte signature file is refused as an invalid signature.
         vdz::test::writeFile(root + "up077g/upp000121.uuu.sig", std::string(200000, 's'));
       },
       "firma non valida"},
      {"malformed key", {},
       [this](const SigningKey &, const std::string &) {
         // A key value that is not a valid key turns into its own refusal text.
         ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDKEY",
                                         "c2hvcnQ="));
       },
       "chiave per la verifica degli aggiornamenti non valida"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    // Rewrites the key each time so the malformed-key case does not carry into later cases.
    vdz::test::writeUpdateSettings(folder_.prog(), key_.publicBase64);
    // A new server per case, so each case's spoiled files and options do not affect the others.
    FtpTestServer server(c.server, kDefaultAccount);
    vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "a.dll", std::string(300, 'a')}});
    if (c.spoil)
      c.spoil(key_, server.root);
    pointAt(server);
    setShared(vdz::ini::kLic, "000120");

    EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
    EXPECT_TRUE(filesIn(tmp()).empty()) << "nothing refused stays behind";
    const auto shown = messages_.texts(MessageRecorder::Kind::Warning);
    ASSERT_EQ(shown.size(), 1u);
    // Every refusal shares this heading and the package name before the bracket; the reason in
    // brackets is checked only where the case gives one.
    EXPECT_TRUE(shown[0].starts_with("ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rupp000121.uuu  ["))
        << shown[0];
    // An empty reason leaves the bracket's text unchecked, because those failures are worded by
    // the transfer.
    if (!c.reason.empty()) {
      EXPECT_NE(shown[0].find("[" + c.reason + "]"), std::string::npos) << shown[0];
    }
  }
}

TEST_F(Updates, AnUpdaterWithABadSignatureIsNotTaken) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "x.dll", "x"}});
  // The served updater's bytes differ from what its signature covers.
  vdz::test::writeFile(server.root + "up077g/p000121/vodrik", "#!/bin/sh\necho tampered\n");
  vdz::test::writeFile(server.root + "up077g/p000121/vodrik.sig", key_.sign("#!/bin/sh\nexit 0\n"));
  // An old workstation copy that must survive the refused updater.
  vdz::test::writeFile(folder_.prog() + "vodrik", "old");
  pointAt(server);

  // The package itself is still taken; only the updater is refused.
  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000121.uuu"});
  EXPECT_FALSE(fileExists(folder_.data() + "vodrik"));
  EXPECT_EQ(FtpTestServer::read(folder_.prog() + "vodrik"), "old");
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rvodrik  [firma non valida]"});
  EXPECT_EQ(messages_.entries().back().caption, "Aggiornamento Vudadoze");
}

// A package signed under one number, renamed to another, must fail on its name even though
// signature and content match.
TEST_F(Updates, ReplayedSignedFilesAreRefusedByTheirNumber) {
  FtpTestServer server({}, kDefaultAccount);
  pointAt(server);
  // Level 124 puts 900 in range of the next package while 100 is already past.
  setShared(vdz::ini::kLic, "000124");
  // The maker's genuine package 100, and its signature, served again as 900.
  vdz::test::serveSignedPackage(key_, server.root, 100, {{"", "x.dll", "x 100"}});
  // Copies both the package and its .sig, so only the file name differs from the genuine pair.
  for (const char *ext : {"", ".sig"})
    fs::copy_file(server.root + "up077g/upp000100.uuu" + ext, server.root + "up077g/upp000900.uuu" + ext);

  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_TRUE(filesIn(tmp()).empty());
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rupp000900.uuu  "
                                     "[firmato come upp000100.uuu]"});

  // The maker's real next package comes through; an older updater signed for
  // package 100 and put in its folder does not.
  messages_.clear();
  fs::remove(server.root + "up077g/upp000900.uuu");
  vdz::test::serveSignedPackage(key_, server.root, 125, {{"", "x.dll", "x 125"}});
  // A genuine updater signature made for package 100's folder, placed in package 125's folder, is
  // refused by the name inside the signature.
  key_.writeSigned(server.root + "up077g/p000125/vodrik", "#!/bin/sh\necho old\n", "p000100/vodrik");
  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000125.uuu"});
  EXPECT_FALSE(fileExists(folder_.data() + "vodrik"));
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rvodrik  "
                                     "[firmato come p000100/vodrik]"});
}

TEST_F(Updates, APackageOverTheLimitIsNotFetched) {
  FtpTestServer server({}, kDefaultAccount);
  pointAt(server);
  // A limit of 1 MiB.
  ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDMAXMB", "1"));
  // 3 << 19 is 1572864 bytes, half again as large as the 1048576-byte limit.
  key_.writeSigned(server.root + "up077g/upp000121.uuu", std::string(3 << 19, '\n'));

  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_TRUE(filesIn(tmp()).empty());
  // No "sent" event: the size is rejected before any transfer starts.
  EXPECT_EQ(server.count("sent upp000121.uuu"), 0) << "refused before a byte moved";
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rupp000121.uuu  "
                                     "[più grande del limite di 1 MiB]"});
}

TEST_F(Updates, AFileLargerThanListedIsRefusedForThatReason) {
  // The file grows after the listing, on both roads of a download.
  FtpTestServer server;
  // The listing will report 1000 bytes; the file is then grown by one byte before the fetch.
  const std::string listed(1000, 'a');
  FtpTestServer::write(server.root + "a.bin", listed);
  vdz::QL_FTP ftp({});
  ASSERT_TRUE(ftp.ConnectRemote("127.0.0.1", server.user, server.password, server.port));
  // The destination folder is opened once and reused for both rounds.
  const vdz::fsutil::UniqueFd dir = vdz::fsutil::openFolder(folder_.data(), true);
  for (const bool withProgress : {false, true}) {
    SCOPED_TRACE(withProgress ? "with its progress bar" : "quiet");
    ASSERT_TRUE(ftp.GETDIRECTORY("*.*"));
    // Grown after the listing, so the 1000-byte size passed to fetchInto no longer matches the
    // server's file.
    FtpTestServer::write(server.root + "a.bin", listed + "b");
    vdz::update::Incoming into(dir.get(), "a.bin", 1 << 20);
    const vdz::update::Fetched got = vdz::update::fetchInto(ftp, "a.bin", 1000, into, withProgress);
    // The reason names the listed size.
    EXPECT_EQ(got.why, "più grande della dimensione indicata sul server (1000 byte)");
    // transferFailed stays false: the refusal is about size, not a broken connection.
    EXPECT_FALSE(got.transferFailed);
    // Put back to 1000 bytes so the second round's listing sees the same size again.
    FtpTestServer::write(server.root + "a.bin", listed);
  }
  EXPECT_FALSE(fileExists(folder_.data() + "a.bin"));
}

TEST_F(Updates, ATmpFolderThatIsALinkIsNotUsed) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "x.dll", "x"}});
  pointAt(server);
  const std::string outside = folder_.root() + "elsewhere/";
  vdz::test::writeFile(outside + "precious.txt", "kept");
  // tmp becomes a link to a folder outside the data folder, holding one file.
  fs::remove_all(tmp());
  fs::create_directory_symlink(outside, folder_.data() + "tmp");

  // Nothing is offered and nothing is fetched at all, not even into the link's target.
  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_EQ(filesIn(outside), std::vector<std::string>{"precious.txt"});
  EXPECT_EQ(server.count("sent upp000121.uuu"), 0);
  const auto shown = messages_.texts(MessageRecorder::Kind::Warning);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("tmp  [la cartella " + folder_.data() + "tmp è un collegamento simbolico e non viene usata]"),
            std::string::npos)
      << shown[0];
}

TEST_F(Updates, TheInstallationsAccountGoesOnlyToItsOwnServer) {
  // The installation's server takes its account; another one, named only in
  // the shared ftpar.ini, is sent that account by no road.
  FtpTestServer own({}, kDefaultAccount);
  // A second server with its own account, named only in ftpar.ini.
  FtpTestServer other;
  for (FtpTestServer *s : {&own, &other}) {
    vdz::test::serveSignedPackage(key_, s->root, 5, {{"", "x.dll", "x"}});
    // Both servers get a package and an upload folder, so either road can succeed wherever it is
    // let through.
    fs::create_directories(s->root + "fba7037");
  }
  pointAt(own);
  const std::string ownIp = "127.0.0.1:" + std::to_string(own.port);
  const std::string otherIp = "127.0.0.1:" + std::to_string(other.port);
  // Each case runs one download and one upload. Each road that reaches a server logs in once,
  // hence the factor of 2 in the expected login counts.
  struct Case {
    std::string ip, usr, psw;
    int ownLogins, otherLogins; // logins with the installation's account
    int otherOwnLogins;         // logins with ftpar.ini's own account
    bool refused;               // the road stops with a message
  };
  // An absent ftpar.ini and one naming the own server with blanks use the installation's account.
  // The other server without a user of its own is refused, even with a password. With its own user
  // and password, blanks trimmed, it gets that account.
  const Case cases[] = {
      {"", "", "", 1, 0, 0, false},
      {"  " + ownIp + " ", "", "", 1, 0, 0, false},
      {otherIp, "", "", 0, 0, 0, true},
      {otherIp, "", other.password, 0, 0, 0, true},
      {"  " + otherIp + "  ", "  " + other.user + " ", " " + other.password + "  ", 0, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("ip=" + c.ip + " usr=" + c.usr);
    // Removed first, so the first case runs with no ftpar.ini at all.
    fs::remove(folder_.data() + "ftpar.ini");
    if (!c.ip.empty())
      vdz::test::writeFtpar(folder_.data(), c.ip, c.usr, c.psw);
    // Login counts are read before each case and compared as differences, since the servers live
    // across all cases.
    const int ownBefore = own.count("login " + std::string(kDefaultUser));
    const int otherOwnBefore = other.count("login " + other.user);
    messages_.clear();
    const auto offered = vdz::update::DOWNZEV("U");
    const bool uploaded = vdz::update::UPLZEV();
    EXPECT_EQ(offered.empty(), c.refused);
    EXPECT_EQ(uploaded, !c.refused);
    // awaitCount waits until the expected number is reached, as logins can be logged after the
    // calls return.
    EXPECT_EQ(own.awaitCount("login " + std::string(kDefaultUser), ownBefore + 2 * c.ownLogins) - ownBefore,
              2 * c.ownLogins);
    EXPECT_EQ(other.awaitCount("login " + other.user, otherOwnBefore + 2 * c.otherOwnLogins) - otherOwnBefore,
              2 * c.otherOwnLogins);
    // The installation's user name never appears in any event of the other server.
    for (const std::string &e : other.events())
      EXPECT_EQ(e.find(kDefaultUser), std::string::npos) << e;
    if (c.refused) {
      // A refused road does not even connect to the other server.
      EXPECT_EQ(other.count("connect"), 0);
      const auto shown = messages_.texts(MessageRecorder::Kind::Warning);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find("il server 127.0.0.1 indicato in " + folder_.data() + "ftpar.ini non ha un proprio "
                              "utente: l'account degli aggiornamenti non viene inviato"),
                std::string::npos)
          << shown[0];
    } else {
      EXPECT_TRUE(messages_.entries().empty());
    }
  }
}

TEST_F(Updates, WithoutAKeyNothingIsOffered) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "x.dll", "x"}});
  pointAt(server);
  // An empty UPDKEY means no package can be checked, so nothing is fetched and one warning is
  // shown.
  ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDKEY", ""));
  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_EQ(server.count("sent upp000121.uuu"), 0);
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning).size(), 1u);
}

// FTPUPDSRV's port is read as every port of install.cfg: one not taken
// gives 21 and one line in rovu.log, however often it is read; blanks
// around it are fine. A host that is no host is still told as such.
// ftpar.ini's "ip" is read the same way, its line naming ftpar.ini; its
// port as used, 21 for one not taken, decides whether it is install.cfg's
// own server, which alone gets install.cfg's account.
TEST(UpdateServerPort, EachValueGivesItsPortAndABadHostIsToldAsOne) {
  // One loopback server serves all cases; only values that name its port reach it.
  FtpTestServer server({}, kDefaultAccount);
  const std::string port = std::to_string(server.port);
  const std::string badHost = "Il nome o l'indirizzo del server non è valido";
  const std::string loopback = "127.0.0.1:" + port;
  const struct {
    std::string value;             // FTPUPDSRV
    std::optional<std::string> ip; // ftpar.ini's, when there is one (with no account of its own)
    std::string host;
    int port;
    bool ownAccount; // install.cfg's account goes with it
    bool told;       // the value of ip, else of FTPUPDSRV
    bool reached;    // the loopback server was logged in to
  } cases[] = {
      {"127.0.0.1:abc", {}, "127.0.0.1", 21, true, true, false},
      {"127.0.0.1:0", {}, "127.0.0.1", 21, true, true, false},
      {"127.0.0.1:70000", {}, "127.0.0.1", 21, true, true, false},
      {"127.0.0.1:-21", {}, "127.0.0.1", 21, true, true, false},
      {"127.0.0.1: ", {}, "127.0.0.1", 21, true, true, false},
      {"127.0.0.1: 21", {}, "127.0.0.1", 21, true, false, false},
      {"127.0.0.1:" + port, {}, "127.0.0.1", server.port, true, false, true},
      {" 127.0.0.1 :  " + port + " ", {}, "127.0.0.1", server.port, true, false, true},
      {"127.0.0.1", {}, "127.0.0.1", 21, true, false, false},
      {"::1", {}, "::1", 21, true, false, false},
      {"server degli aggiornamenti:" + port, {}, "server degli aggiornamenti", server.port, true, false, false},
      // ftpar.ini's "ip" beside install.cfg's own server.
      {loopback, " 127.0.0.1 :  " + port + " ", "127.0.0.1", server.port, true, false, true},
      {loopback, "127.0.0.1:abc", "127.0.0.1", 21, false, true, false},
      {loopback, "127.0.0.1:70000", "127.0.0.1", 21, false, true, false},
      {loopback, "127.0.0.1: ", "127.0.0.1", 21, false, true, false},
      {loopback, "127.0.0.1", "127.0.0.1", 21, false, false, false},
      {"127.0.0.1", "127.0.0.1:0", "127.0.0.1", 21, true, true, false},
      {"127.0.0.1", "127.0.0.1: 21", "127.0.0.1", 21, true, false, false},
      {"server degli aggiornamenti:" + port, "server degli aggiornamenti:" + port, "server degli aggiornamenti",
       server.port, true, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("FTPUPDSRV=" + c.value + (c.ip ? " ip=" + *c.ip : ""));
    // A fresh installation per case, so rovu.log and ftpar.ini start absent.
    vdz::testing::ScratchDataFolder folder;
    ASSERT_EQ(folder.create(false), "");
    vdz::G().NOMEOPER = "op1";
    // A recorder per case; the fixture-less test has no other.
    vdz::outside::ScopedRecorder messages;
    const std::string cfg = vdz::installSettingsPath(folder.prog());
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDSRV", c.value));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDUSR", kDefaultUser));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPUPDPSW", kDefaultPassword));
    if (c.ip)
      vdz::test::writeFtpar(folder.data(), *c.ip, "", "");
    const int logins = server.count("login " + std::string(kDefaultUser));

    // SETPFTP only reads settings; the fetch below is what tries the network.
    const vdz::update::FtpParams p = vdz::update::SETPFTP(folder.data(), folder.prog());
    EXPECT_EQ(p.server, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.user, c.ownAccount ? kDefaultUser : "");
    EXPECT_EQ(p.refusal.empty(), c.ownAccount) << p.refusal;
    // A host containing a blank yields the bad-host text; a reachable host with the right port
    // yields an empty failure.
    const std::string failure = vdz::update::fetchUpdate("").failure;
    if (c.host.find(' ') != std::string::npos)
      EXPECT_NE(failure.find(badHost), std::string::npos) << failure;
    else
      EXPECT_EQ(failure.find(badHost), std::string::npos) << failure;
    EXPECT_EQ(failure.empty(), c.reached) << failure;
    EXPECT_EQ(server.awaitCount("login " + std::string(kDefaultUser), logins + (c.reached ? 1 : 0)) - logins,
              c.reached ? 1 : 0);

    // The expected line holds the value trimmed of blanks, from ftpar.ini when present, else from
    // install.cfg.
    const std::string line = c.ip ? "valore non valido per ip in ftpar.ini: " + vdz::AllTrim(*c.ip) + ", uso 21"
                                  : "valore non valido per FTPUPDSRV in install.cfg: " + vdz::AllTrim(c.value) +
                                        ", uso 21";
    const std::string log = vdz::testing::logText(folder.data() + "rovu.log");
    std::size_t times = 0;
    // Stepping from at + 1 counts every occurrence, including ones right after another.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
      ++times;
    // Told exactly once, even though the settings are read twice in the case: once by SETPFTP,
    // once by the fetch.
    EXPECT_EQ(times, c.told ? 1u : 0u) << log;
    EXPECT_EQ(log.find("valore non valido") == std::string::npos, !c.told) << log;
  }
}

// ---- the check at start, with a stub updater ----

class UpdateCheck : public Updates {
protected:
  void SetUp() override {
    Updates::SetUp();
    // The script writes here; the file's presence is how tests learn the updater started.
    args_ = folder_.root() + "vodrik-args.txt";
  }

  // A stand-in updater that writes its own path and its arguments, one a
  // line, and nothing else.
  void stubUpdater(const std::string &path) const {
    // Writing to .tmp and then renaming means startedWith never reads half-written arguments.
    vdz::test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + args_ + ".tmp' && mv '" + args_ +
                                   ".tmp' '" + args_ + "'\n");
    ASSERT_TRUE(fs::exists(path));
    // Execute bits are taken away, so a run of the script shows the code under test made it
    // runnable.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }

  // What the stub was started with; empty when it was not started.
  std::vector<std::string> startedWith(int waitMs = 3000) const {
    // The updater is a separate process, so this polls every 20 ms up to `waitMs`. An empty result
    // means it never wrote its file within the wait.
    for (int waited = 0; waited < waitMs && !fileExists(args_); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::ifstream in(args_);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    return lines;
  }

  // `goOn` is UPGD's result; the counters record how often the download and end-of-session
  // callbacks ran.
  struct Run {
    bool goOn = true;
    int downloads = 0;
    int sessionsEnded = 0;
  };
  // `answer` is what every confirmation box returns. `offered` is what the download callback hands
  // back, as if those packages had been fetched.
  Run check(std::vector<std::string> offered, bool answer) {
    Run r;
    messages_.answer(answer);
    r.goOn = vdz::update::UPGD({
        .confirm = [](const std::string &text) { return vdz::outside::Conferma(nullptr, text); },
        .endSession = [&r] { ++r.sessionsEnded; },
        .processEvents = {},
        .download = [&r, offered] {
          ++r.downloads;
          return offered;
        },
        .failed = {},
    });
    return r;
  }

  std::string args_;
};

// The shared level above the local one means the data folder already holds a newer installation,
// so the workstation runs the shared updater without asking.
TEST_F(UpdateCheck, LocalRoadStartsTheSharedUpdaterInMode2) {
  // An empty local level counts as below any shared level; an equal or higher one leaves the start
  // alone.
  const struct {
    std::string localLic, sharedLic;
    bool taken;
  } cases[] = {
      {"", "000001", true},
      {"000122", "000123", true},
      {"000123", "000123", false},
      {"000124", "000123", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.localLic + " / " + c.sharedLic);
    fs::remove(args_);
    setLocal(vdz::ini::kLic, c.localLic);
    setShared(vdz::ini::kLic, c.sharedLic);
    stubUpdater(folder_.data() + "vodrik");
    vdz::test::writeFile(folder_.prog() + "vodrik", "old copy");
    const Run r = check({}, false);
    if (!c.taken) {
      EXPECT_TRUE(r.goOn);
      EXPECT_EQ(FtpTestServer::read(folder_.prog() + "vodrik"), "old copy");
      EXPECT_FALSE(fileExists(args_));
      continue;
    }
    EXPECT_FALSE(r.goOn);
    EXPECT_EQ(r.sessionsEnded, 1);
    // The local road never also tries the server.
    EXPECT_EQ(r.downloads, 0) << "one road only";
    const auto args = startedWith();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], folder_.data() + "vodrik");
    // Arguments are joined by '*': data folder, program folder, tmp, mode, local level, program
    // name, workstation and operator. On this road the operator field is the bare operator name.
    EXPECT_EQ(args[1], folder_.data() + "*" + folder_.prog() + "*" + folder_.data() + "tmp/*2*" + c.localLic +
                           "*vudadoze*PC01*op1");
    // The workstation's copy was refreshed and both are runnable.
    EXPECT_EQ(FtpTestServer::read(folder_.prog() + "vodrik"), FtpTestServer::read(folder_.data() + "vodrik"));
    EXPECT_EQ(vdz::test::fileMode(folder_.prog() + "vodrik"), 0755u);
    EXPECT_EQ(vdz::test::fileMode(folder_.data() + "vodrik"), 0755u);
    EXPECT_TRUE(fs::is_directory(tmp()));
  }
}

// Levels differ but the workstation has no updater of its own, only the shared copy.
TEST_F(UpdateCheck, AWorkstationWithoutItsOwnUpdaterTriesTheServer) {
  setLocal(vdz::ini::kLic, "000001");
  setShared(vdz::ini::kLic, "000002");
  setShared(vdz::ini::kFtpUpdate, "0");
  stubUpdater(folder_.data() + "vodrik");
  // The answer is yes, so the server road runs and starts the updater.
  const Run r = check({"upp000003.uuu"}, true);
  EXPECT_FALSE(r.goOn);
  EXPECT_FALSE(fileExists(folder_.prog() + "vodrik"));
  const auto args = startedWith();
  ASSERT_EQ(args.size(), 2u);
  // Mode 1, and the operator field carries the installation name first: "Alfa_op1".
  EXPECT_EQ(args[1], folder_.data() + "*" + folder_.prog() + "*" + folder_.data() + "tmp/*1*000001*vudadoze*PC01*Alfa_op1");
}

TEST_F(UpdateCheck, ServerRoadFollowsTheFtpSwitchAndTheAnswer) {
  // The switch value "0" and "01" both mean ask; "1" and an empty value skip the server road with
  // no question and no download.
  const struct {
    std::string ftp;
    bool asks;
    bool answer;
  } cases[] = {
      {"0", true, true}, {"01", true, true}, {"0", true, false}, {"1", false, true}, {"", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("Ftp=" + c.ftp + (c.answer ? " yes" : " no"));
    fs::remove(args_);
    messages_.clear();
    setShared(vdz::ini::kFtpUpdate, c.ftp);
    // kUp at 1 before each case, so the case shows whether a yes sets it to 0.
    setShared(vdz::ini::kUp, "1");
    stubUpdater(folder_.data() + "vodrik");
    const Run r = check({"upp000124.uuu"}, c.answer);
    EXPECT_EQ(r.downloads, c.asks ? 1 : 0);
    const auto questions = messages_.texts(MessageRecorder::Kind::Conferma);
    if (!c.asks) {
      EXPECT_TRUE(r.goOn);
      EXPECT_TRUE(questions.empty());
      continue;
    }
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Sono disponibili aggiornamenti al programma 'Vudadoze' !\r\rPremere 'SI' per avviare "
                            "l'aggiornamento.");
    EXPECT_EQ(messages_.entries().back().caption, "Aggiornamento Vudadoze");
    if (!c.answer) {
      EXPECT_TRUE(r.goOn);
      // A no leaves kUp as it was and starts nothing.
      EXPECT_EQ(shared(vdz::ini::kUp), "1");
      EXPECT_FALSE(fileExists(args_));
      continue;
    }
    EXPECT_FALSE(r.goOn);
    EXPECT_EQ(r.sessionsEnded, 1);
    EXPECT_EQ(shared(vdz::ini::kUp), "0");
    const auto args = startedWith();
    ASSERT_EQ(args.size(), 2u);
    // Splits on '*' to compare field by field; an empty level shows up as an empty field.
    const auto fields = [&] {
      std::vector<std::string> f;
      std::string s = args[1];
      // Each pass takes the text before the next star and erases through the star itself.
      for (std::size_t at; (at = s.find('*')) != std::string::npos; s.erase(0, at + 1))
        f.push_back(s.substr(0, at));
      f.push_back(s);
      return f;
    }();
    EXPECT_EQ(fields, (std::vector<std::string>{folder_.data(), folder_.prog(), folder_.data() + "tmp/", "1", "",
                                                "vudadoze", "PC01", "Alfa_op1"}));
  }
}

TEST_F(UpdateCheck, AStartAfterAServerUpdateSetsTheMarkerBack) {
  // kUp 0 at start marks a server update that has just run. The check sets it back to 1 and goes
  // on with the start.
  setShared(vdz::ini::kUp, "0");
  setShared(vdz::ini::kFtpUpdate, "0");
  const Run r = check({}, true);
  // One download call still happens, and it offered nothing.
  EXPECT_TRUE(r.goOn);
  EXPECT_EQ(r.downloads, 1);
  EXPECT_EQ(shared(vdz::ini::kUp), "1");
}

// Each case leaves the updater unable to run. The session must stay, kUp must stay at 1, and a
// single error box must appear.
TEST_F(UpdateCheck, AnUpdaterThatCannotStartKeepsTheSession) {
  const struct {
    const char *what;
    std::function<void()> arrange;
  } cases[] = {
      {"missing", [] {}},
      {"not a program", [this] { fs::create_directories(folder_.data() + "vodrik"); }},
      {"operator name with a star",
       [this] {
         stubUpdater(folder_.data() + "vodrik");
         // A star in the operator name would split the '*'-joined argument wrongly, so the start
         // is refused.
         vdz::G().NOMEOPER = "op*1";
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    // remove_all, because one case leaves a directory under the updater's name.
    fs::remove_all(folder_.data() + "vodrik");
    fs::remove(args_);
    // Reset before `arrange`, since the previous case may have changed the operator.
    vdz::G().NOMEOPER = "op1";
    c.arrange();
    setShared(vdz::ini::kFtpUpdate, "0");
    setShared(vdz::ini::kUp, "1");
    const Run r = check({"upp000124.uuu"}, true);
    EXPECT_TRUE(r.goOn);
    EXPECT_EQ(r.sessionsEnded, 0);
    EXPECT_EQ(shared(vdz::ini::kUp), "1");
    const auto errors = messages_.texts(MessageRecorder::Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Impossibile avviare l'aggiornamento del programma:\r")) << errors[0];
    // A short wait is enough to show nothing started.
    EXPECT_TRUE(startedWith(300).empty());
  }
}

// At start a listing that broke off or stalled, or a package that trickles,
// says nothing on screen: the start goes on at once within the bound, and
// rovu.log keeps why. A 550 answer to the listing is no update at all.
TEST_F(UpdateCheck, AFailedListingOrDownloadAtStartIsOnlyLogged) {
  // A low-speed time of 2 bounds how long a stalled or trickling transfer is allowed to go on.
  ASSERT_TRUE(
      vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDLOWSPEEDTIME", "2"));
  // The shared start of the log line for both listing failures. Only the stall adds "Tempo
  // scaduto".
  const std::string notListed = "Aggiornamenti non cercati: elenco della cartella /up077g del server non ricevuto: ";
  const struct {
    const char *what;
    FtpServerOptions server;
    std::string logged; // empty: nothing logged
  } cases[] = {
      {"listing dropped", withOptions([](FtpServerOptions &o) { o.listFault = "drop"; }), notListed},
      {"listing stalled", withOptions([](FtpServerOptions &o) { o.listFault = "stall"; }),
       notListed + "Tempo scaduto"},
      {"listing answered 550", withOptions([](FtpServerOptions &o) { o.listFault = "550"; }), ""},
      {"package trickling", withOptions([](FtpServerOptions &o) { o.trickle = 2; }),
       "Pacchetto di aggiornamento upp000124.uuu rifiutato: Tempo scaduto"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    fs::remove(folder_.data() + "rovu.log");
    // A server per case with that case's fault, serving package 124 at 3000 bytes.
    FtpTestServer server(c.server, kDefaultAccount);
    vdz::test::serveSignedPackage(key_, server.root, 124, {{"", "x.dll", std::string(3000, 'x')}});
    pointAt(server);
    setShared(vdz::ini::kFtpUpdate, "0");
    setShared(vdz::ini::kUp, "1");

    const auto start = std::chrono::steady_clock::now();
    // No download callback, so UPGD runs its own download from the server.
    const bool goOn = vdz::update::UPGD({
        .confirm = [](const std::string &text) { return vdz::outside::Conferma(nullptr, text); },
        .endSession = [] {},
        .processEvents = {},
        .download = {},
        .failed = {},
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(goOn);
    // Ten seconds is far above the low-speed bound and far below an unbounded stall.
    EXPECT_LT(took, std::chrono::seconds(10));
    // Only the trickling package gets past the listing, and it shows the download's warning like
    // any refused package.
    if (c.server.trickle) {
      // The download's own error box, as for any refused package.
      const auto shown = messages_.texts(MessageRecorder::Kind::Warning);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find("upp000124.uuu  [Tempo scaduto"), std::string::npos) << shown[0];
    } else {
      EXPECT_TRUE(messages_.entries().empty()) << "nothing on screen";
    }
    const auto log = vdz::testing::rovuLogLines(folder_.data());
    const auto has = [&](const std::string &text) {
      return std::any_of(log.begin(), log.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    // The 550 case writes no log line at all.
    if (c.logged.empty())
      EXPECT_TRUE(log.empty()) << vdz::testing::readAll(folder_.data() + "rovu.log");
    else
      EXPECT_TRUE(has(c.logged)) << vdz::testing::readAll(folder_.data() + "rovu.log");
    // Every failure leaves tmp empty.
    EXPECT_TRUE(filesIn(tmp()).empty());
  }
}

// ---- upload of logs and settings ----

class Upload : public Updates {
protected:
  std::string received(const std::string &name) const { return FtpTestServer::read(server_.root + "fba7037/" + name); }
  // An upload road through ftpar.ini with the server's own account, plus a terminal file whose
  // lines hold secrets.
  void SetUp() override {
    Updates::SetUp();
    fs::create_directories(server_.root + "fba7037");
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user,
                          server_.password);
    vdz::test::writeFile(folder_.data() + "term.ini",
                         "[Term]\r\nN=2\r\n1=Nord,F,127.0.0.1,7,TermSecret1,1\r\n2=Sud,T,10.0.0.2:9000,7,TermSecret2,1\r\n");
    // A log in the program folder, sent without the "L" mark that data folder files get.
    vdz::test::writeFile(folder_.prog() + "voerror.LOG", "errore\r\n");
  }
  // Distinct account strings, so their absence from uploads can be searched for.
  FtpTestServer server_{{}, vdz::test::FtpAccount{"zevaccount", "zevpw-81723"}};
};

TEST_F(Upload, NamesAndMaskedSecrets) {
  ASSERT_TRUE(vdz::update::UPLZEV());
  const auto sent = filesIn(server_.root + "fba7037");
  // Names are installation_workstation_OPERATOR_ then the file, with the operator upper-cased (op1
  // becomes OP1). "L" marks data folder files: Lrovu.ini matches the data folder's rovu.ini byte
  // for byte.
  for (const char *name : {"Alfa_PC01_OP1_rovu.ini", "Alfa_PC01_OP1_voerror.LOG", "Alfa_PC01_OP1_Lrovu.ini",
                           "Alfa_PC01_OP1_Lftpar.ini", "Alfa_PC01_OP1_Lterm.ini"})
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), name) != sent.end()) << name;
  EXPECT_EQ(received("Alfa_PC01_OP1_voerror.LOG"), "errore\r\n");
  EXPECT_EQ(received("Alfa_PC01_OP1_Lrovu.ini"), FtpTestServer::read(folder_.data() + "rovu.ini"));
  // No uploaded file contains the account or either terminal's secret.
  for (const std::string &name : sent) {
    const std::string bytes = received(name);
    for (const std::string &secret :
         {server_.user, server_.password, std::string("TermSecret1"), std::string("TermSecret2")})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << name << " holds " << secret;
  }
  // Masked, not dropped: the rest of each line stays for support to read.
  EXPECT_NE(received("Alfa_PC01_OP1_Lterm.ini").find("2=Sud,T,10.0.0.2:9000,7,"), std::string::npos);
  // ftpar.ini keeps its address line while its account is masked.
  EXPECT_NE(received("Alfa_PC01_OP1_Lftpar.ini").find("ip=127.0.0.1:"), std::string::npos);
  // No copy stays in the data folder.
  EXPECT_TRUE(filesIn(tmp()).empty());
}

TEST_F(Upload, LinksInTheDataFolderAreNeitherSentNorWrittenThrough) {
  const std::string outside = folder_.root() + "outside/";
  vdz::test::writeFile(outside + "private.txt", "segreto-privato");
  fs::permissions(outside + "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  vdz::test::writeFile(outside + "victim.txt", "intatto");
  // A settings file that is a link to the installation file, which holds an account and PSWAMM.
  fs::create_symlink(vdz::installSettingsPath(folder_.prog()), folder_.data() + "notes.ini");
  fs::create_symlink(outside + "private.txt", folder_.data() + "private.ini");
  // Where the upload once wrote its masked copies.
  fs::create_directories(tmp());
  // A link in place of a staging name, pointing at a file outside the data folder.
  fs::create_symlink(outside + "victim.txt", tmp() + "Alfa_PC01_OP1_Lrovu.ini.tmp-upl");
  const std::string settings = FtpTestServer::read(vdz::installSettingsPath(folder_.prog()));
  // The 20 characters after PSWAMM= in the installation file; they must not appear in any upload.
  const std::string adminHash = settings.substr(settings.find("PSWAMM=") + 7, 20);

  ASSERT_TRUE(vdz::update::UPLZEV());
  const auto sent = filesIn(server_.root + "fba7037");
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "Alfa_PC01_OP1_Lrovu.ini") != sent.end());
  for (const std::string &name : sent) {
    const std::string bytes = received(name);
    // The default account's password, written out literally, is checked too, since the
    // installation file behind the link carries it.
    for (const std::string &secret : {std::string("362k9053t"), adminHash, std::string("segreto-privato")})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << name << " holds " << secret;
  }
  // Linked files are not sent under any name.
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "Alfa_PC01_OP1_Lnotes.ini") == sent.end());
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "Alfa_PC01_OP1_Lprivate.ini") == sent.end());
  EXPECT_EQ(FtpTestServer::read(outside + "victim.txt"), "intatto");
  // The link is neither followed nor replaced, and its target keeps its content.
  EXPECT_TRUE(fs::is_symlink(tmp() + "Alfa_PC01_OP1_Lrovu.ini.tmp-upl"));
}

TEST_F(Upload, OneFolderForBothSendsNoSecondCopies) {
  // Program and data folder become the same folder.
  vdz::setProgramFolder(vdz::G(), folder_.data());
  // The workstation name is written again after the switch so the prefix still carries PC01.
  ASSERT_TRUE(vdz::FILEINI(vdz::G().INILOC).WRITESTRING(vdz::ini::kNetName, "PC01"));
  ASSERT_TRUE(vdz::update::UPLZEV());
  const auto sent = filesIn(server_.root + "fba7037");
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "Alfa_PC01_OP1_rovu.ini") != sent.end());
  for (const std::string &name : sent)
    EXPECT_FALSE(name.starts_with("Alfa_PC01_OP1_L")) << name;
}

TEST_F(Upload, SlashesInTheNamePrefixBecomeUnderscores) {
  // Both slash kinds in the installation name become underscores in the uploaded names.
  vdz::G().NOMEINST = "Alfa/Beta\\Srl";
  ASSERT_TRUE(vdz::update::UPLZEV());
  EXPECT_TRUE(fileExists(server_.root + "fba7037/Alfa_Beta_Srl_PC01_OP1_rovu.ini"));
}

TEST_F(Upload, OneExchangeFileIsToldInAnInformationBoxOfItsOwn) {
  fs::create_directories(server_.root + "scapal01");
  // A single file upload goes to the exchange folder under its own name, without a prefix, and
  // shows one information box.
  ASSERT_TRUE(vdz::update::UPLZEV(folder_.prog(), "voerror.LOG"));
  EXPECT_EQ(FtpTestServer::read(server_.root + "scapal01/voerror.LOG"), "errore\r\n");
  ASSERT_EQ(messages_.entries().size(), 1u);
  const MessageRecorder::Entry &box = messages_.entries()[0];
  EXPECT_EQ(box.text, "Dati inviati correttamente al sistema di scambio");
  EXPECT_EQ(box.caption, "Scambio dati ZEV");
  EXPECT_EQ(box.icon, vdz::outside::BoxIcon::Information);
}

TEST_F(Upload, AFullServerOrNoConnectionIsNotSent) {
  {
    FtpServerOptions noSpace;
    // A server that accepts only 3 bytes of storage.
    noSpace.storeLimit = 3;
    FtpTestServer full(noSpace);
    fs::create_directories(full.root + "fba7037");
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(full.port), full.user, full.password);
    // The upload reports failure once the server runs out of room.
    EXPECT_FALSE(vdz::update::UPLZEV());
  }
  // The right server with a wrong password: no login, so no upload.
  vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user, "wrong");
  EXPECT_FALSE(vdz::update::UPLZEV());
  // Neither failure shows a box.
  EXPECT_TRUE(messages_.entries().empty());
}

// Soak (VDZ_SOAK=1, a build without sanitizers): a large valid package is
// fetched and checked while it streams, so the process does not grow by
// its size.
TEST_F(Updates, SoakALargePackageIsCheckedInConstantMemory) {
  if (!std::getenv("VDZ_SOAK"))
    GTEST_SKIP() << "soak only";
  // 400 << 20 is 419430400 bytes, 400 MiB.
  constexpr std::size_t kSize = std::size_t(400) << 20;
  FtpTestServer server({}, kDefaultAccount);
  pointAt(server);
  // Written and hashed in pieces, so the test itself stays small too.
  const std::string package = server.root + "up077g/upp000121.uuu";
  {
    fs::create_directories(server.root + "up077g");
    // Built on disk in 1 MiB blocks, so the test's own memory does not grow with the package.
    std::ofstream out(package, std::ios::binary);
    ASSERT_TRUE(out) << package;
    out << ";x.dll;" << vdz::test::sha256Hex("x") << "\r\n";
    const std::string blanks(1 << 20, '\n');
    while (static_cast<std::size_t>(out.tellp()) + blanks.size() <= kSize)
      out << blanks;
    out << std::string(kSize - static_cast<std::size_t>(out.tellp()), '\n');
    ASSERT_TRUE(out.flush());
  }
  // sha256sum reads the file in pieces, so the signed line is made without loading it.
  const auto sum = vdz::testing::runProgram({"/usr/bin/sha256sum", package}, server.local + "sum.txt");
  ASSERT_EQ(sum.status, 0);
  // The same line sha256sum writes: 64 hex digits, two blanks, then the name the signature binds.
  const std::string line = sum.out.substr(0, 64) + "  upp000121.uuu\n";
  vdz::test::writeFile(package + ".sig", key_.sign(line) + line);
  // Peak resident size before and after. On Linux ru_maxrss is in kilobytes.
  rusage before {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);

  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000121.uuu"});
  rusage after {};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_EQ(fs::file_size(tmp() + "upp000121.uuu"), kSize);
  // 64L << 10 is 65536 kB, so peak growth must stay under 64 MiB while a 400 MiB package is
  // fetched and checked.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L << 10) << "kB of peak growth";
}

} // namespace
