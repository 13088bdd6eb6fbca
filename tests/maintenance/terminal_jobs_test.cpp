// The maintenance run's terminal jobs against the loopback terminal and FTP
// server, at a fixed clock, and the deletion of the acquisition files.
#include "maintenance/Maintenance.h"
#include "maint_fixture.h"

#include "acquisition/Terminals.h"
#include "platform/profile.h"
#include "shell/session/Token.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/ftp_server.h"
#include "support/terminal_sim.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace vdz;
using namespace vdz::testing;
using outside::MessageRecorder;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;

namespace {

// Reads the file line by line; a missing file gives an empty list.
std::vector<std::string> readLines(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> namesBeginningWith(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(prefix))
      out.push_back(e.path().filename().string());
  return out;
}

// Two lower-case hex digits per byte, high nibble first, e.g. byte 0x02 gives "02"; bytes are read
// unsigned, so values above 0x7F still index the 16 digits.
std::string hex(const std::string &bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// term.ini is written here in plain ASCII: no login needs its code page.
TerminalScript script() {
  // Only the login is set; every other field keeps the TerminalScript default.
  TerminalScript s;
  s.login = "Pass-9";
  return s;
}

class TerminalJobs : public MaintFolder {
protected:
  void SetUp() override {
    MaintFolder::SetUp();
    // The fixed clock supplies the time 09:07:02 that appears below as "IS\"TIME\"0009:07:02"; the
    // member keeps it in force for the whole test.
    clock_ = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2024, 3, 5), 9, 7, 2, 0});
  }
  void terminals(const std::vector<std::string> &lines) {
    // Written in binary mode so each line ends in exactly "\r\n" on every platform.
    std::ofstream f(folder.data() + "term.ini", std::ios::binary);
    // The header gives the count and the lines are numbered from 1, e.g. two terminals give N=2,
    // 1=..., 2=....
    f << "[Term]\r\nN=" << lines.size() << "\r\n";
    for (size_t i = 0; i < lines.size(); ++i)
      f << i + 1 << "=" << lines[i] << "\r\n";
  }
  // A socket terminal line for the simulator.
  static std::string socketLine(const TerminalSimulator &sim, const TerminalScript &s, const std::string &kind = "T") {
    // Fields in order: the terminal's name, its kind, host and simulator port, address, login and
    // mode; the name is the one the log messages use.
    return "Ingresso," + kind + ",127.0.0.1:" + std::to_string(sim.port) + "," + s.address + "," + s.login + "," + s.mode;
  }
  std::unique_ptr<clock::ScopedFixedClock> clock_;
};

TEST_F(TerminalJobs, SocketFramesAreSentByteForByteAtTheClocksDateAndTime) {
  // The same job sequence is checked in both modes, since the checksum depends on the mode.
  for (const std::string &mode : {std::string("1"), std::string("0")}) {
    TerminalScript s = script();
    s.mode = mode;
    ScratchFolder logs("vdz-frames");
    s.frames = logs.path() + "/frames.txt";
    TerminalSimulator sim(s);
    terminals({socketLine(sim, s)});
    // The third and fourth flags ask for the clock setting and the records purge; the terminal
    // must see login, purge, date, time and logout.
    const MaintenanceOutcome out = runMaintenance({false, false, true, true});
    EXPECT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"LI" + s.login, "RO", "IS\"DATE\"0005-03-2024",
                                                        "IS\"TIME\"0009:07:02", "LO"}));
    std::vector<std::string> expected;
    for (const std::string &cmd : {"LI" + s.login, std::string("RO"), std::string("IS\"DATE\"0005-03-2024"),
                                  std::string("IS\"TIME\"0009:07:02"), std::string("LO")}) {
      // Each frame must be STX, the address twice, then the command with its CHKSM for the mode,
      // recorded by the simulator as hex.
      expected.push_back(hex("\x02" + s.address + s.address + CHKSM(cmd, mode)));
    }
    // Compared per mode against the simulator's own frame log, one hex line per frame.
    EXPECT_EQ(readLines(s.frames), expected) << "mode " << mode;
    EXPECT_TRUE(messages.entries().empty());
  }
}

