// The updater: its argument splitting in-process, and the real program run
// with --batch against a loopback FTP server on both roads, with missing,
// tampered and unsafe files and packages that must not be installed.
#include "updater/Vodrik.h"

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/program_run.h"
#include "support/scratch.h"
#include "tests/updater/update_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

namespace fs = std::filesystem;
using vdz::test::FtpTestServer;
using vdz::test::PackageFile;
using vdz::test::SigningKey;
using vdz::test::fileExists;

namespace {

// Lines ending in CR LF; a lone CR inside a line (an error note) breaks it too.
std::vector<std::string> lines(const std::string &text) {
  // Splits only at '\r', so a bare '\n' stays inside its line, and a final CR LF leaves no empty
  // last line because the loop stops once start reaches the size; empty text gives no lines.
  // Example: "a\r\nb\rc" gives "a" (start moves to 3), "b" (start moves to 5), then "c" up to the
  // end.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(start, end - start));
    // Steps over two bytes for CR LF and one for a lone CR; at the text's end compare sees an
    // empty tail, so start becomes size + 1 and the loop ends.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

// The error_code form turns a missing or unreadable folder into an empty list instead of an
// exception; sub-folders and links are listed by name too, and sorting lets tests compare with a
// literal vector whatever order the entries were made in.
std::vector<std::string> filesIn(const std::string &folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Per these cases SUBPAR keeps an empty part before or between separators, adds none for a
// trailing separator, and gives no parts for empty text.
TEST(Subpar, Parts) {
  const struct {
    std::string text;
    char sep;
    std::vector<std::string> parts;
  } cases[] = {
      {"a;;b", ';', {"a", "", "b"}},
      {"a;b;", ';', {"a", "b"}},
      {"", ';', {}},
      {"abc", ';', {"abc"}},
      {";a", ';', {"", "a"}},
      {"a**b*", '*', {"a", "", "b"}},
  };
  // The text is printed on failure, to tell which case broke.
  for (const auto &c : cases)
    EXPECT_EQ(vdz::vodrik::SUBPAR(c.text, c.sep), c.parts) << c.text;
}

TEST(Start, FieldsAndWorkingFolder) {
  vdz::testing::ScratchFolder base("vdz-vodrik");
  ASSERT_TRUE(base.made());
  const std::string data = base.path() + "/dati condivisi/";
  const std::string prog = base.path() + "/programma/";
  vdz::test::writeFile(data + "rovu.ini", "x");
  vdz::test::writeFile(prog + "rovu.ini", "x");

  // Blanks in paths are fine: the fields are one argument.
  const auto p = vdz::vodrik::START(data + "*" + prog + "*" + data + "tmp/*1**vudadoze*PC01*Alfa_op1", "/elsewhere");
  // START gives an empty result when it refuses its input, so this check must come before the
  // dereferences below.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->UPMAIN, data);
  EXPECT_EQ(p->UPLOC, prog);
  // The empty fifth field, from "1**vudadoze", gives an empty UPLIC.
  EXPECT_EQ(p->UPLIC, "");
  EXPECT_EQ(p->UPUTENTE, "Alfa_op1");

  // Mode "0" works where the updater is, the case of the folder kept.
  const auto zero = vdz::vodrik::START(data + "*" + prog + "*" + data + "tmp/*0*1*vudadoze*PC01*U", base.path() + "/Qui");
  // Here the fourth field is "0" and the fifth "1"; the second argument, with a slash added,
  // replaces both the data and the program folder, while in the first call "/elsewhere" played no
  // part.
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->UPMAIN, base.path() + "/Qui/");
  EXPECT_EQ(zero->UPLOC, base.path() + "/Qui/");
}

class Vodrik : public ::testing::Test {
protected:
  // Lays out an installation at update 000123: a data folder with its tmp and dati sub-folders, a
  // program folder, rovu.ini with Lic 000123 in both, the update key and short waits in the
  // program folder's settings, and ftpar.ini in the data folder naming the loopback server and its
  // login.
  void SetUp() override {
    ASSERT_TRUE(base_.made());
    data_ = base_.path() + "/data/";
    prog_ = base_.path() + "/prog/";
    tmp_ = data_ + "tmp/";
    fs::create_directories(tmp_);
    fs::create_directories(data_ + "dati");
    fs::create_directories(prog_);
    // The server folder where uploadedRunLog looks for the uploaded run log; tests that expect
    // nothing sent list it too.
    fs::create_directories(server_.root + "fba7037");
    ASSERT_TRUE(vdz::profile::write(prog_ + "rovu.ini", "Directories", "Lic", "000123"));
    ASSERT_TRUE(vdz::profile::write(data_ + "rovu.ini", "Directories", "Lic", "000123"));
    vdz::test::writeUpdateSettings(prog_, key_.publicBase64);
    vdz::test::writeFtpar(data_, "127.0.0.1:" + std::to_string(server_.port), server_.user, server_.password);
  }

  // Example: arg("1") gives data*prog*tmp*1*000123*vudadoze*PC01*Alfa_op1, the three folders
  // written in full; the default number equals the Lic that SetUp writes.
  std::string arg(const std::string &mode, const std::string &lic = "000123", const std::string &pc = "PC01") const {
    return data_ + "*" + prog_ + "*" + tmp_ + "*" + mode + "*" + lic + "*vudadoze*" + pc + "*Alfa_op1";
  }

  struct Run {
    int status = -1;
    std::string out;
  };
  Run run(const std::string &argument) const {
    // Runs the built updater as its own process in batch mode; its console output passes through
    // out.txt in the scratch folder and comes back as out, with the exit status.
    const auto r = vdz::testing::runProgram({VDZ_VODRIK, "--batch", argument}, base_.path() + "/out.txt");
    return {r.status, r.out};
  }

  // The package in the temporary folder, signed, and its files on the server.
  void package(int number, const std::vector<PackageFile> &files) const {
    key_.writeSigned(tmp_ + vdz::test::packageName(number), vdz::test::packageText(files));
    // substr(2, 7) of "upp000124.uuu" is "p000124", so the files land in up077g/p000124/ on the
    // server.
    const std::string folder = server_.root + "up077g/" + vdz::test::packageName(number).substr(2, 7) + "/";
    fs::create_directories(folder);
    for (const auto &f : files)
      vdz::test::writeFile(folder + f.name, f.content);
  }

  std::string lic(const std::string &folder) const { return vdz::profile::read(folder + "rovu.ini", "Directories", "Lic"); }

  // The run log that arrived on the server, by lines.
  std::vector<std::string> uploadedRunLog() const {
    // Exactly one upload named Alfa_op1_*.log is expected; anything else returns a single marker
    // line, so the size assertion that follows fails and prints it.
    const auto sent = filesIn(server_.root + "fba7037");
    if (sent.size() != 1 || !sent[0].starts_with("Alfa_op1_") || !sent[0].ends_with(".log"))
      return {"unexpected uploads:"};
    return lines(vdz::testing::logText(server_.root + "fba7037/" + sent[0]));
  }

  // The updater's own log in the data folder, decoded by logText and split as above; notes on
  // settings and the run's summary line go there.
  std::vector<std::string> upmerl() const { return lines(vdz::testing::logText(data_ + "upmerl.log")); }

  // What the updater prints on a successful update, compared with the whole of its output.
  static std::string kDone() { return "Aggiornamento ricevuto regolarmente.\n\nRiavviare il programma per terminare il processo.\n"; }

  // gtest builds a fresh fixture per test, so each test gets its own scratch folder, loopback
  // server and key, built in this order before SetUp runs.
  vdz::testing::ScratchFolder base_{"vdz-vodrik"};
  FtpTestServer server_;
  SigningKey key_;
  std::string data_, prog_, tmp_;
};

TEST_F(Vodrik, ServerRoadInstallsThePackage) {
  const std::string big = FtpTestServer::bytes(7000);
  package(124, {{"", "vudadoze", "program 124"}, {"", "x.dll", big}, {"dati\\", "tab.qmx", "table 124"}});
  // An older package the main program left behind is not taken.
  key_.writeSigned(tmp_ + "upp000123.uuu", "");
  // The old program starts at mode 0700, so the checks below show the installed mode comes from
  // the file's kind and not from what it replaced.
  vdz::test::writeFile(prog_ + "vudadoze", "old");
  fs::permissions(prog_ + "vudadoze", fs::perms::owner_all);

  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDone());

  // Lines with an empty sub-folder go to both the data and the program folder, and Lic moves to
  // the package's number in both.
  for (const std::string &folder : {data_, prog_}) {
    EXPECT_EQ(FtpTestServer::read(folder + "vudadoze"), "program 124") << folder;
    EXPECT_TRUE(FtpTestServer::read(folder + "x.dll") == big) << folder;
    EXPECT_EQ(lic(folder), "000124") << folder;
  }
  // The "dati\\" line goes only to the data folder's dati sub-folder; the program folder gets
  // neither the sub-folder nor the file.
  EXPECT_EQ(FtpTestServer::read(data_ + "dati/tab.qmx"), "table 124");
  EXPECT_FALSE(fs::exists(prog_ + "dati"));
  EXPECT_FALSE(fileExists(prog_ + "tab.qmx"));
  // Modes by the file's kind, whatever the replaced file had.
  EXPECT_EQ(vdz::test::fileMode(prog_ + "vudadoze"), 0755u);
  EXPECT_EQ(vdz::test::fileMode(data_ + "vudadoze"), 0755u);
  EXPECT_EQ(vdz::test::fileMode(data_ + "x.dll"), 0644u);
  // The installed package is gone, the older one stays; the run log went to
  // the server and is erased here.
  EXPECT_EQ(filesIn(tmp_), (std::vector<std::string>{"upp000123.uuu", "upp000123.uuu.sig"}));

  // Six lines: the login with date, time, workstation and user; the package number; one line per
  // file of the three, whose third field is 1 here and two or more after retries in the
  // missing-file test; then the closing line.
  const auto log = uploadedRunLog();
  ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(Login: \d\d/\d\d/\d\d \d\d:\d\d:\d\d - PC01 - Alfa_op1)"))) << log[0];
  EXPECT_EQ(log[1], "Aggiornamento: 000124");
  for (int i = 2; i < 5; ++i)
    EXPECT_TRUE(std::regex_match(log[i], std::regex(R"(Aggiornamento file: \S+ - \d\d:\d\d:\d\d - 1 - \d+\.\d\d)")))
        << log[i];
  EXPECT_TRUE(std::regex_match(log[5], std::regex(R"(Aggiornamento concluso\. - \d\d:\d\d:\d\d)"))) << log[5];

  // One summary line, naming the number passed in the argument, 000123, and ending in OK.
  const auto merl = upmerl();
  ASSERT_EQ(merl.size(), 1u);
  EXPECT_TRUE(std::regex_match(merl[0], std::regex(R"(\[\d\d/\d\d/\d\d-\d\d:\d\d:\d\d\] - 000123 \[PC01:Alfa_op1\] - OK)")))
      << merl[0];
}

// The updater has no rovu.log: each number of install.cfg it does not take
// is told once in its own log, and the update goes on with the default. A
// window of 10,000,000,000 s once stopped every download at its start. A
// port of ftpar.ini's "ip" not taken is told the same way, once however
// often the address is read; the update then goes to port 21, where no
// server is, and the run ends without a connection.
TEST_F(Vodrik, SettingsNotTakenAreToldInItsOwnLog) {
  package(124, {{"", "a.dll", FtpTestServer::bytes(7000)}, {"", "b.dll", "b 124"}});
  // Each entry gives the file, section, key and bad value to write, and the text expected at the
  // end of one upmerl.log line, with the default used instead.
  const std::string cfg = "install.cfg", ftpar = "ftpar.ini";
  const struct {
    std::string file;
    const char *section, *key, *value, *told;
  } settings[] = {
      {cfg, "Installazione", "UPDLOWSPEEDTIME", "10000000000",
       "valore non valido per UPDLOWSPEEDTIME in install.cfg: 10000000000, uso 30"},
      {cfg, "Installazione", "UPDLOWSPEED", "4e14", "valore non valido per UPDLOWSPEED in install.cfg: 4e14, uso 1024"},
      {cfg, "Installazione", "UPDMAXMB", "-1", "valore non valido per UPDMAXMB in install.cfg: -1, uso 512"},
      {cfg, "Installazione", "UPDFILEWAIT", "0", "valore non valido per UPDFILEWAIT in install.cfg: 0, uso 1000"},
      {cfg, "Installazione", "FTPUPDSRV", "127.0.0.1:abc",
       "valore non valido per FTPUPDSRV in install.cfg: 127.0.0.1:abc, uso 21"},
      {ftpar, "ftp", "ip", "127.0.0.1:abc", "valore non valido per ip in ftpar.ini: 127.0.0.1:abc, uso 21"},
  };
  // Writes only the entries of `file` into `folder`: install.cfg goes in the program folder,
  // ftpar.ini in the data folder.
  const auto write = [&](const std::string &file, const std::string &folder) {
    for (const auto &s : settings) {
      if (s.file == file) {
        ASSERT_TRUE(vdz::profile::write(folder + s.file, s.section, s.key, s.value)) << s.key;
      }
    }
  };
  // Counts upmerl.log lines ending in the note, so a note told twice would count 2.
  const auto toldTimes = [&](const char *told) {
    const auto merl = upmerl();
    return std::count_if(merl.begin(), merl.end(), [told](const std::string &l) { return l.ends_with(told); });
  };
  // install.cfg's first, with ftpar.ini's "ip" still naming the server.
  write(cfg, prog_);
  // Despite the bad install.cfg values the update succeeds on the defaults.
  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDone());
  EXPECT_EQ(FtpTestServer::read(prog_ + "b.dll"), "b 124");
  // Each install.cfg note appears once and ftpar.ini's none, since its "ip" still names the server
  // at this point.
  for (const auto &s : settings)
    EXPECT_EQ(toldTimes(s.told), s.file == cfg ? 1 : 0) << s.key << ::testing::PrintToString(upmerl());

