// The acquisition run against the loopback FTP server and the loopback
// clock terminal: what reaches the acquisition file, the terminal's file,
// the journal and the punch table, and what the run says.
#include "platform/reasons.h"
#include "acquisition/AcquisitionRun.h"
#include "acquisition/FtpTerminal.h"

#include "ftp_scan_fixture.h"
#include "support/crash.h"
#include "shell/services/QlHelpers.h"
#include "support/terminal_sim.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace scan_test;
using testing::HasSubstr;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;

namespace {

const Lines kThreeStored = {"1001 09/03/26 08:00", "1002 09/03/26 08:05", "1003 09/03/26 08:10:30"};

FtpServerOptions refusing(int logins) {
  FtpServerOptions o;
  o.refuseLogins = logins;
  return o;
}
FtpServerOptions truncating(long bytes) {
  FtpServerOptions o;
  o.truncateAfter = bytes;
  return o;
}

const Lines kDownloaded = {"Lettura dati dai terminali.....",
                           "Avvio connessione FTP",
                           "Connessione al terminale Ftp",
                           "Recupero informazioni sul file dati dal terminale Ftp",
                           "Download del file 'TRANSACTIONS.TXT"};
const Lines kCopied = {"Chiusura connessione al terminale Ftp", "Acquisizione dati dal server ......",
                       "Acquisizione dati dal server terminata"};

Lines operator+(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FtpTerminalSettings, DefaultsAndHost) {
  vdz::testing::ScratchDataFolder folder;
  ASSERT_EQ(folder.create(false), "");
  EXPECT_EQ(vdz::ftpTerminalUser(), "qetor");
  EXPECT_EQ(vdz::ftpTerminalPort(), 21);
  EXPECT_EQ(vdz::ftpTerminalBound().lowSpeedBytes, 100);
  EXPECT_EQ(vdz::ftpTerminalBound().stallSeconds, 30);
  vdz::DEFTERM t = vdz::termFromLine("Ftp,F,10.1.2.3:2121,1,pw,1");
  EXPECT_EQ(vdz::ftpTerminalHost(t), "10.1.2.3");
}

// The terminals' numbers are read and told as every transfer setting is,
// from their own keys of "Installazione", and the update's keys do not
// reach them.
TEST(FtpTerminalSettings, ValuesNotTakenAreToldOnce) {
  vdz::testing::ScratchDataFolder folder;
  ASSERT_EQ(folder.create(false), "");
  const std::string cfg = folder.prog() + "install.cfg";
  const auto set = [&cfg](const char *key, const char *value) {
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", key, value));
  };
  set("UPDLOWSPEED", "5000");
  set("UPDLOWSPEEDTIME", "5");
  EXPECT_EQ(vdz::ftpTerminalBound().lowSpeedBytes, 100);
  EXPECT_EQ(vdz::ftpTerminalBound().stallSeconds, 30);
  set("FTPTermLowSpeed", "250");
  set("FTPTermLowSpeedTime", "12");
  EXPECT_EQ(vdz::ftpTerminalBound().lowSpeedBytes, 250);
  EXPECT_EQ(vdz::ftpTerminalBound().stallSeconds, 12);
  set("FTPTermLowSpeed", "0");
  set("FTPTermLowSpeedTime", "10000000000");
  set("FTPTermPort", "99999");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vdz::ftpTerminalBound().lowSpeedBytes, 100);
    EXPECT_EQ(vdz::ftpTerminalBound().stallSeconds, 30);
    EXPECT_EQ(vdz::ftpTerminalPort(), 21);
  }
  const std::string log = vdz::testing::logText(folder.data() + "rovu.log");
  for (const char *line : {"valore non valido per FTPTermLowSpeed in install.cfg: 0, uso 100\r\n",
                           "valore non valido per FTPTermLowSpeedTime in install.cfg: 10000000000, uso 30\r\n",
                           "valore non valido per FTPTermPort in install.cfg: 99999, uso 21\r\n"}) {
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "told once: " << line;
  }
}

