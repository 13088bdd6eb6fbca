// The main program's side of updates against a loopback FTP server: the
// download of the next signed package (and a signed updater), the check at
// start that hands over to a stub updater, and the upload of logs and
// settings with their secrets masked.
#include "updater/Signing.h"
#include "updater/Updates.h"

#include "platform/profile.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "shell/session/Session.h"
#include "support/data_folder.h"
#include "support/ftp_server.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "support/scratch.h"
#include "tests/updater/update_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using vdz::outside::MessageRecorder;
using vdz::test::FtpServerOptions;
using vdz::test::FtpTestServer;
using vdz::test::fileExists;
using vdz::test::SigningKey;

namespace {

constexpr const char *kDefaultUser = "pelmo42";
constexpr const char *kDefaultPassword = "362k9053t";

FtpServerOptions cutShort(long bytes) {
  FtpServerOptions o;
  o.truncateAfter = bytes;
  return o;
}

const vdz::test::FtpAccount kDefaultAccount{kDefaultUser, kDefaultPassword};

std::vector<std::string> filesIn(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Updates : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder_.create(false), "");
    // The installation settings as the data-folder creator writes them,
    // with the update server's default account.
    ASSERT_EQ(vdz::writeInstallSettings(folder_.prog(), "Alfa", "segreta", 1000), "");
    vdz::test::writeUpdateSettings(folder_.prog(), key_.publicBase64);
    vdz::G().NOMEINST = "Alfa";
    vdz::G().NOMEOPER = "op1";
    ASSERT_TRUE(vdz::FILEINI(vdz::G().INILOC).WRITESTRING(vdz::ini::kNetName, "PC01"));
  }

  void setShared(const vdz::IniKey &k, const std::string &value) {
    ASSERT_TRUE(vdz::profile::write(vdz::G().INIDATI, k.section, k.key, value));
  }
  void setLocal(const vdz::IniKey &k, const std::string &value) {
    ASSERT_TRUE(vdz::profile::write(vdz::G().INILOC, k.section, k.key, value));
  }
  std::string shared(const vdz::IniKey &k) const { return vdz::profile::read(vdz::G().INIDATI, k.section, k.key); }
  std::string tmp() const { return folder_.data() + "tmp/"; }

  void pointAt(const FtpTestServer &server) const {
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server.port), "", "");
  }

  vdz::testing::ScratchDataFolder folder_;
  SigningKey key_;
  vdz::outside::ScopedRecorder messages_;
};

// The maker signs with the openssl tool; the installation's key is the base64
// of the last 32 bytes of the public key in DER.
TEST(Signing, SignaturesOfTheOpensslTool) {
  if (!fs::exists("/usr/bin/openssl"))
    GTEST_SKIP() << "no openssl tool";
  vdz::testing::ScratchFolder dir("vdz-sign");
  ASSERT_TRUE(dir.made());
  const std::string d = dir.path() + "/";
  const auto openssl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    return vdz::testing::runProgram(std::move(args), d + "out.txt", true).status;
  };
  ASSERT_EQ(openssl({"genpkey", "-algorithm", "ed25519", "-out", d + "k.pem"}), 0);
  ASSERT_EQ(openssl({"pkey", "-in", d + "k.pem", "-pubout", "-outform", "DER", "-out", d + "pub.der"}), 0);
  vdz::test::writeFile(d + "upp000001.uuu", ";x.dll;" + vdz::test::sha256Hex("x") + "\r\n");
  ASSERT_EQ(openssl({"pkeyutl", "-sign", "-rawin", "-inkey", d + "k.pem", "-in", d + "upp000001.uuu", "-out",
                     d + "upp000001.uuu.sig"}),
            0);
  const std::string der = FtpTestServer::read(d + "pub.der");
  ASSERT_GE(der.size(), 32u);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, reinterpret_cast<const unsigned char *>(der.data() + der.size() - 32), 32);
  const std::string key = reinterpret_cast<const char *>(b64);

  EXPECT_TRUE(vdz::update::verifyFile(d + "upp000001.uuu", d + "upp000001.uuu.sig", key));
  vdz::test::writeFile(d + "other", FtpTestServer::read(d + "upp000001.uuu") + " ");
  EXPECT_FALSE(vdz::update::verifyFile(d + "other", d + "upp000001.uuu.sig", key));
  EXPECT_FALSE(vdz::update::verifyFile(d + "upp000001.uuu", d + "upp000001.uuu.sig", SigningKey().publicBase64));
  EXPECT_FALSE(vdz::update::verifyFile(d + "upp000001.uuu", d + "upp000001.uuu.sig", "not base64!"));
  EXPECT_EQ(vdz::update::sha256File(d + "upp000001.uuu"), vdz::test::sha256Hex(FtpTestServer::read(d + "upp000001.uuu")));
}