  // Then ftpar.ini's.
  ASSERT_TRUE(fs::remove(data_ + "upmerl.log"));
  write(ftpar, data_);
  // install.cfg's bad values are still in place here; only ftpar.ini's note is checked below.
  const Run unreached = run(arg("1"));
  EXPECT_EQ(unreached.status, 1);
  EXPECT_EQ(unreached.out, "Connessione fallita\n");
  for (const auto &s : settings) {
    if (s.file == ftpar) {
      EXPECT_EQ(toldTimes(s.told), 1) << s.key << ::testing::PrintToString(upmerl());
    }
  }
  // No rovu.log appears in the data, program or scratch folder.
  for (const std::string &folder : {data_, prog_, base_.path() + "/"})
    EXPECT_FALSE(fileExists(folder + "rovu.log")) << folder;
}

TEST_F(Vodrik, ARunLogAtALinkedNameIsNotWrittenAndTheReasonIsKept) {
  // The run log's name can be foreseen: links wait at the next 30 seconds'.
  package(124, {{"", "a.dll", "a 124"}});
  // A file outside the installation whose content must survive the run.
  const std::string secret = base_.path() + "/profilo";
  vdz::test::writeFile(secret, "privato\n");
  const vdz::clock::DateTime now = vdz::clock::now();
  // Seconds since midnight, e.g. 10:00:05 gives 36005; the loop makes 31 links, this second and
  // the next 30, each named Alfa_op1_ + date.dtos() + seconds + ".log" in the temporary folder.
  const long seconds = now.hour * 3600L + now.minute * 60L + now.second;
  for (long s = seconds; s <= seconds + 30; ++s)
    fs::create_symlink(secret, tmp_ + "Alfa_op1_" + now.date.dtos() + std::to_string(s) + ".log");

  const Run r = run(arg("1"));
  EXPECT_EQ(r.out, kDone());
  // The target is unchanged: nothing was written through the link.
  EXPECT_EQ(FtpTestServer::read(secret), "privato\n");
  EXPECT_TRUE(filesIn(server_.root + "fba7037").empty()) << "nothing of it is sent";
  // The lines that could not go to the run log are kept in the program folder's voerror.log,
  // converted to UTF-8 for the search, from the login line to the closing one.
  const std::string kept = vdz::textcodec::toUtf8(FtpTestServer::read(prog_ + "voerror.log"));
  EXPECT_NE(kept.find(" è un collegamento simbolico: Login: "), std::string::npos) << kept;
  EXPECT_NE(kept.find(" è un collegamento simbolico: Aggiornamento concluso."), std::string::npos) << kept;
  // upmerl.log says why the run log was not sent, ending with the link as the reason.
  const auto merl = upmerl();
  EXPECT_TRUE(std::any_of(merl.begin(), merl.end(), [](const std::string &l) {
    return l.find("Registro non inviato: ") != std::string::npos && l.ends_with("è un collegamento simbolico");
  })) << ::testing::PrintToString(merl);
}