// Downloads that go well, late and not at all.
TEST_F(FtpScan, DownloadCases) {
  struct Case {
    const char *what;
    FtpServerOptions opt;
    bool growAfterDownload; // punches added on the terminal while it is read
    Lines said;
    std::vector<double> waits;
    int refused;
    bool delivered; // lines copied, imported and the local files kept
  };
  const Lines refusedAlways = {"Lettura dati dai terminali.....", "Avvio connessione FTP",
                               "Connessione al terminale Ftp", "Connessione al terminale Ftp fallita !",
                               "Connessione al terminale Ftp non riuscita: 530 Refused by the test",
                               "Chiusura connessione al terminale Ftp", "NESSUN FILE SCARICATO dal terminale Ftp"};
  const Case cases[] = {
      {"three lines", {}, false, kDownloaded + kCopied, {}, 0, true},
      {"refused twice, then accepted", refusing(2), false, kDownloaded + kCopied, {0, 0.5}, 2, true},
      {"refused always", refusing(1000), false, refusedAlways,
       {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}, 10, false},
      {"truncated download", truncating(10), false,
       kDownloaded + Lines{"Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file resta sul "
                           "terminale e sarà letto alla prossima scansione: Trasferimento incompleto: il server ha "
                           "chiuso prima della fine del file.",
                           "Chiusura connessione al terminale Ftp", "NESSUN FILE SCARICATO dal terminale Ftp"},
       {}, 0, false},
      {"file grown after the download", {}, true,
       kDownloaded + Lines{"Il file 'TRANSACTIONS.TXT' del terminale Ftp è cambiato durante lo scarico: non "
                           "viene cancellato e sarà letto alla prossima scansione"} +
           kCopied,
       {}, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    waits_.clear();
    auto s = server(c.opt);
    writeTermIni({ftpTerminal("Ftp", *s)});
    const std::string remote = s->root + "TRANSACTIONS.TXT";
    ftpOwner_->FTPADDINFO = [&](const std::string &text) {
      lines_.push_back("[FTP] " + text);
      if (c.growAfterDownload && text == "File downloaded")
        std::ofstream(remote, std::ios::app | std::ios::binary) << punch(4, "09:00") << "\n";
    };

    const vdz::ScanResult r = run();
    EXPECT_EQ(said(), c.said);
    EXPECT_EQ(waits_, c.waits);
    // The server logs its last refusal on its own time: wait for it.
    EXPECT_EQ(s->awaitCount("login refused term", c.refused), c.refused);
    EXPECT_TRUE(std::filesystem::exists(remote) == (!c.delivered || c.growAfterDownload));
    const int deleted = c.delivered && !c.growAfterDownload ? 1 : 0;
    EXPECT_EQ(s->awaitCount("deleted TRANSACTIONS.TXT", deleted, deleted ? 3000 : 0), deleted);
    // The lines, CR LF ended, in the acquisition file; the download and its
    // raw copy left in the data folder.
    EXPECT_EQ(data(kFile), c.delivered ? joined(kThree, "\r\n") : "");
    EXPECT_EQ(inData("TRANSACTIONS.TXT"), c.delivered);
    // Named after the moment of the copy, after any waits.
    const Lines raw = rawCopies();
    EXPECT_EQ(raw.size(), c.delivered ? 1u : 0u);
    if (c.delivered && raw.size() == 1) {
      EXPECT_EQ(raw[0], "term202603093600" + std::to_string(c.waits.size() / 2) + "F.txt");
      EXPECT_EQ(data(raw[0]), joined(kThree, "\n"));
    }
    EXPECT_EQ(r.outcome, c.delivered);
    EXPECT_EQ(punches(), c.delivered ? kThreeStored : Lines{});

    const auto rows = journal();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (JournalRow{"F", "M", "127.0.0.1:21 - Ftp",
                                   c.delivered ? "" : "NESSUN FILE SCARICATO dal terminale Ftp", c.delivered ? 3 : 0}));
    EXPECT_EQ(rows[1].note, "Salvataggio file da terminali");
    EXPECT_EQ(rows[2].note, c.delivered ? "" : "NESSUN FILE SCARICATO dal terminale Ftp");
    EXPECT_EQ(rows[2].desprov, c.delivered ? vdz::Left(folder_->prog() + kFile, 25) : "");
  }
}