// Four terminals fail or partly fail in different ways, and a single warning lists terminals 1, 3
// and 4 in order.
TEST_F(TerminalJobs, FailuresOfSeveralTerminalsGoInOneWarningAndLogoutIsAlwaysSent) {
  TerminalScript denied;
  denied.login = "giusta";
  TerminalSimulator first(denied);
  TerminalScript clockless = script();
  // The reply is keyed by the command without its quotes; answering "E" to the time makes terminal
  // 3 report "Ora non aggiornata".
  clockless.replies["ISTIME"] = TerminalScript::Reply::answer("E");
  TerminalSimulator third(clockless);
  TerminalScript wrong = denied;
  wrong.login = "sbagliata";
  // Terminal 1 is given a wrong login, terminal 2 is serial, terminal 3 is socket kind "U", and
  // terminal 4 points at port 1, where the connection fails.
  terminals({socketLine(first, wrong), "Seriale,2,COM2,1,x,1", socketLine(third, clockless, "U"),
             "Spento,T,127.0.0.1:1,1,x,1"});
  const MaintenanceOutcome out = runMaintenance({false, false, true, true});
  // After a denied login, only the logout is still sent.
  EXPECT_EQ(first.commands(), (std::vector<std::string>{"LIsbagliata", "LO"}));
  EXPECT_EQ(third.commands(), (std::vector<std::string>{"LI" + clockless.login, "RO", "IS\"DATE\"0005-03-2024",
                                                          "IS\"TIME\"0009:07:02", "LO"}));
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Warning),
            std::vector<std::string>{"MANUTENZIONE TERMNATA:\r\r- Terminale 1:\rAccesso negato.\r"
                                     "- Terminale 3:\r\rOra non aggiornata !\r"
                                     "- Terminale 4:\rConnessione fallita"});
}

// With the purge alone, the FTP line is skipped, and the socket terminal gets no date or time
// commands.
TEST_F(TerminalJobs, OnlyRecordsDeletionSkipsFtpTerminals) {
  TerminalScript s = script();
  TerminalSimulator sim(s);
  terminals({"Ftp,F,127.0.0.1,1,segreta,1", socketLine(sim, s)});
  const MaintenanceOutcome out = runMaintenance({false, false, false, true});
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(sim.commands(), (std::vector<std::string>{"LI" + s.login, "RO", "LO"}));
}

// Port and user come from install.cfg and the password from the terminal line.
TEST_F(TerminalJobs, AnFtpTerminalReceivesTheDateTimeFileAndTheLocalCopyGoes) {
  vdz::test::FtpTestServer server;
  const std::string cfg = folder.prog() + "install.cfg";
  ASSERT_TRUE(profile::write(cfg, "Installazione", "FTPTermPort", std::to_string(server.port)));
  ASSERT_TRUE(profile::write(cfg, "Installazione", "FTPTERMUSR", server.user));
  // The first line names port 4000, yet the file reaches the server on server.port, so the port
  // from install.cfg is the one used.
  terminals({"Ftp,F,127.0.0.1:4000,1," + server.password + ",1", "Altro,F,127.0.0.1,1,sbagliata,1"});
  const MaintenanceOutcome out = runMaintenance({false, false, true, false});
  // The uploaded file's name is built from the fixed clock's date and time as digits.
  EXPECT_EQ(server.read(server.root + "DATETIME20240305090702.txt"), "Vudadoze ZEV Murro");
  // The local copy is deleted once the upload is done.
  EXPECT_FALSE(std::filesystem::exists(folder.data() + "DATETIME20240305090702.txt"));
  // The login refused, with the server's reply, in the warning and in rovu.log.
  const auto shown = messages.texts(MessageRecorder::Kind::Warning);
  ASSERT_EQ(shown.size(), 1u);
  // The second terminal's login is refused with the server's 530 reply, and that reply is quoted.
  EXPECT_TRUE(shown[0].starts_with("MANUTENZIONE TERMNATA:\r\r- Terminale 2:\rConnessione fallita: 530 ")) << shown[0];
  const auto log = rovuLogLines(folder.data());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) {
    return l.find(" - Manutenzione: Connessione fallita con il terminale Altro: 530 ") != std::string::npos;
  })) << readAll(folder.data() + "rovu.log");
}