TEST_F(Vodrik, AFileMissingOnTheServerIsOneError) {
  package(124, {{"", "a.dll", "a 124"}, {"", "b.dll", "b 124"}});
  // Only a.dll is taken off the server; b.dll stays.
  fs::remove(server_.root + "up077g/p000124/a.dll");

  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 1);
  // Status 1 and one error, though b.dll installs.
  EXPECT_EQ(r.out, "Aggiornamento concluso con 1 errori:\n\nContattare il centro di assistenza.\n");
  EXPECT_FALSE(fileExists(data_ + "a.dll"));
  EXPECT_EQ(FtpTestServer::read(prog_ + "b.dll"), "b 124") << "the other files are still handled";
  // With an error Lic stays at 000123 in both folders, and the package stays in the temporary
  // folder.
  EXPECT_EQ(lic(data_), "000123");
  EXPECT_EQ(lic(prog_), "000123");
  EXPECT_TRUE(fileExists(tmp_ + "upp000124.uuu")) << "offered again later";
  // Six lines: login, number, a.dll's attempts line, a.dll's reason line, b.dll's line, and the
  // closing line with the error count.
  const auto log = uploadedRunLog();
  ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
  // Tried again within its window, then given up with the client's reason.
  EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(Aggiornamento file: a\.dll - \S+ - ([2-9]|\d\d) - \d+\.\d\d)")))
      << log[2];
  EXPECT_TRUE(log[3].starts_with("a.dll  [")) << log[3];
  EXPECT_TRUE(std::regex_match(log[5], std::regex(R"(Aggiornamento concluso con 1 errori  - \d\d:\d\d:\d\d)"))) << log[5];
  // This failed run leaves no summary line in upmerl.log, unlike the successful one.
  EXPECT_TRUE(upmerl().empty());
}