// A listing that breaks off leaves it unknown whether the terminal holds
// punches: a failed reading, not an empty terminal. A 550 answer is how
// some terminals say their folder is empty.
TEST_F(FtpScan, AListingThatBreaksOffIsAFailedReading) {
  const struct {
    const char *fault;
    Lines said;
    size_t failed;
  } cases[] = {
      {"abort",
       {"Lettura dati dai terminali.....", "Avvio connessione FTP", "Connessione al terminale Ftp",
        "Recupero informazioni sul file dati dal terminale Ftp",
        "Elenco dei file del terminale Ftp non ricevuto: Trasferimento incompleto: il server ha chiuso prima "
        "della fine del file."},
       1},
      {"550", kDownloaded, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    freshFolder();
    auto s = server(vdz::test::withOptions([&](FtpServerOptions &o) { o.listFault = c.fault; }));
    writeTermIni({ftpTerminal("Ftp", *s)});
    const vdz::ScanResult r = run();
    const Lines closing = {"Chiusura connessione al terminale Ftp", "NESSUN FILE SCARICATO dal terminale Ftp"};
    EXPECT_EQ(said(), c.said + closing);
    EXPECT_EQ(r.failedTerminals, c.failed);
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(std::filesystem::exists(s->root + "TRANSACTIONS.TXT")) << "the punches stay on the terminal";
    EXPECT_EQ(punches(), Lines{});
  }
}

// Whatever stops an FTP terminal's reading, the message list and rovu.log
// say why, in the connection's own words. A transfer that breaks off also
// opens the client's warning box: the box holds the same reason, and the
// line is in the list and in rovu.log before the box waits for the
// operator.
TEST_F(FtpScan, EveryFailedReadingSaysWhyBeforeAnyBoxWaits) {
  struct Box {
    std::string text;
    Lines said;      // the message list when the box opened
    std::string log; // rovu.log then
  };
  std::vector<Box> boxes;
  const AnsweredBoxes answered([&](const std::string &text) {
    boxes.push_back({text, said(), vdz::testing::logText(folder_->data() + "rovu.log")});
  });
  const std::string download = "Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file resta "
                               "sul terminale e sarà letto alla prossima scansione: ";
  const std::string incomplete = "Trasferimento incompleto: il server ha chiuso prima della fine del file.";
  const struct {
    const char *what;
    FtpServerOptions opt;
    bool listening;     // false: nothing answers at the terminal's port
    std::string told;   // the line up to its reason
    std::string reason; // "": whichever the connection gives
    bool box;
  } cases[] = {
      {"nobody listening", {}, false, "Connessione al terminale Ftp non riuscita: ",
       "Impossibile collegarsi al server.", false},
      {"login refused", refusing(1000), true, "Connessione al terminale Ftp non riuscita: ", "530 Refused by the test",
       false},
      {"listing broken off", vdz::test::withOptions([](FtpServerOptions &o) { o.listFault = "abort"; }), true,
       "Elenco dei file del terminale Ftp non ricevuto: ", incomplete, false},
      {"download stalled",
       vdz::test::withOptions([](FtpServerOptions &o) {
         o.trickle = 2;
         o.trickleMatch = "TRANSACTIONS.TXT";
       }),
       true, download,
       "Tempo scaduto: il trasferimento si è fermato o è rimasto in media sotto 100 byte al secondo per 2 secondi.",
       true},
      {"download cut short", truncating(10), true, download, incomplete, true},
      {"connection dropped during the download",
       vdz::test::withOptions([](FtpServerOptions &o) { o.dropAfter = 10; }), true, download, "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    // A stall is found within 2 s rather than the installation's 30.
    ASSERT_TRUE(vdz::profile::write(folder_->prog() + "install.cfg", "Installazione", "FTPTermLowSpeedTime", "2"));
    auto s = server(c.opt);
    if (!c.listening)
      s->stop();
    writeTermIni({ftpTerminal("Ftp", *s)});
    boxes.clear();
    const vdz::ScanResult r = run();

    const Lines lines = said();
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.starts_with(c.told); });
    ASSERT_NE(line, lines.end()) << testing::PrintToString(lines);
    const std::string reason = line->substr(c.told.size());
    if (c.reason.empty()) {
      EXPECT_FALSE(reason.empty());
    } else {
      EXPECT_EQ(reason, c.reason);
    }
    EXPECT_THAT(vdz::testing::logText(folder_->data() + "rovu.log"), HasSubstr(*line));
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].text, reason) << "the box tells the same reason";
      EXPECT_THAT(boxes[0].said, testing::Contains(*line)) << "told in the list before the box";
      EXPECT_THAT(boxes[0].log, HasSubstr(*line)) << "logged before the box";
    }
    EXPECT_EQ(r.failedTerminals, 1u);
    EXPECT_EQ(punches(), Lines{});
    if (c.listening) {
      EXPECT_TRUE(std::filesystem::exists(s->root + "TRANSACTIONS.TXT")) << "the punches stay on the terminal";
    }
  }
}
// Without SIZE the client learns the terminal's file size only from the
// listing; what a reading tells must not depend on it. A terminal punched
// between the listing and the download (before SIZE or at RETR) gives every
// line it sent, the new one too, and keeps its file for the next scan; a
// download the
// terminal ends early (4,000 of some 21,000 bytes, then 226) is a transfer
// cut short, told in the list, rovu.log and the box, its file left whole.
// Either way the next scan reads the file and deletes it.
TEST_F(FtpScan, AFileThatGrewOrWasCutShortIsToldTheSameWithOrWithoutSize) {
  std::vector<std::string> boxes;
  Lines saidAtBox;
  std::string loggedAtBox;
  const AnsweredBoxes answered([&](const std::string &text) {
    boxes.push_back(text);
    saidAtBox = said();
    loggedAtBox = vdz::testing::logText(folder_->data() + "rovu.log");
  });
  // Some 21,000 bytes.
  const PunchFile made = punchFile(657);
  const Lines &listed = made.lines, &stored = made.rows;
  Lines grownStored = stored;
  grownStored.push_back("1004 09/03/26 23:59");
  std::sort(grownStored.begin(), grownStored.end());
  const std::string punched = punch(4, "23:59") + "\n";
  const std::string incomplete = "Trasferimento incompleto: il server ha chiuso prima della fine del file.";
  const std::string cutShort = "Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file resta "
                               "sul terminale e sarà letto alla prossima scansione: " +
                               incomplete;
  const Lines changed = {"Il file 'TRANSACTIONS.TXT' del terminale Ftp è cambiato durante lo scarico: non viene "
                         "cancellato e sarà letto alla prossima scansione"};
  const Lines notDownloaded = {cutShort, "Chiusura connessione al terminale Ftp",
                               "NESSUN FILE SCARICATO dal terminale Ftp"};
  struct Case {
    std::string what;
    FtpServerOptions opt;
    Lines said;
    std::string onTerminal; // the terminal's file after the first scan
    Lines firstStored;      // the punches after the first scan
    Lines nextStored;       // and after the next
  };
  std::vector<Case> cases;
  for (const bool refuseSize : {false, true}) {
    const auto options = [refuseSize](auto set) { return withSize(refuseSize, set); };
    const std::string size = sizeName(refuseSize);
    for (const char *command : {"SIZE", "RETR"})
      cases.push_back({std::string("punched at ") + command + size,
                       options([&](FtpServerOptions &o) { o.append = {{command, punched}}; }),
                       kDownloaded + changed + kCopied, joined(listed, "\n") + punched, grownStored, grownStored});
    cases.push_back({"cut short" + size, options([](FtpServerOptions &o) {
                       o.truncateAfter = 4000;
                       o.faultOnce = true;
                     }),
                     kDownloaded + notDownloaded, joined(listed, "\n"), {}, stored});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    boxes.clear();
    saidAtBox.clear();
    loggedAtBox.clear();
    auto s = server(c.opt, listed);
    writeTermIni({ftpTerminal("Ftp", *s)});
    const std::string remote = s->root + "TRANSACTIONS.TXT";

    const vdz::ScanResult first = run();
    EXPECT_EQ(said(), c.said);
    const bool failed = c.firstStored.empty();
    EXPECT_EQ(first.failedTerminals, failed ? 1u : 0u);
    EXPECT_EQ(boxes, failed ? std::vector<std::string>{incomplete} : std::vector<std::string>{});
    if (failed) {
      EXPECT_THAT(saidAtBox, testing::Contains(cutShort)) << "told in the list before the box";
      EXPECT_THAT(loggedAtBox, HasSubstr(cutShort)) << "logged before the box";
    }
    const std::string log = vdz::testing::logText(folder_->data() + "rovu.log");
    EXPECT_EQ(log.find(cutShort) != std::string::npos, failed) << log;
    EXPECT_EQ(log.find("La connessione con il server si è interrotta"), std::string::npos) << log;
    EXPECT_EQ(FtpTestServer::read(remote), c.onTerminal) << "kept on the terminal";
    EXPECT_EQ(punches(), c.firstStored);

    clock_.advanceSeconds(60);
    boxes.clear();
    const vdz::ScanResult next = run();
    EXPECT_TRUE(next.clean()) << next.note << testing::PrintToString(said());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(punches(), c.nextStored);
    EXPECT_EQ(s->awaitCount("deleted TRANSACTIONS.TXT", 1), 1);
    EXPECT_FALSE(std::filesystem::exists(remote));
  }
}