// An FTP terminal that does not take the date-and-time file: the closing
// warning gives the client's reason, rovu.log the same reason with the
// terminal's name, and the local copy goes all the same.
TEST_F(TerminalJobs, AnFtpTerminalsFailedUploadIsToldWithItsReason) {
  const std::string name = "DATETIME20240305090702.txt";
  const struct {
    const char *what;
    test::FtpServerOptions server;
    bool folderAtName; // the server refuses the file at once
    std::string reason; // how the client's reason begins
  } cases[] = {
      {"refused", {}, true, "550 "},
      {"no space left", test::withOptions([](test::FtpServerOptions &o) { o.storeLimit = 0; }), false,
       "Trasferimento incompleto"},
      // Waits out the terminals' reply time (30 s): no setting shortens it.
      {"stored but never confirmed", test::withOptions([](test::FtpServerOptions &o) { o.storeSilent = true; }),
       false, "Tempo scaduto: il server non ha risposto."},
  };
  // Each case gets a fresh server with its own options.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    test::FtpTestServer server(c.server);
    if (c.folderAtName) {
      // A folder standing at the file's name makes the store fail at once with 550.
      ASSERT_TRUE(std::filesystem::create_directory(server.root + name));
    }
    const std::string cfg = folder.prog() + "install.cfg";
    ASSERT_TRUE(profile::write(cfg, "Installazione", "FTPTermPort", std::to_string(server.port)));
    ASSERT_TRUE(profile::write(cfg, "Installazione", "FTPTERMUSR", server.user));
    terminals({"Ftp,F,127.0.0.1,1," + server.password + ",1"});
    // The log and the messages are cleared so each case counts only its own entries.
    std::filesystem::remove(folder.data() + "rovu.log");
    messages.clear();

    const MaintenanceOutcome out = runMaintenance({false, false, true, false});
    const std::string told = "MANUTENZIONE TERMNATA:\r\r- Terminale 1:\r\rData e ora non aggiornate: ";
    EXPECT_EQ(out.errors.size(), 1u);
    const auto shown = messages.texts(MessageRecorder::Kind::Warning);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].starts_with(told + c.reason)) << shown[0];
    // The reason is taken from the warning, and exactly one log line must end with it, naming the
    // terminal Ftp.
    const std::string reason = shown[0].substr(told.size());
    const auto log = rovuLogLines(folder.data());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string &l) {
                              return l.ends_with(" - Manutenzione: Data e ora non aggiornate sul terminale Ftp: " +
                                                 reason);
                            }),
              1)
        << readAll(folder.data() + "rovu.log");
    // No file whose name starts with ".DATETIME" is left in the data folder, whatever the upload's
    // outcome.
    EXPECT_TRUE(namesBeginningWith(folder.data(), ".DATETIME").empty()) << "the local copy goes";
  }
}

TEST_F(TerminalJobs, AcquisitionFilesGoUnlessAnotherWorkstationIsReadingTheTerminals) {
  // Of these, the first two are acquisition files to be deleted; the other two must stay.
  for (const char *name : {"term20240305100.txt", "TERM2.TXT", "termine.log", "altro.txt"})
    std::ofstream(folder.data() + name) << "x";
  TerminalScript s = script();
  TerminalSimulator sim(s);
  terminals({socketLine(sim, s)});
  {
    // Another operator holding the acquisition token makes the deletion refuse itself.
    OtherWorkstation reader([] {
      actAs("ROSSI", "PC2");
      return TOTLO(totlo::kAcquisition);
    });
    ASSERT_TRUE(reader.ready());
    const MaintenanceOutcome out = runMaintenance({false, true, false, true});
    EXPECT_TRUE(out.deletionsRefused);
    EXPECT_TRUE(std::filesystem::exists(folder.data() + "TERM2.TXT"));
    // While refused, the run does not contact the terminal at all.
    EXPECT_TRUE(sim.commands(false).empty());
    ASSERT_EQ(messages.texts(MessageRecorder::Kind::Warning).size(), 1u);
    EXPECT_NE(messages.texts(MessageRecorder::Kind::Warning)[0].find("ROSSI"), std::string::npos);
  }
  // The reader is gone, and its token with it.
  const MaintenanceOutcome out = runMaintenance({false, true, false, false});
  // With the token gone, the deletion runs; no terminal job is asked for this time.
  EXPECT_FALSE(out.deletionsRefused);
  for (const char *gone : {"term20240305100.txt", "TERM2.TXT"})
    EXPECT_FALSE(std::filesystem::exists(folder.data() + gone)) << gone;
  for (const char *kept : {"termine.log", "altro.txt"})
    EXPECT_TRUE(std::filesystem::exists(folder.data() + kept)) << kept;
  // The progress window shows only the maintenance caption and the deletion message.
  EXPECT_EQ(progress.last().captions, std::vector<std::string>{"Manutenzione"});
  EXPECT_EQ(progress.last().messages, std::vector<std::string>{"Eliminazione files temporanei in corso..."});
}

} // namespace

namespace {

TEST_F(TerminalJobs, TheExportFolderIsEmptiedByItsRoutine) {
  // A fresh export folder holding two files, which DELEXP must empty while reporting no failure.
  G().DIREXP = folder.root() + "export/";
  std::filesystem::create_directories(G().DIREXP);
  for (const char *name : {"0103.zev", "0103zev.pdf"})
    std::ofstream(G().DIREXP + name) << "x";
  EXPECT_TRUE(DELEXP().empty());
  EXPECT_TRUE(std::filesystem::is_empty(G().DIREXP));
}

} // namespace