// The package folder's listing breaks off, or a file of the package
// trickles in: nothing is installed, "Lic" stays, the run log says why, and
// the trickle is stopped within its bound.
TEST_F(Vodrik, ABrokenListingOrATricklingFileInstallsNothing) {
  // A two-second bound on a stalled or slow transfer, so the trickling case can end within the 12
  // seconds checked below.
  ASSERT_TRUE(vdz::profile::write(prog_ + "install.cfg", "Installazione", "UPDLOWSPEEDTIME", "2"));
  using vdz::test::FtpServerOptions;
  using vdz::test::withOptions;
  const struct {
    const char *what;
    FtpServerOptions server;
    std::string out;
    std::string logged;
  } cases[] = {
      {"listing broken off", withOptions([](FtpServerOptions &o) { o.listFault = "abort"; }),
       "Aggiornamento respinto dal Server FTP\n",
       "Elenco dei file dell'aggiornamento non ricevuto: Trasferimento incompleto"},
      {"file trickling",
       withOptions([](FtpServerOptions &o) {
         o.trickle = 2;
         o.trickleMatch = "a.dll";
       }),
       "Aggiornamento concluso con 1 errori:\n\nContattare il centro di assistenza.\n", "a.dll  [Tempo scaduto"},
  };
  // Each case starts from an empty temporary folder and its own server, whose port and login
  // replace the fixture server's in ftpar.ini.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &f : filesIn(tmp_))
      fs::remove(tmp_ + f);
    FtpTestServer faulty(c.server);
    fs::create_directories(faulty.root + "fba7037");
    // One file of 3000 bytes, signed into the package in the temporary folder and placed at
    // up077g/p000124 on this case's server.
    const std::vector<PackageFile> files = {{"", "a.dll", std::string(3000, 'a')}};
    key_.writeSigned(tmp_ + vdz::test::packageName(124), vdz::test::packageText(files));
    vdz::test::writeFile(faulty.root + "up077g/p000124/a.dll", files[0].content);
    vdz::test::writeFtpar(data_, "127.0.0.1:" + std::to_string(faulty.port), faulty.user, faulty.password);

    // The run is allowed 25 seconds before it is stopped, but must end by itself in under 12,
    // which shows the fault was cut off within its bound.
    const auto start = std::chrono::steady_clock::now();
    const auto r = vdz::testing::runProgram({VDZ_VODRIK, "--batch", arg("1")}, base_.path() + "/out.txt", false,
                                            std::chrono::seconds(25));
    ASSERT_FALSE(r.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(fileExists(data_ + "a.dll"));
    EXPECT_EQ(lic(data_), "000123");
    EXPECT_EQ(lic(prog_), "000123");
    // The run log, sent to the server or left in the temporary folder.
    std::string runLog;
    // The run log may have been uploaded or left in the temporary folder, so both places are read
    // and joined.
    for (const std::string &folder : {faulty.root + "fba7037/", tmp_})
      for (const auto &f : filesIn(folder))
        if (f.ends_with(".log"))
          runLog += FtpTestServer::read(folder + f);
    EXPECT_NE(runLog.find(c.logged), std::string::npos) << runLog;
  }
}