// A terminal's file goes only once its reading saw its end: the server
// ended the transfer cleanly right after the bytes read, all of them went to
// the import, and the listings agree with them. A listing that lags behind
// the file or shows a link loses nothing (every complete line is read, the
// file stays), a transfer that ends in an error after the listed bytes is a
// failed reading, and a line still being written waits for the next scan
// without a word. Over two scans every punch is stored exactly once, with
// or without SIZE, and the line in the list says what happened.
TEST_F(FtpScan, AFileGoesOnlyOnceItsEndWasSeenAndEveryPunchIsStoredOnce) {
  std::vector<std::string> boxes;
  const AnsweredBoxes answered([&](const std::string &text) { boxes.push_back(text); });
  const PunchFile made = punchFile(600);
  const Lines &file = made.lines, &stored = made.rows;
  const std::string text = joined(file, "\n");
  const long size = static_cast<long>(text.size());
  const std::string last = punch(4, "23:59");
  Lines withLast = stored;
  withLast.push_back("1004 09/03/26 23:59");
  std::sort(withLast.begin(), withLast.end());

  const std::string about = "Il file 'TRANSACTIONS.TXT' del terminale Ftp";
  const std::string stays = ": non viene cancellato e sarà letto alla prossima scansione";
  const std::string failed = "Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito, il file resta "
                             "sul terminale e sarà letto alla prossima scansione: ";
  const Lines notDownloaded = {"Chiusura connessione al terminale Ftp", "NESSUN FILE SCARICATO dal terminale Ftp"};
  const std::string size35 = std::to_string(size) + " byte, l'elenco dei file ne indica " + std::to_string(size - 35);
  // What a scan says, stores and leaves on the terminal.
  struct Scan {
    Lines said;
    std::string box; // "" none
    Lines stored;
    bool gone; // the file is no longer on the terminal
  };
  struct Case {
    std::string what;
    FtpServerOptions opt;
    bool link = false;       // TRANSACTIONS.TXT a link to store/TRANSACTIONS.TXT
    std::string tail;        // after the 600 lines, without a line end
    std::string endAfterRun; // written after the first download: the tail's end
    Scan first, second;
    std::string midTransfer = {}; // written while the first download goes on
  };
  const Scan readAndGone = {kDownloaded + kCopied, "", withLast, true};
  // The client's bar moves a block at a time while a download goes on.
  struct Bar : vdz::QlProgressBar {
    std::function<void()> step;
    void setRange(int, int) override {}
    void show() override {}
    void advance(int) override { step(); }
    void setPosition(int) override {}
  } bar;
  ftpOwner_->FTPPROGRESS = [&bar]() -> vdz::QlProgressBar * { return &bar; };
  struct NoBar {
    std::shared_ptr<vdz::QlFtpOwner> owner;
    ~NoBar() { owner->FTPPROGRESS = {}; }
  } dropBar{ftpOwner_};
  std::vector<Case> cases;
  for (const bool refuseSize : {false, true}) {
    const auto options = [refuseSize](auto set) { return withSize(refuseSize, set); };
    const std::string sz = sizeName(refuseSize);
    const Scan lagging = {kDownloaded + Lines{about + ": ricevuti " + size35 + stays} + kCopied, "", stored, false};
    cases.push_back({"a listing 35 bytes short of a file that does not change" + sz,
                     options([](FtpServerOptions &o) { o.listShort = 35; }), false, "", "", lagging, lagging});
    const Scan link = {kDownloaded + Lines{about + " è un collegamento simbolico" + stays} + kCopied, "", stored, false};
    cases.push_back({"a link, listed as the link" + sz, options([](FtpServerOptions &) {}), true, "", "", link, link});
    const std::string refused = "451 Requested action aborted: local error in processing.";
    cases.push_back({"the listed bytes, then 451" + sz, options([size](FtpServerOptions &o) {
                       o.failAfter = size;
                       o.faultOnce = true;
                     }),
                     false, "", "", {kDownloaded + Lines{failed + refused} + notDownloaded, refused, {}, false},
                     {kDownloaded + kCopied, "", stored, true}});
    const std::string dropped = "La sessione FTP si è interrotta durante la ricezione.";
    cases.push_back({"the listed bytes, then the connection drops" + sz, options([size](FtpServerOptions &o) {
                       o.dropAfter = size;
                       o.faultOnce = true;
                     }),
                     false, "", "", {kDownloaded + Lines{failed + dropped} + notDownloaded, dropped, {}, false},
                     {kDownloaded + kCopied, "", stored, true}});
    const Scan changed = {kDownloaded + Lines{about + " è cambiato durante lo scarico" + stays} + kCopied, "", stored,
                          false};
    cases.push_back({"caught mid-line, the line ended after the download" + sz, options([](FtpServerOptions &) {}),
                     false, last.substr(0, 12), last.substr(12) + "\n", changed, readAndGone});
    Scan endedAtRetr = changed;
    endedAtRetr.stored = withLast;
    cases.push_back({"caught mid-line, the line ended at RETR" + sz, options([&](FtpServerOptions &o) {
                       o.append = {{"RETR", last.substr(12) + "\n"}};
                     }),
                     false, last.substr(0, 12), "", endedAtRetr, readAndGone});
    // The terminal sends in bursts; the punch comes after the first one.
    cases.push_back({"a punch added mid-transfer" + sz, options([](FtpServerOptions &o) {
                       o.burst = {{6000, 0.3}};
                     }),
                     false, "", "", endedAtRetr, readAndGone, last + "\n"});
    cases.push_back({"a last line without its end, the file as listed" + sz, options([](FtpServerOptions &) {}), false,
                     last, "", readAndGone, {kDownloaded + notDownloaded, "", withLast, true}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    auto s = server(c.opt, {});
    const std::string remote = s->root + "TRANSACTIONS.TXT";
    const std::string target = c.link ? s->root + "store/TRANSACTIONS.TXT" : remote;
    std::filesystem::remove(remote);
    if (c.link) {
      std::filesystem::create_directory(s->root + "store");
      std::filesystem::create_symlink("store/TRANSACTIONS.TXT", remote);
    }
    FtpTestServer::write(target, text + c.tail);
    writeTermIni({ftpTerminal("Ftp", *s)});
    bool ended = false;
    ftpOwner_->FTPADDINFO = [&](const std::string &line) {
      lines_.push_back("[FTP] " + line);
      if (!c.endAfterRun.empty() && !ended && line == "File downloaded") {
        ended = true;
        std::ofstream(target, std::ios::app | std::ios::binary) << c.endAfterRun;
      }
    };
    bool added = false;
    bar.step = [&] {
      if (!c.midTransfer.empty() && !added) {
        added = true;
        std::ofstream(target, std::ios::app | std::ios::binary) << c.midTransfer;
      }
    };
    for (const Scan *scan : {&c.first, &c.second}) {
      SCOPED_TRACE(scan == &c.first ? "first scan" : "second scan");
      boxes.clear();
      const vdz::ScanResult r = run();
      EXPECT_EQ(said(), scan->said);
      EXPECT_EQ(boxes, scan->box.empty() ? std::vector<std::string>{} : std::vector<std::string>{scan->box});
      // A line still being written is no failure: the status stays 0.
      EXPECT_EQ(r.clean(), scan->said.back() != notDownloaded.back()) << r.note << r.importText;
      EXPECT_EQ(punches(), scan->stored) << "every punch stored once";
      const int deletions = scan->gone ? 1 : 0;
      EXPECT_EQ(s->awaitCount("deleted TRANSACTIONS.TXT", deletions, scan->gone ? 3000 : 0), deletions);
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(remote)), !scan->gone);
      if (c.link) {
        EXPECT_EQ(FtpTestServer::read(target), text) << "the file the link names stays whole";
      }
      clock_.advanceSeconds(60);
    }
  }
}