// ---- download ----

TEST_F(Updates, DownloadTakesOnlyTheNextPackageAndASignedUpdater) {
  FtpTestServer server({}, kDefaultAccount);
  for (int n : {120, 121, 122})
    vdz::test::serveSignedPackage(key_, server.root, n, {{"", "x.dll", "dll " + std::to_string(n)}});
  key_.writeSigned(server.root + "up077g/p000121/vodrik", "#!/bin/sh\nexit 0\n");
  pointAt(server);
  setShared(vdz::ini::kLic, "000120");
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
  EXPECT_EQ(server.awaitCount("login pelmo42", 1), 1) << "ftpar.ini gave only the address";
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(Updates, DownloadSkipsEmptyEntriesAndFolders) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::writeFile(server.root + "up077g/upp000001.uuu", "");
  fs::create_directories(server.root + "up077g/upp000002.uuu");
  vdz::test::serveSignedPackage(key_, server.root, 3, {{"", "x.dll", "x"}});
  pointAt(server);
  setShared(vdz::ini::kLic, "");

  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000003.uuu"});
  // Without a vodrik in the package's folder the updater copies stay away.
  EXPECT_FALSE(fileExists(folder_.data() + "vodrik"));
  EXPECT_TRUE(messages_.entries().empty());
}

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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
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
    EXPECT_TRUE(shown[0].starts_with("ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rupp000121.uuu  ["))
        << shown[0];
    if (!c.reason.empty()) {
      EXPECT_NE(shown[0].find("[" + c.reason + "]"), std::string::npos) << shown[0];
    }
  }
}

TEST_F(Updates, AnUpdaterWithABadSignatureIsNotTaken) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "x.dll", "x"}});
  vdz::test::writeFile(server.root + "up077g/p000121/vodrik", "#!/bin/sh\necho tampered\n");
  vdz::test::writeFile(server.root + "up077g/p000121/vodrik.sig", key_.sign("#!/bin/sh\nexit 0\n"));
  vdz::test::writeFile(folder_.prog() + "vodrik", "old");
  pointAt(server);

  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000121.uuu"});
  EXPECT_FALSE(fileExists(folder_.data() + "vodrik"));
  EXPECT_EQ(FtpTestServer::read(folder_.prog() + "vodrik"), "old");
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"ATTENZIONE !!!\rSi sono verificati i seguenti errori:\r\rvodrik  [firma non valida]"});
  EXPECT_EQ(messages_.entries().back().caption, "Aggiornamento Vudadoze");
}

TEST_F(Updates, DownloadAccountFromFtparOverTheInstallationDefaults) {
  // Values of ftpar.ini are taken trimmed; a refused login is silent and
  // leaves the temporary folder as it was.
  FtpTestServer server;
  vdz::test::serveSignedPackage(key_, server.root, 5, {{"", "x.dll", "x"}});
  vdz::test::writeFile(tmp() + "keep.log", "kept");
  vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server.port), "", "");
  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_EQ(server.awaitCount("login refused pelmo42", 1), 1);
  EXPECT_EQ(filesIn(tmp()), std::vector<std::string>{"keep.log"});

  vdz::test::writeFtpar(folder_.data(), "  127.0.0.1:" + std::to_string(server.port) + "  ", "  " + server.user + " ",
                        " " + server.password + "  ");
  EXPECT_EQ(vdz::update::DOWNZEV("U"), std::vector<std::string>{"upp000005.uuu"});
  EXPECT_EQ(server.awaitCount("login " + server.user, 1), 1);
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(Updates, WithoutAKeyNothingIsOffered) {
  FtpTestServer server({}, kDefaultAccount);
  vdz::test::serveSignedPackage(key_, server.root, 121, {{"", "x.dll", "x"}});
  pointAt(server);
  ASSERT_TRUE(vdz::profile::write(vdz::installSettingsPath(folder_.prog()), "Installazione", "UPDKEY", ""));
  EXPECT_TRUE(vdz::update::DOWNZEV("U").empty());
  EXPECT_EQ(server.count("sent upp000121.uuu"), 0);
  EXPECT_EQ(messages_.texts(MessageRecorder::Kind::Warning).size(), 1u);
}