TEST_F(Vodrik, TamperedOrUnsafeFilesAreNotInstalled) {
  package(124, {{"", "a.dll", "genuine"}, {"", "b.dll", "b 124"}});
  // "tampere" has the same 7 bytes' length as "genuine", so the file arrives whole but its hash
  // differs from the signed line.
  vdz::test::writeFile(server_.root + "up077g/p000124/a.dll", "tampere");
  vdz::test::writeFile(data_ + "a.dll", "old a");
  // Lines that must not be followed: out of the data folder, too short.
  std::string text = FtpTestServer::read(tmp_ + "upp000124.uuu");
  text += "..\\;evil.dll;" + vdz::test::sha256Hex("evil") + "\r\n\r\nonly;two\r\n";
  // A file above the size limit, however it is listed and signed.
  const std::string big(3 << 19, 'b');
  ASSERT_TRUE(vdz::profile::write(prog_ + "install.cfg", "Installazione", "UPDMAXMB", "1"));
  text += ";big.dll;" + vdz::test::sha256Hex(big) + "\r\n";
  vdz::test::writeFile(server_.root + "up077g/p000124/big.dll", big);
  key_.writeSigned(tmp_ + "upp000124.uuu", text);
  // evil.dll is on the server, so only the package line's path keeps it from the folder above the
  // data folder.
  vdz::test::writeFile(server_.root + "up077g/p000124/evil.dll", "evil");

  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 1);
  // b.dll alone installs; the run ends with four errors and status 1.
  EXPECT_EQ(r.out, "Aggiornamento concluso con 4 errori:\n\nContattare il centro di assistenza.\n");
  EXPECT_FALSE(fileExists(data_ + "big.dll"));
  // The server's count of "sent big.dll" stays 0, so the size was refused before any transfer.
  EXPECT_EQ(server_.count("sent big.dll"), 0) << "refused before a byte moved";
  // The old a.dll in the data folder stays, and no a.dll reaches the program folder.
  EXPECT_EQ(FtpTestServer::read(data_ + "a.dll"), "old a");
  EXPECT_FALSE(fileExists(prog_ + "a.dll"));
  EXPECT_FALSE(fileExists(base_.path() + "/evil.dll"));
  EXPECT_EQ(FtpTestServer::read(prog_ + "b.dll"), "b 124");
  EXPECT_EQ(lic(prog_), "000123");
  // No name containing ".tmp" is left in the data, program or scratch folder.
  for (const std::string &folder : {data_, prog_, base_.path() + "/"})
    for (const std::string &name : filesIn(folder))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << folder << name;
  const auto log = uploadedRunLog();
  ASSERT_GE(log.size(), 3u);
  // A file that arrived whole but differs is final at once.
  EXPECT_TRUE(log[2].starts_with("Aggiornamento file: a.dll - ")) << log[2];
  // The attempts field is 1: a whole file with a wrong hash is not fetched again.
  EXPECT_NE(log[2].find(" - 1 - "), std::string::npos) << log[2];
  EXPECT_NE(std::find(log.begin(), log.end(), "big.dll  [più grande del limite di 1 MiB]"), log.end())
      << ::testing::PrintToString(log);
}

TEST_F(Vodrik, PackagesThatCannotBeTrustedInstallNothing) {
  const struct {
    const char *what;
    // Changes the package in the temporary folder after package() has written and signed it.
    std::function<void(const std::string &pkg)> spoil;
  } cases[] = {
      {"changed after signing", [](const std::string &pkg) { vdz::test::writeFile(pkg, FtpTestServer::read(pkg) + ";x.dll;00\r\n"); }},
      {"unsigned", [](const std::string &pkg) { fs::remove(pkg + ".sig"); }},
      {"signature cut short",
       [](const std::string &pkg) { vdz::test::writeFile(pkg + ".sig", FtpTestServer::read(pkg + ".sig").substr(0, 10)); }},
  };
  // package() rewrites the package and its signature each case, undoing the previous case's
  // change.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    package(124, {{"", "a.dll", "a 124"}});
    c.spoil(tmp_ + "upp000124.uuu");
    const Run r = run(arg("1"));
    EXPECT_EQ(r.status, 1);
    // All three give the same message naming the package, status 1, and leave Lic at 000123.
    EXPECT_EQ(r.out, "Pacchetto di aggiornamento non valido: upp000124.uuu\n");
    EXPECT_FALSE(fileExists(data_ + "a.dll"));
    EXPECT_EQ(lic(prog_), "000123");
    EXPECT_EQ(lic(data_), "000123");
  }
}