// The first terminal fails, the second delivers: its lines are copied and
// imported all the same, and the run is journalled as failed.
TEST_F(FtpScan, TwoTerminalsTheFirstFailing) {
  auto s = server();
  writeTermIni({ftpTerminal("Guasto", *s, "127.0.0.2"), ftpTerminal("Ftp", *s)});
  const vdz::ScanResult r = run("A");
  EXPECT_FALSE(r.outcome);
  EXPECT_FALSE(r.clean());
  EXPECT_EQ(r.note, "NESSUN FILE SCARICATO dal terminale Guasto");
  EXPECT_EQ(data(kFile), joined(kThree, "\r\n"));
  EXPECT_EQ(s->count("deleted TRANSACTIONS.TXT"), 1);
  EXPECT_EQ(punches(), kThreeStored);
  const auto rows = journal();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], (JournalRow{"F", "A", "127.0.0.2 - Guasto", "NESSUN FILE SCARICATO dal terminale Guasto", 0}));
  EXPECT_EQ(rows[1], (JournalRow{"F", "A", "127.0.0.1:21 - Ftp", "", 3}));
  EXPECT_EQ(rows[2].note, "Salvataggio file da terminali");
  EXPECT_EQ(rows[3].desprov, vdz::Left(folder_->prog() + kFile, 25));
  EXPECT_EQ(rows[4], (JournalRow{"", "", "", "NESSUN FILE SCARICATO dal terminale Guasto", 0}));
  EXPECT_EQ(rows.back().note, "Importazione timbrature terminata");
}

// A socket terminal and an FTP terminal in one run: one file, all imported.
TEST_F(FtpScan, SocketAndFtpTerminalsInOneRun) {
  auto s = server();
  TerminalScript script;
  script.records = {punch(4, "07:55"), punch(5, "07:58")};
  script.date = "09/03/2026";
  script.time = "10:00:00";
  TerminalSimulator sim(script);
  writeTermIni({"Nord,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + script.login + ",1", ftpTerminal("Ftp", *s)});
  const vdz::ScanResult r = run();
  EXPECT_TRUE(r.clean()) << r.note << r.importText;
  EXPECT_EQ(r.delivered, 5u);
  EXPECT_EQ(data(kFile), joined(script.records, "\n") + joined(kThree, "\r\n"));
  Lines all = kThreeStored;
  all.insert(all.end(), {"1004 09/03/26 07:55", "1005 09/03/26 07:58"});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(punches(), all);
  const auto rows = journal();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].numr, 2);
  EXPECT_EQ(rows[1].numr, 3);
}