// ---- the check at start, with a stub updater ----

class UpdateCheck : public Updates {
protected:
  void SetUp() override {
    Updates::SetUp();
    args_ = folder_.root() + "vodrik-args.txt";
  }

  // A stand-in updater that writes its own path and its arguments, one a
  // line, and nothing else.
  void stubUpdater(const std::string &path) const {
    vdz::test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + args_ + ".tmp' && mv '" + args_ +
                                   ".tmp' '" + args_ + "'\n");
    ASSERT_TRUE(fs::exists(path));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }

  // What the stub was started with; empty when it was not started.
  std::vector<std::string> startedWith(int waitMs = 3000) const {
    for (int waited = 0; waited < waitMs && !fileExists(args_); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::ifstream in(args_);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    return lines;
  }

  struct Run {
    bool goOn = true;
    int downloads = 0;
    int sessionsEnded = 0;
  };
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
    });
    return r;
  }

  std::string args_;
};

TEST_F(UpdateCheck, LocalRoadStartsTheSharedUpdaterInMode2) {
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
    EXPECT_EQ(r.downloads, 0) << "one road only";
    const auto args = startedWith();
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], folder_.data() + "vodrik");
    EXPECT_EQ(args[1], folder_.data() + "*" + folder_.prog() + "*" + folder_.data() + "tmp/*2*" + c.localLic +
                           "*vudadoze*PC01*op1");
    // The workstation's copy was refreshed and both are runnable.
    EXPECT_EQ(FtpTestServer::read(folder_.prog() + "vodrik"), FtpTestServer::read(folder_.data() + "vodrik"));
    EXPECT_EQ(vdz::test::fileMode(folder_.prog() + "vodrik"), 0755u);
    EXPECT_EQ(vdz::test::fileMode(folder_.data() + "vodrik"), 0755u);
    EXPECT_TRUE(fs::is_directory(tmp()));
  }
}

TEST_F(UpdateCheck, AWorkstationWithoutItsOwnUpdaterTriesTheServer) {
  setLocal(vdz::ini::kLic, "000001");
  setShared(vdz::ini::kLic, "000002");
  setShared(vdz::ini::kFtpUpdate, "0");
  stubUpdater(folder_.data() + "vodrik");
  const Run r = check({"upp000003.uuu"}, true);
  EXPECT_FALSE(r.goOn);
  EXPECT_FALSE(fileExists(folder_.prog() + "vodrik"));
  const auto args = startedWith();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], folder_.data() + "*" + folder_.prog() + "*" + folder_.data() + "tmp/*1*000001*vudadoze*PC01*Alfa_op1");
}

TEST_F(UpdateCheck, ServerRoadFollowsTheFtpSwitchAndTheAnswer) {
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
      EXPECT_EQ(shared(vdz::ini::kUp), "1");
      EXPECT_FALSE(fileExists(args_));
      continue;
    }
    EXPECT_FALSE(r.goOn);
    EXPECT_EQ(r.sessionsEnded, 1);
    EXPECT_EQ(shared(vdz::ini::kUp), "0");
    const auto args = startedWith();
    ASSERT_EQ(args.size(), 2u);
    const auto fields = [&] {
      std::vector<std::string> f;
      std::string s = args[1];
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
  setShared(vdz::ini::kUp, "0");
  setShared(vdz::ini::kFtpUpdate, "0");
  const Run r = check({}, true);
  EXPECT_TRUE(r.goOn);
  EXPECT_EQ(r.downloads, 1);
  EXPECT_EQ(shared(vdz::ini::kUp), "1");
}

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
         vdz::G().NOMEOPER = "op*1";
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    fs::remove_all(folder_.data() + "vodrik");
    fs::remove(args_);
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
    EXPECT_TRUE(startedWith(300).empty());
  }
}

