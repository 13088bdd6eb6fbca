// vudadoze-tool's terminal commands as a separate process: the list with the
// login masked, a terminal read into a file, wrong use, and a file that
// stops taking records part way.
#include "platform/reasons.h"
#include "platform/textcodec.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/terminal_sim.h"

#include <gtest/gtest.h>

#include <cstring>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;
using Lines = std::vector<std::string>;

const std::string kLogin = "Segreto-41";
const std::string kR1 = "01\t15/03/26\t08:00\tX1001\t0012\tT001";
const std::string kR2 = "02\t15/03/26\t12:30:05\tX1002\t\tEntrata è";

struct ToolRun {
  int status = -1;
  std::string out;
  Lines lines() const {
    Lines v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      v.push_back(l);
    return v;
  }
};

class TerminalTool : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(folder_.create(false), ""); }

  void writeTermIni(const std::string &lines) const {
    std::ofstream(folder_.data() + "term.ini", std::ios::binary) << "[Term]\r\n" << lines;
  }

  // Runs the tool; its standard output comes through a pipe, which a file
  // size limit (`fileLimit` bytes, when given) does not touch.
  ToolRun tool(std::vector<std::string> args, long fileLimit = -1) const {
    args.insert(args.begin(), {VDZ_TOOL, "--program-dir", folder_.prog()});
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
      return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      if (fileLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        const rlimit lim{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      ::execv(VDZ_TOOL, argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    ToolRun r;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  vdz::testing::ScratchDataFolder folder_;
};

TEST_F(TerminalTool, ListShowsEveryFieldButTheLogin) {
  writeTermIni("N=3\r\n1=Nord,T,10.0.0.5:1002,7," + kLogin + ",1\r\n2=Sud,U,10.0.0.6,8,,0\r\n3=Corto,F\r\n");
  const ToolRun r = tool({"terminals"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines(), (Lines{"1\tNord\tT\t10.0.0.5:1002\t7\t***\t1", "2\tSud\tU\t10.0.0.6\t8\t\t0",
                              "3\tCorto\tF\t\t\t\t"}));
  EXPECT_EQ(r.out.find(kLogin), std::string::npos);
  EXPECT_EQ(tool({"terminals", "x"}).status, 2);
}

TEST_F(TerminalTool, ReadsATerminalIntoTheFile) {
  TerminalScript s;
  s.login = kLogin;
  s.records = {kR1, kR2};
  const std::string file = folder_.root() + "acq.txt";
  s.watch = file;
  TerminalSimulator sim(s);
  writeTermIni("N=1\r\n1=Nord,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + kLogin + ",1\r\n");
  std::ofstream(file, std::ios::binary) << "già\n"; // appended to, not replaced

  const ToolRun r = tool({"read-terminal", "1", file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines(), (Lines{"Connessione al terminale Nord", "Chiusura connessione al terminale Nord", "NUMR=2",
                              "NOTA=", "ESITO=1"}));
  const std::string before = "già\n";
  const std::string line1 = kR1 + "\n";
  const std::string line2 = vdz::textcodec::fromUtf8(kR2) + "\n";
  EXPECT_EQ(vdz::testing::readAll(file), before + line1 + line2);
  EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", "RH " + std::to_string(before.size() + line1.size()),
                                   "RG", "RH " + std::to_string(before.size() + line1.size() + line2.size()), "RC",
                                   "IG\"NRFREE\"00", "IG\"NRTOTAL\"00", "IG\"DATE\"00", "IG\"TIME\"00", "LO"}));
  EXPECT_EQ(r.out.find(kLogin), std::string::npos);
  EXPECT_EQ(vdz::testing::readAll(folder_.data() + "rovu.log").find(kLogin), std::string::npos);
}

TEST_F(TerminalTool, FileThatStopsTakingRecords) {
  TerminalScript s;
  s.login = kLogin;
  s.mode = "0";
  s.records = {kR1, kR2};
  const std::string file = folder_.root() + "acq.txt";
  s.watch = file;
  TerminalSimulator sim(s);
  writeTermIni("N=1\r\n1=Nord,U,127.0.0.1:" + std::to_string(sim.port) + ",7," + kLogin + ",0\r\n");

  // Room for the first record and a few bytes of the second.
  const ToolRun r = tool({"read-terminal", "1", file}, static_cast<long>(kR1.size()) + 1 + 5);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines(), (Lines{"Connessione al terminale Nord", "Impossibile scrivere il file di importazione dati !",
                              "File di importazione dati non scritto: spazio su disco esaurito (" +
                                  vdz::systemReason(EFBIG) +
                                  ").\rRecord letti: 1, rimasti sul terminale: 1.",
                              "Chiusura connessione al terminale Nord", "NUMR=2",
                              "NOTA=Impossibile scrivere il file di importazione dati !", "ESITO=0"}));
  // Nothing of the second record stays, and it is not confirmed.
  EXPECT_EQ(vdz::testing::readAll(file), kR1 + "\n");
  EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", "RH " + std::to_string(kR1.size() + 1), "RG", "LO"}));
}

// A login whose reply breaks off, as the tool shows it: the message names
// the terminal and "LI", the note begins with it, and rovu.log holds the
// message. Bytes that are no frame fail the reading's flag too; a
// connection lost or a reply cut short leave it as a refused login does.
TEST_F(TerminalTool, ALoginThatBreaksOffIsNamedAndLogged) {
  using Reply = TerminalScript::Reply;
  const std::string tail = ": lettura interrotta, i record rimasti saranno letti alla prossima scansione";
  const struct {
    const char *what;
    Reply reply;
    std::string told;
    std::string note;
    int esito;
  } cases[] = {
      {"garbled", Reply::garbled(), "Risposta non valida dal terminale T1 a LI" + tail, "LI: risposta non valida", 0},
      {"closed", Reply::closing(), "Connessione persa con il terminale T1 a LI" + tail, "LI: connessione persa", 1},
      {"cut short", Reply::cutShort(true), "Risposta incompleta dal terminale T1 a LI" + tail,
       "LI: risposta incompleta", 1},
  };
  const std::string file = folder_.root() + "acq.txt";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TerminalScript s;
    s.login = kLogin;
    s.records = {kR1};
    s.replies["LI"] = c.reply;
    TerminalSimulator sim(s);
    writeTermIni("N=1\r\n1=T1,T,127.0.0.1:" + std::to_string(sim.port) + ",7," + kLogin + ",1\r\n");
    std::filesystem::remove(folder_.data() + "rovu.log");

    const ToolRun r = tool({"read-terminal", "1", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines(), (Lines{"Connessione al terminale T1", c.told, "Chiusura connessione al terminale T1",
                                "NUMR=0", "NOTA=" + c.note, "ESITO=" + std::to_string(c.esito)}));
    EXPECT_NE(vdz::testing::logText(folder_.data() + "rovu.log").find(c.told), std::string::npos);
    EXPECT_EQ(vdz::testing::readAll(file), "");
  }
}

TEST_F(TerminalTool, WrongUseAndMissingThings) {
  writeTermIni("N=2\r\n1=Nord,T,127.0.0.1:1,7," + kLogin + ",1\r\n2=Ftp,F,10.0.0.9,1," + kLogin + ",1\r\n");
  const std::string file = folder_.root() + "acq.txt";
  struct Case {
    Lines args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"read-terminal"}, 2},
      {{"read-terminal", "1"}, 2},
      {{"read-terminal", "uno", file}, 2},
      {{"read-terminal", "-1", file}, 2},
      {{"read-terminal", "1", file, "x"}, 2},
      {{"read-terminal", "0", file}, 1},
      {{"read-terminal", "3", file}, 1},
      {{"read-terminal", "99999999999999999999", file}, 1},
      {{"read-terminal", "1", folder_.root() + "nessuna/acq.txt"}, 1},
      // An FTP terminal's login is its password: it is not sent to a socket.
      {{"read-terminal", "2", file}, 1},
  };
  for (const Case &c : cases) {
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.size() << " " << c.args.back();
    EXPECT_EQ(r.out.find(kLogin), std::string::npos);
  }
}

} // namespace