// An FTP terminal that cannot be reached, then a socket terminal that
// delivers: the delivery is imported and sets the flag again, but the run
// does not count as clean.
TEST_F(FtpScan, AFailedTerminalIsNotMadeUpForByTheNextOne) {
  auto s = server();
  TerminalScript script;
  script.records = {punch(4, "07:55")};
  script.date = "09/03/2026";
  script.time = "10:00:00";
  TerminalSimulator sim(script);
  writeTermIni({ftpTerminal("Guasto", *s, "127.0.0.2"),
                "Nord,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + script.login + ",1"});
  const vdz::ScanResult r = run("A");
  EXPECT_TRUE(r.outcome);
  EXPECT_EQ(r.failedTerminals, 1u);
  EXPECT_FALSE(r.succeeded());
  EXPECT_FALSE(r.clean());
  EXPECT_EQ(punches(), Lines{"1004 09/03/26 07:55"});
}

// The copy to the program folder fails: said, and the data folder's file is
// imported.
TEST_F(FtpScan, FailedCopyImportsTheDataFolderFile) {
  auto s = server();
  writeTermIni({ftpTerminal("Ftp", *s)});
  // A folder where the copy would go: nothing can replace it.
  std::filesystem::create_directory(folder_->prog() + kFile);
  const vdz::ScanResult r = run();
  EXPECT_EQ(said(), (kDownloaded + Lines{"Chiusura connessione al terminale Ftp", "Acquisizione dati dal server ......",
                                         std::string("Impossibile copiare il file ") + kFile +
                                             " nella cartella del programma !"}));
  EXPECT_TRUE(r.imported);
  EXPECT_EQ(punches(), kThreeStored);
  EXPECT_EQ(journal().back().note, "Importazione timbrature terminata");
}

} // namespace

namespace {

// Files a stopped run left beside their markers: imported before any
// terminal is contacted, never emptied, never reused.
class LeftOverScan : public ScanFixture {
protected:
  static constexpr const char *kLeftOver = "term2026030935000.txt";
  static constexpr const char *kLeftOverMarker = "term2026030935000.run";

  void leaveFile(const std::string &name, const Lines &lines) const {
    std::ofstream(folder_->data() + name, std::ios::binary) << joined(lines, "\n");
    std::ofstream(folder_->data() + vdz::acquisitionMarker(name));
  }
  // With `confirm` the terminal keeps its records until they are confirmed.
  std::unique_ptr<TerminalSimulator> terminal(const Lines &records, bool confirm = false) {
    TerminalScript script;
    script.records = records;
    script.confirm = confirm;
    script.date = "09/03/2026";
    script.time = "10:00:00";
    auto sim = std::make_unique<TerminalSimulator>(script);
    writeTermIni({"Nord,T,127.0.0.1:" + std::to_string(sim->port) + ",7," + script.login + ",1"});
    return sim;
  }
};

TEST_F(LeftOverScan, ImportedFirstThenTheTerminalsAreRead) {
  leaveFile(kLeftOver, {punch(1, "08:00"), punch(2, "08:05")});
  auto sim = terminal({punch(3, "08:10:30")});
  const vdz::ScanResult r = run("A");
  EXPECT_EQ(r.leftOver, Lines{kLeftOver});
  EXPECT_EQ(r.leftOverFailed, "");
  EXPECT_FALSE(r.clean()); // an automatic run leaves its window open to show it
  const Lines s = said();
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[1], std::string("Importazione del file ") + kLeftOver + " di una scansione interrotta");
  EXPECT_EQ(s[2], std::string("Importato il file ") + kLeftOver + " di una scansione interrotta (timbrature nuove: 2)");
  EXPECT_EQ(s[3], "Connessione al terminale Nord");
  EXPECT_EQ(punches(), kThreeStored);
  EXPECT_FALSE(inData(kLeftOverMarker));
  EXPECT_FALSE(inData(vdz::acquisitionMarker(kFile)));
  EXPECT_EQ(data(kLeftOver), joined({punch(1, "08:00"), punch(2, "08:05")}, "\n"));
  bool row = false;
  for (const JournalRow &j : journal())
    row |= j.note == "Importato file di scansione interrotta" && j.numr == 2 &&
           j.desprov == vdz::Left(folder_->data() + kLeftOver, 25);
  EXPECT_TRUE(row);

  // Its punches are stored: the next run does not import it again.
  sim = terminal({});
  clock_.advanceSeconds(60);
  const vdz::ScanResult again = run();
  EXPECT_TRUE(again.leftOver.empty());
  EXPECT_EQ(punches(), kThreeStored);
}

// A file whose name is taken, by a file or by a marker, is left as it is: the
// run takes the next second.
TEST_F(LeftOverScan, TakenNamesAreNeverReused) {
  std::ofstream(folder_->data() + kFile, std::ios::binary) << "x";
  std::ofstream(folder_->data() + "term2026030936001.run");
  auto sim = terminal({punch(1, "08:00")});
  // The marker of 36001 has no file: nothing to import, and it goes.
  const vdz::ScanResult r = run();
  EXPECT_EQ(r.fileName, "term2026030936001.txt");
  EXPECT_EQ(data(kFile), "x");
  EXPECT_EQ(data(r.fileName), punch(1, "08:00") + "\n");
  EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"});
  EXPECT_EQ(vdz::acquisitionFileName(), "term2026030936002.txt");
}

// A file that the import refuses does not stop the run: it is set aside
// under a name that says so, kept as it was, and told in the message list,
// the journal and rovu.log; then the terminals are read as usual, and no
// later run tries the file again.
TEST_F(LeftOverScan, OneTheImportRefusesIsSetAsideAndTheTerminalsAreRead) {
  const std::string aside = std::string("non_importabile_") + kLeftOver;
  const std::string nul(4096, '\0');
  struct Case {
    const char *what;
    bool folder; // a folder in the file's place, else a file of NUL bytes
  };
  for (const Case &c : {Case{"a file of NUL bytes", false}, Case{"a folder in its place", true}}) {
    SCOPED_TRACE(c.what);
    freshFolder();
    if (c.folder)
      std::filesystem::create_directory(folder_->data() + kLeftOver);
    else
      std::ofstream(folder_->data() + kLeftOver, std::ios::binary) << nul;
    std::ofstream(folder_->data() + kLeftOverMarker);
    auto sim = terminal({punch(1, "08:00")});
    const vdz::ScanResult r = run("A");
    EXPECT_EQ(r.setAside, Lines{aside});
    EXPECT_EQ(r.leftOverFailed, "");
    EXPECT_TRUE(r.outcome);
    EXPECT_FALSE(r.clean()); // an automatic run leaves its window open to show it
    EXPECT_FALSE(inData(kLeftOver));
    EXPECT_FALSE(inData(kLeftOverMarker));
    ASSERT_TRUE(inData(aside));
    if (!c.folder) {
      EXPECT_EQ(data(aside), nul);
    }
    const std::string told = std::string("Impossibile importare il file ") + kLeftOver + " di una scansione interrotta: ";
    const Lines s = said();
    ASSERT_GE(s.size(), 4u);
    EXPECT_THAT(s[2], HasSubstr(told));
    EXPECT_THAT(s[2], HasSubstr("\rIl file è stato messo da parte come " + aside));
    EXPECT_EQ(s[3], "Connessione al terminale Nord");
    EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"});
    bool row = false;
    for (const JournalRow &j : journal())
      row |= j.note == "Accantonato: " + aside && j.desprov == vdz::Left(folder_->data() + aside, 25);
    EXPECT_TRUE(row);
    EXPECT_THAT(data("rovu.log"), HasSubstr(told));
    EXPECT_THAT(data("rovu.log"), HasSubstr(aside));

    clock_.advanceSeconds(60);
    const vdz::ScanResult again = run();
    EXPECT_TRUE(again.setAside.empty());
    EXPECT_TRUE(again.leftOver.empty());
    EXPECT_TRUE(inData(aside));
  }
}

// A terminal delivers one punch and two lines that are no punches: the
// punch is stored once, the two lines are listed, and the next run is not
// held up: it reads the terminal, which is empty by then.
TEST_F(LeftOverScan, ADeliveryOfBadLinesNeverHoldsTheNextRun) {
  const std::string bad = "#### terminal memory error ####";
  auto sim = terminal({punch(1, "08:00"), bad, bad}, true);
  const vdz::ScanResult first = run();
  EXPECT_EQ(first.delivered, 3u);
  clock_.advanceSeconds(60);
  const vdz::ScanResult second = run();
  EXPECT_EQ(second.leftOverFailed, "");
  EXPECT_THAT(said(), testing::Contains("Nessun nuovo record"));
  const Lines commands = sim->commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RN"), 2);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RG"), 3);
  // The good line of the delivery is stored once; the two bad ones are only
  // listed, so nothing is set aside.
  EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"});
  for (const auto &e : std::filesystem::directory_iterator(folder_->data()))
    EXPECT_FALSE(e.path().filename().string().starts_with("non_importabile_")) << e.path();
  EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder_->data()), {},
                          [](const auto &e) { return e.path().extension() == ".run"; }),
            0);
}