// ---- upload of logs and settings ----

class Upload : public Updates {
protected:
  std::string received(const std::string &name) const { return FtpTestServer::read(server_.root + "fba7037/" + name); }
  void SetUp() override {
    Updates::SetUp();
    fs::create_directories(server_.root + "fba7037");
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user,
                          server_.password);
    vdz::test::writeFile(folder_.data() + "term.ini",
                         "[Term]\r\nN=2\r\n1=Nord,F,127.0.0.1,7,TermSecret1,1\r\n2=Sud,T,10.0.0.2:9000,7,TermSecret2,1\r\n");
    vdz::test::writeFile(folder_.prog() + "voerror.LOG", "errore\r\n");
  }
  FtpTestServer server_{{}, vdz::test::FtpAccount{"zevaccount", "zevpw-81723"}};
};

TEST_F(Upload, NamesAndMaskedSecrets) {
  ASSERT_TRUE(vdz::update::UPLZEV());
  const auto sent = filesIn(server_.root + "fba7037");
  for (const char *name : {"Alfa_PC01_OP1_rovu.ini", "Alfa_PC01_OP1_voerror.LOG", "Alfa_PC01_OP1_Lrovu.ini",
                           "Alfa_PC01_OP1_Lftpar.ini", "Alfa_PC01_OP1_Lterm.ini"})
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), name) != sent.end()) << name;
  EXPECT_EQ(received("Alfa_PC01_OP1_voerror.LOG"), "errore\r\n");
  EXPECT_EQ(received("Alfa_PC01_OP1_Lrovu.ini"), FtpTestServer::read(folder_.data() + "rovu.ini"));
  for (const std::string &name : sent) {
    const std::string bytes = received(name);
    for (const std::string &secret :
         {server_.user, server_.password, std::string("TermSecret1"), std::string("TermSecret2")})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << name << " holds " << secret;
  }
  // Masked, not dropped: the rest of each line stays for support to read.
  EXPECT_NE(received("Alfa_PC01_OP1_Lterm.ini").find("2=Sud,T,10.0.0.2:9000,7,"), std::string::npos);
  EXPECT_NE(received("Alfa_PC01_OP1_Lftpar.ini").find("ip=127.0.0.1:"), std::string::npos);
  // No copy stays in the data folder.
  EXPECT_TRUE(filesIn(tmp()).empty());
}

TEST_F(Upload, OneFolderForBothSendsNoSecondCopies) {
  vdz::setProgramFolder(vdz::G(), folder_.data());
  ASSERT_TRUE(vdz::FILEINI(vdz::G().INILOC).WRITESTRING(vdz::ini::kNetName, "PC01"));
  ASSERT_TRUE(vdz::update::UPLZEV());
  const auto sent = filesIn(server_.root + "fba7037");
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "Alfa_PC01_OP1_rovu.ini") != sent.end());
  for (const std::string &name : sent)
    EXPECT_FALSE(name.starts_with("Alfa_PC01_OP1_L")) << name;
}

TEST_F(Upload, SlashesInTheNamePrefixBecomeUnderscores) {
  vdz::G().NOMEINST = "Alfa/Beta\\Srl";
  ASSERT_TRUE(vdz::update::UPLZEV());
  EXPECT_TRUE(fileExists(server_.root + "fba7037/Alfa_Beta_Srl_PC01_OP1_rovu.ini"));
}

TEST_F(Upload, OneExchangeFileIsToldInAnInformationBoxOfItsOwn) {
  fs::create_directories(server_.root + "scapal01");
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
    noSpace.storeLimit = 3;
    FtpTestServer full(noSpace);
    fs::create_directories(full.root + "fba7037");
    vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(full.port), full.user, full.password);
    EXPECT_FALSE(vdz::update::UPLZEV());
  }
  vdz::test::writeFtpar(folder_.data(), "127.0.0.1:" + std::to_string(server_.port), server_.user, "wrong");
  EXPECT_FALSE(vdz::update::UPLZEV());
  EXPECT_TRUE(messages_.entries().empty());
}

} // namespace