TEST_F(Vodrik, AReplayedPackageIsRefusedAndTheRealNextOneInstalled) {
  // Both folders start at Lic 000124.
  for (const std::string &folder : {data_, prog_})
    ASSERT_TRUE(vdz::profile::write(folder + "rovu.ini", "Directories", "Lic", "000124"));
  const std::string genuine100 = vdz::test::packageText({{"", "a.dll", "a 100"}});
  // The maker's package 100 under a higher number, and under its own name on
  // a workstation that passes no number of its own.
  key_.writeSigned(tmp_ + "upp000900.uuu", genuine100, "upp000100.uuu");
  // The number passed matches the installed Lic, 000124; the file's name says 900 but its signed
  // line says 100.
  Run r = run(arg("1", "000124"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Pacchetto di aggiornamento non valido: upp000900.uuu\n");
  // The run logs left in the temporary folder, emptied for the next run.
  const auto runLogs = [&] {
    std::string text;
    for (const std::string &name : filesIn(tmp_)) {
      if (name.ends_with(".log"))
        text += FtpTestServer::read(tmp_ + name);
      fs::remove(tmp_ + name);
    }
    return text;
  };
  std::string said = runLogs();
  EXPECT_NE(said.find("Pacchetto upp000900.uuu rifiutato: firmato come upp000100.uuu\r\n"), std::string::npos) << said;

  // Now the same signed text under its own name, with an empty number field in the argument.
  key_.writeSigned(tmp_ + "upp000100.uuu", genuine100);
  r = run(arg("1", ""));
  // 100 is not after the installed 000124, so nothing is installed and Lic stays in both folders.
  EXPECT_EQ(r.out, "Nessun aggiornamento da installare.\n");
  said = runLogs();
  EXPECT_NE(said.find("Pacchetto upp000100.uuu ignorato: non successivo all'aggiornamento installato 000124\r\n"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fileExists(data_ + "a.dll"));
  for (const std::string &folder : {data_, prog_})
    EXPECT_EQ(lic(folder), "000124") << folder;

  package(125, {{"", "a.dll", "a 125"}});
  // Package 125 follows 124, so it installs in both folders and Lic moves to 000125.
  r = run(arg("1", "000124"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDone());
  for (const std::string &folder : {data_, prog_}) {
    EXPECT_EQ(FtpTestServer::read(folder + "a.dll"), "a 125") << folder;
    EXPECT_EQ(lic(folder), "000125") << folder;
  }
}

TEST_F(Vodrik, InstallingReplacesALinkAndNeverWritesThroughIt) {
  const std::string outside = base_.path() + "/outside/";
  vdz::test::writeFile(outside + "setuid-program", "outside");
  // Mode 04755 includes the set-user-ID bit, checked first so the final comparison shows it kept.
  fs::permissions(outside + "setuid-program", fs::perms(04755));
  ASSERT_EQ(vdz::test::fileMode(outside + "setuid-program"), 04755u);
  // x.dll in both folders is a link to that outside program.
  fs::create_symlink(outside + "setuid-program", data_ + "x.dll");
  fs::create_symlink(outside + "setuid-program", prog_ + "x.dll");
  // A sub-folder of the data folder that leads out of it.
  fs::remove_all(data_ + "dati");
  fs::create_directory_symlink(outside, data_ + "dati");
  package(124, {{"", "x.dll", "x 124"}, {"dati\\", "tab.qmx", "table 124"}});

  // The one error is tab.qmx, whose dati sub-folder is a link leading out of the data folder.
  const Run r = run(arg("1"));
  EXPECT_EQ(r.out, "Aggiornamento concluso con 1 errori:\n\nContattare il centro di assistenza.\n");
  for (const std::string &folder : {data_, prog_}) {
    // Each link was replaced by a regular file with the new content at 0644, while the target kept
    // its content and 04755.
    EXPECT_FALSE(fs::is_symlink(folder + "x.dll")) << folder;
    EXPECT_EQ(FtpTestServer::read(folder + "x.dll"), "x 124") << folder;
    EXPECT_EQ(vdz::test::fileMode(folder + "x.dll"), 0644u) << folder;
  }
  EXPECT_EQ(FtpTestServer::read(outside + "setuid-program"), "outside");
  EXPECT_EQ(vdz::test::fileMode(outside + "setuid-program"), 04755u);
  // Nothing new was created outside, tab.qmx included.
  EXPECT_EQ(filesIn(outside), std::vector<std::string>{"setuid-program"});
  const auto log = uploadedRunLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "tab.qmx  [cartella dati/ non raggiungibile]"), log.end())
      << ::testing::PrintToString(log);
}

TEST_F(Vodrik, RunsRefusedBeforeAnythingIsFetched) {
  const std::string outside = base_.path() + "/outside/";
  const struct {
    const char *what;
    std::function<void()> arrange;
    std::string says;
  } cases[] = {
      {"key not 32 bytes of base64",
       [this] { ASSERT_TRUE(vdz::profile::write(prog_ + "install.cfg", "Installazione", "UPDKEY", "c2hvcnQ=")); },
       "Chiave per la verifica degli aggiornamenti non valida\n"},
      {"temporary folder that is a link",
       [&] {
         // The temporary folder, already holding the signed package, is moved outside and a link
         // put in its place.
         fs::rename(tmp_, outside);
         fs::create_directory_symlink(outside, base_.path() + "/data/tmp");
       },
       "Aggiornamento non eseguito: la cartella " + data_ + "tmp è un collegamento simbolico e non viene usata\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    package(124, {{"", "a.dll", "a 124"}});
    // Each case starts from a valid key, undoing the first case's UPDKEY.
    vdz::test::writeUpdateSettings(prog_, key_.publicBase64);
    c.arrange();
    const Run r = run(arg("1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.says);
    EXPECT_FALSE(fileExists(data_ + "a.dll"));
    // The server saw no connection: the refusal comes before any fetch.
    EXPECT_EQ(server_.count("connect"), 0);
  }
  // The package and signature written before the second case's move are still outside, untouched.
  EXPECT_EQ(filesIn(outside), (std::vector<std::string>{"upp000124.uuu", "upp000124.uuu.sig"}));
}

TEST_F(Vodrik, NothingToInstall) {
  // A package whose number equals the installed Lic, signed over empty text.
  key_.writeSigned(tmp_ + "upp000123.uuu", "");
  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Nessun aggiornamento da installare.\n");
  EXPECT_EQ(lic(prog_), "000123");
  ASSERT_EQ(upmerl().size(), 1u);
  // The summary line ends in "nessun pacchetto", and the package is left in the temporary folder.
  EXPECT_TRUE(upmerl()[0].ends_with("] - 000123 [PC01:Alfa_op1] - nessun pacchetto")) << upmerl()[0];
  EXPECT_TRUE(fileExists(tmp_ + "upp000123.uuu"));
}

TEST_F(Vodrik, NoServerNoUpdate) {
  package(124, {{"", "a.dll", "a 124"}});
  // The fixture's server is stopped, so the connection fails and the package stays with its
  // signature.
  server_.stop();
  const Run r = run(arg("1"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Connessione fallita\n");
  EXPECT_FALSE(fileExists(data_ + "a.dll"));
  EXPECT_TRUE(filesIn(tmp_) == (std::vector<std::string>{"upp000124.uuu", "upp000124.uuu.sig"}));
}

TEST_F(Vodrik, ConnectionAttemptsThenTheQuestion) {
  package(124, {{"", "a.dll", "a 124"}});
  // In-process this time: START builds the parameters and UPSTART runs with a Face whose callbacks
  // the test records; as in the Start test, mode 1 takes its folders from the fields, not from
  // "/".
  const auto params = vdz::vodrik::START(arg("1"), "/");
  ASSERT_TRUE(params);

  // A server that refuses the first logins is reached within the window,
  // without a question.
  {
    vdz::test::FtpServerOptions o;
    // The first two logins are refused and a later one is accepted within the connection window,
    // so retry is not called.
    o.refuseLogins = 2;
    FtpTestServer slow(o);
    fs::create_directories(slow.root + "fba7037");
    fs::create_directories(slow.root + "up077g/p000124");
    vdz::test::writeFile(slow.root + "up077g/p000124/a.dll", "a 124");
    vdz::test::writeFtpar(data_, "127.0.0.1:" + std::to_string(slow.port), slow.user, slow.password);
    int questions = 0;
    vdz::vodrik::Face face;
    face.retry = [&](const std::string &) { return ++questions, false; };
    const auto r = vdz::vodrik::UPSTART(*params, face);
    EXPECT_TRUE(r.faultless) << r.status;
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(slow.count("login refused " + slow.user), 2);
  }

  // No server: the question after each window; Yes tries again, No gives up.
  server_.stop();
  // The fixture's server is stopped and ftpar.ini names its port again, so every attempt fails.
  vdz::test::writeFtpar(data_, "127.0.0.1:" + std::to_string(server_.port), server_.user, server_.password);
  package(125, {{"", "b.dll", "b 125"}});
  std::vector<std::string> asked;
  vdz::vodrik::Face face;
  face.retry = [&](const std::string &text) {
    asked.push_back(text);
    // Yes to the first question and No to the second: two questions in all.
    return asked.size() == 1;
  };
  std::vector<std::string> shown;
  face.status = [&](const std::string &text) { shown.push_back(text); };
  const auto start = std::chrono::steady_clock::now();
  const auto r = vdz::vodrik::UPSTART(*params, face);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(asked, (std::vector<std::string>{"Collegamento NON riuscito !\r\rVuoi ritentare ?",
                                             "Collegamento NON riuscito !\r\rVuoi ritentare ?"}));
  // Two connection windows of 600 ms, from UPDCONNWINDOW in writeUpdateSettings, take at least
  // 1200 ms.
  EXPECT_GE(took, std::chrono::milliseconds(1200)) << "two windows of attempts";
  EXPECT_EQ(r.status, "Connessione fallita");
  EXPECT_FALSE(r.faultless);
  ASSERT_FALSE(shown.empty());
  // The first status shown is the running text and the last is the failure, the same text as
  // r.status.
  EXPECT_EQ(shown.front(), "Aggiornamento programma in esecuzione.\r\rAttendere...");
  EXPECT_EQ(shown.back(), "Connessione fallita");
  EXPECT_FALSE(fileExists(data_ + "b.dll"));
}

TEST_F(Vodrik, LocalRoadCopiesProgramFilesOnly) {
  for (const char *name : {"vodrik.exe", "vodrik", "guses.dbf", "guses.qmx", "guses.cdx", "rovu.log", "vorlek1.dat",
                           "term.ini", "x.dll", ".hidden", "readonly.dat"})
    vdz::test::writeFile(data_ + name, std::string("shared ") + name);
  // readonly.dat is readable by owner and group only, and is not among the files copied.
  fs::permissions(data_ + "readonly.dat", fs::perms::owner_read | fs::perms::group_read);
  // The data folder is at 000130, ahead of the program folder's 000123.
  ASSERT_TRUE(vdz::profile::write(data_ + "rovu.ini", "Directories", "Lic", "000130"));
  fs::remove(data_ + "ftpar.ini"); // a settings file of the data folder like term.ini; kept out of the count
  // The program folder's files before the copy, including rovu.ini and install.cfg from SetUp.
  const std::vector<std::string> before = filesIn(prog_);

  // A trailing "*" is accepted.
  const Run r = run(arg("2", "000123") + "*");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDone());
  std::vector<std::string> expected = before;
  // Of all the files written to the data folder only term.ini and x.dll are copied; vodrik.exe,
  // vodrik, the guses files, rovu.log, vorlek1.dat, .hidden and readonly.dat are not.
  expected.insert(expected.end(), {"term.ini", "x.dll"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(prog_), expected);
  EXPECT_EQ(FtpTestServer::read(prog_ + "x.dll"), "shared x.dll");
  // The program folder's Lic follows the data folder's 000130.
  EXPECT_EQ(lic(prog_), "000130");
  EXPECT_EQ(lic(data_), "000130");
  EXPECT_TRUE(filesIn(server_.root + "fba7037").empty()) << "no server on this road";
}

TEST_F(Vodrik, LocalRoadTakesNoLink) {
  const std::string outside = base_.path() + "/outside/";
  vdz::test::writeFile(outside + "private.dat", "segreto");
  // The outside file is readable by its owner only, and the data folder holds a link to it.
  fs::permissions(outside + "private.dat", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(outside + "private.dat", data_ + "private.dat");
  vdz::test::writeFile(data_ + "x.dll", "shared x.dll");

  const Run r = run(arg("2"));
  EXPECT_EQ(r.out, kDone());
  EXPECT_EQ(FtpTestServer::read(prog_ + "x.dll"), "shared x.dll");
  // The copied x.dll gets 0644.
  EXPECT_EQ(vdz::test::fileMode(prog_ + "x.dll"), 0644u);
  EXPECT_FALSE(fs::exists(prog_ + "private.dat"));
  const auto merl = upmerl();
  EXPECT_NE(std::find_if(merl.begin(), merl.end(),
                         [](const std::string &l) { return l.ends_with("] - Non copiato private.dat: è un collegamento simbolico"); }),
            merl.end())
      << ::testing::PrintToString(merl);
}

// The updater's logs are kept as the program's other logs: Windows-1252,
// every line ending in CR LF, also where a line goes on an existing log.
TEST_F(Vodrik, ItsLogsAreWindows1252WithCrLf) {
  // An earlier line of upmerl.log, its "à" in Windows-1252.
  const std::string earlier = "[01/01/26-10:00:00] - 000122 [Contabilit\xE0:Alfa_op1] - OK\r\n";
  // upmerl.log already holds a Windows-1252 line, which later runs must append after and not
  // rewrite.
  vdz::test::writeFile(data_ + "upmerl.log", earlier);
  vdz::test::writeFile(base_.path() + "/outside.dat", "x");
  // A link in the data folder, so the local-road case writes a "Non copiato" note with an accent
  // to upmerl.log.
  fs::create_symlink(base_.path() + "/outside.dat", data_ + "private.dat");
  // A server that trickles the package's file: it fails, once, with a reason
  // that has accents.
  FtpTestServer slow(vdz::test::withOptions([](vdz::test::FtpServerOptions &o) { o.trickle = 2; }));
  const std::vector<PackageFile> files = {{"", "a.dll", std::string(3000, 'a')}};
  vdz::test::writeFile(slow.root + "up077g/p000124/a.dll", files[0].content);
  // A one-second bound on slow transfers and a 300 ms file window, so a.dll's failure comes
  // quickly.
  for (const auto &[key, value] : {std::pair{"UPDLOWSPEEDTIME", "1"}, {"UPDFILEWINDOW", "300"}})
    ASSERT_TRUE(vdz::profile::write(prog_ + "install.cfg", "Installazione", key, value));
  const std::string sent = slow.root + "fba7037/";
  const std::string reason = "a.dll  [Tempo scaduto: il trasferimento si è fermato o è rimasto in media sotto ";
  // The one run log in `folder`.
  const auto runLogIn = [](const std::string &folder) {
    for (const auto &f : filesIn(folder))
      if (f.ends_with(".log"))
        return folder + f;
    return folder + "(no run log)";
  };

  const struct {
    const char *what;
    std::string mode;
    std::function<void()> arrange;
    std::function<std::string()> log;
    std::vector<std::string> says; // in UTF-8, each within one of its lines
  } cases[] = {
      {"upmerl.log", "2", [] {}, [this] { return data_ + "upmerl.log"; },
       {"Contabilità:Alfa_op1] - OK", "] - Non copiato private.dat: è un collegamento simbolico",
        "] - 000123 [Contabilità:Alfa_op1] - OK"}},
      {"run log sent to the server", "1", [&] { fs::create_directories(sent); }, [&] { return runLogIn(sent); },
       {" - Contabilità - Alfa_op1", reason}},
      {"run log kept when the server does not take it", "1", [&] { fs::remove_all(sent); },
       [&] { return runLogIn(tmp_); }, {" - Contabilità - Alfa_op1", reason}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a freshly signed package and ftpar.ini naming the slow server.
    key_.writeSigned(tmp_ + vdz::test::packageName(124), vdz::test::packageText(files));
    vdz::test::writeFtpar(data_, "127.0.0.1:" + std::to_string(slow.port), slow.user, slow.password);
    // The second case makes the upload folder, so the run log is sent; the third removes it, so
    // the run log stays in the temporary folder.
    c.arrange();
    // The workstation "Contabilità" is passed in UTF-8 and must appear in Windows-1252 in the
    // logs.
    const Run r = run(arg(c.mode, "000123", "Contabilità"));
    const std::string bytes = FtpTestServer::read(c.log());
    ASSERT_FALSE(bytes.empty()) << r.out;
    // 0xE0 and 0xE8 are à and è in Windows-1252; 0xC3 is the first byte of both in UTF-8, so its
    // absence shows no UTF-8 reached the log.
    EXPECT_NE(bytes.find_first_of("\xE0\xE8"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find('\xC3'), std::string::npos) << "UTF-8 in the log: " << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\n")) << bytes;
    // Each LF must follow a CR, in the appended lines as well as the earlier one.
    for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', lf + 1))
      EXPECT_TRUE(lf > 0 && bytes[lf - 1] == '\r') << "a bare LF at " << lf << ": " << bytes;
    // logText decodes the log so it can be compared with the UTF-8 expected texts.
    const auto got = lines(vdz::testing::logText(c.log()));
    for (const std::string &text : c.says)
      EXPECT_NE(std::find_if(got.begin(), got.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; }),
                got.end())
          << text << ::testing::PrintToString(got);
  }
  // After all three runs the earlier line is still at the start of upmerl.log.
  EXPECT_TRUE(FtpTestServer::read(data_ + "upmerl.log").starts_with(earlier));
}

TEST_F(Vodrik, WrongArguments) {
  // Cutting at the last '*' drops the user field, leaving seven fields; appending "*extra" gives
  // nine.
  const std::string eight = arg("2");
  const struct {
    std::string what, argument;
    bool logged;
  } cases[] = {
      {"seven fields", eight.substr(0, eight.rfind('*')), false},
      {"nine fields", eight + "*extra", false},
      {"program folder missing", data_ + "*" + base_.path() + "/nowhere/*" + tmp_ + "*2*000123*vudadoze*PC01*Alfa_op1",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Removed each case so only this run's lines are counted.
    fs::remove(data_ + "upmerl.log");
    const Run r = run(c.argument);
    EXPECT_EQ(r.status, 1);
    // Wrong arguments print nothing and end with status 1.
    EXPECT_EQ(r.out, "");
    const auto merl = upmerl();
    // A wrong field count leaves no line; a missing program folder leaves one line listing the
    // parameters.
    if (!c.logged) {
      EXPECT_TRUE(merl.empty());
      continue;
    }
    ASSERT_EQ(merl.size(), 1u);
    EXPECT_TRUE(merl[0].ends_with("] - 000123 [PC01:Alfa_op1] parametri - Loc: " + base_.path() + "/nowhere/, Main:" +
                                  data_ + ", Lic:000123, Old:000123"))
        << merl[0];
  }
  // None of the three runs changed the program folder's Lic.
  EXPECT_EQ(lic(prog_), "000123");
}

} // namespace