// A NUL inside the first record: the record is kept raw and named, the two
// behind it are stored, and the terminal ends empty; nothing waits for an
// operator.
TEST_F(LeftOverScan, AnUnreadableRecordIsKeptRawAndTheRecordsBehindItStored) {
  const std::string broken = "01\t09/03/26\t07:5" + std::string(1, '\0') + "\tX1001\t0\tT001";
  auto sim = terminal({broken, punch(2, "08:05"), punch(3, "08:10:30")}, true);
  const vdz::ScanResult r = run();
  EXPECT_EQ(r.unreadable, 1u);
  EXPECT_FALSE(r.clean());
  EXPECT_EQ(punches(), (Lines{"1002 09/03/26 08:05", "1003 09/03/26 08:10:30"}));
  const std::string told = "Record illeggibili del terminale Nord: 1, salvati nel file " + folder_->data() +
                           "record_illeggibili.txt";
  EXPECT_THAT(said(), testing::Contains(told));
  EXPECT_THAT(data("rovu.log"), HasSubstr(told));
  EXPECT_THAT(data("record_illeggibili.txt"), HasSubstr("terminale Nord, record 1 di 3, "));
  EXPECT_THAT(data("record_illeggibili.txt"), HasSubstr(vdz::textcodec::fromUtf8(broken)));

  clock_.advanceSeconds(60);
  const vdz::ScanResult again = run();
  EXPECT_THAT(said(), testing::Contains("Nessun nuovo record"));
  EXPECT_EQ(punches(), (Lines{"1002 09/03/26 08:05", "1003 09/03/26 08:10:30"}));
}

// The disk is full when a run starts (a file-size limit of 16 bytes in a
// child): the run says so, as the import does, not that someone else is
// importing, and contacts no terminal.
TEST_F(LeftOverScan, FullDiskIsToldAsSuch) {
  auto sim = terminal({punch(1, "08:00")});
  const vdz::testsupport::ChildRun child = vdz::testsupport::runChild([&](const auto &, std::string &why) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const vdz::ScanResult r = run();
    const std::string expected = "Impossibile avviare l'importazione dei dati: spazio su disco esaurito (" +
                                 vdz::systemReason(EFBIG) + ") in " + vdz::G().DIRARC + " !";
    const bool boxed = !rec_.entries().empty() && rec_.entries()[0].text == expected;
    why = r.note;
    return !r.outcome && r.note == expected && boxed;
  });
  EXPECT_TRUE(child.finished) << child.failure;
  EXPECT_TRUE(sim->commands(false).empty());
  EXPECT_TRUE(punches().empty());
}

} // namespace

namespace {

// A socket terminal whose reading breaks off before its last record is
// confirmed (closed, silent, half a reply, a long reply without end), alone
// and between two healthy terminals: the run fails, so the tool ends with
// status 1 and an automatic window stays open; the records before the break
// are stored once; the terminal's journal row and rovu.log name the terminal
// and the command. The next run stores the rest, once. A break at the checks
// after the records loses nothing: the run succeeds, with a line in rovu.log.
class TerminalBreakScan : public ScanFixture, public ::testing::WithParamInterface<bool> {
protected:
  std::unique_ptr<TerminalSimulator> terminal(const Lines &records, const std::string &key = {},
                                              const TerminalScript::Reply &reply = {}) {
    TerminalScript script;
    script.records = records;
    script.confirm = true;
    script.date = "09/03/2026";
    script.time = "10:00:00";
    if (!key.empty())
      script.replies[key] = reply;
    return std::make_unique<TerminalSimulator>(script);
  }
  static std::string line(const std::string &name, const TerminalSimulator &sim) {
    return name + ",T,127.0.0.1:" + std::to_string(sim.port) + ",7,Pàss-9,1";
  }
};

TEST_P(TerminalBreakScan, ReadingThatBreaksOffBeforeItsLastRecordIsConfirmed) {
  const bool alone = GetParam();
  using Reply = TerminalScript::Reply;
  const std::string lost = "Connessione persa con il terminale Guasto a ";
  const std::string silent = "Nessuna risposta dal terminale Guasto a ";
  const std::string partial = "Risposta incompleta dal terminale Guasto a ";
  struct Case {
    std::string key;
    Reply reply;
    size_t stored;     // Guasto's punches stored by the first run
    std::string broke; // the message's beginning, "" for a break at the checks
    std::string note;  // the journal's: the command and record first, so that they fit
  };
  const std::vector<Case> cases = {
      {"RG#3", Reply::closing(), 2, lost + "RG (record 3 di 3)", "RG (record 3 di 3): connessione persa"},
      {"RG#3", Reply::silence(), 2, silent + "RG (record 3 di 3)", "RG (record 3 di 3): nessuna risposta"},
      {"RG#3", Reply::cutShort(true), 2, partial + "RG (record 3 di 3)", "RG (record 3 di 3): risposta incompleta"},
      {"RG#3", Reply::cutShort(false), 2, partial + "RG (record 3 di 3)", "RG (record 3 di 3): risposta incompleta"},
      {"RG#3", Reply::unending(64 * 1024, false), 2, partial + "RG (record 3 di 3)", "RG (record 3 di 3): risposta incompleta"},
      {"RH#2", Reply::closing(), 2, lost + "RH (record 2 di 3)", "RH (record 2 di 3): connessione persa"},
      {"RH#2", Reply::silence(), 2, silent + "RH (record 2 di 3)", "RH (record 2 di 3): nessuna risposta"},
      {"RH#3", Reply::unending(64 * 1024, true), 3, partial + "RH (record 3 di 3)", "RH (record 3 di 3): risposta incompleta"},
      {"RC#1", Reply::closing(), 3, lost + "RC", "RC: connessione persa"},
      {"RC#1", Reply::silence(), 3, silent + "RC", "RC: nessuna risposta"},
      {"NRFREE#1", Reply::closing(), 3, "", ""},
      {"DATE#1", Reply::silence(), 3, "", ""},
  };
  const Lines guasto = {punch(1, "08:00"), punch(2, "08:00"), punch(3, "08:00")};
  const Lines guastoStored = {"1001 09/03/26 08:00", "1002 09/03/26 08:00", "1003 09/03/26 08:00"};
  const Lines othersStored = {"1004 09/03/26 07:00", "1004 09/03/26 12:00", "1005 09/03/26 07:00",
                              "1005 09/03/26 12:00"};
  const auto sorted = [](Lines v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key + (c.reply.silent    ? " silent"
                          : c.reply.partial ? " half"
                          : c.reply.endless ? " endless"
                                            : " closed"));
    freshFolder();
    auto broken = terminal(guasto, c.key, c.reply);
    std::unique_ptr<TerminalSimulator> nord, sud;
    if (alone) {
      writeTermIni({line("Guasto", *broken)});
    } else {
      nord = terminal({punch(4, "07:00"), punch(5, "07:00")});
      sud = terminal({punch(4, "12:00"), punch(5, "12:00")});
      writeTermIni({line("Nord", *nord), line("Guasto", *broken), line("Sud", *sud)});
    }
    const vdz::ScanResult r = run("A", std::chrono::milliseconds(400));
    Lines stored(guastoStored.begin(), guastoStored.begin() + static_cast<long>(c.stored));
    if (!alone)
      stored.insert(stored.end(), othersStored.begin(), othersStored.end());
    EXPECT_EQ(punches(), sorted(stored));
    const auto rows = journal();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const JournalRow &j) { return j.desprov.ends_with(" - Guasto"); });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->numr, 3);
    if (c.broke.empty()) {
      EXPECT_TRUE(r.clean()) << r.note;
      EXPECT_EQ(row->note, "");
      EXPECT_THAT(data("rovu.log"), HasSubstr("controlli del terminale non completati, nessun record perso"));
      continue;
    }
    const std::string note = c.broke + ": lettura interrotta, i record rimasti saranno letti alla prossima scansione";
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(r.clean());
    EXPECT_EQ(r.failedTerminals, 1u);
    EXPECT_THAT(said(), testing::Contains(note));
    EXPECT_EQ(row->note, c.note);
    if (alone) { // and the run's failure row
      EXPECT_EQ(rows.back().note, "Importazione timbrature terminata");
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const JournalRow &j) {
        return j.desprov.empty() && j.note == c.note;
      }));
    }
    EXPECT_THAT(vdz::testing::logText(folder_->data() + "rovu.log"), HasSubstr(note));

    // The terminal is healthy again: the rest is stored, nothing twice.
    clock_.advanceSeconds(60);
    const vdz::ScanResult again = run("A", std::chrono::milliseconds(400));
    EXPECT_EQ(again.failedTerminals, 0u);
    stored = guastoStored;
    if (!alone)
      stored.insert(stored.end(), othersStored.begin(), othersStored.end());
    EXPECT_EQ(punches(), sorted(stored));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalBreakScan, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Alone" : "BetweenTwoHealthyOnes"; });

} // namespace
