#include "platform/reasons.h"
#include "shell/session/Token.h"

#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "shell/services/FileIni.h"
#include "shell/session/Session.h"
#include "shell_fixture.h"
#include "support/message_recorder.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

class TokenTest : public ShellFolders {
protected:
  void SetUp() override {
    ShellFolders::SetUp();
    G().INAVVIO = false;
  }
  std::string shared() const { return bytes(G().INIDATI); }
  void store(const std::string &token) {
    // The file is in the Windows code page, as the installations write it.
    put(G().INIDATI, textcodec::fromUtf8("[Srv]\r\nTotLo=" + token + "\r\n"));
  }
  std::string stored() const {
    return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front();
  }
  std::string log() const { return textcodec::toUtf8(bytes(G().DIRMAIN + "rovu.log")); }

  // This process becomes operator `oper` on workstation `ws`, for the
  // globals and for the lock library that tells processes apart.
  void as(const std::string &oper, const std::string &ws) {
    G().NOMEOPER = oper;
    outside::StdSettings s = STDSETTINGS();
    s.workstation = ws;
    outside::InitStd(s);
  }
  void withLockLibrary() { std::filesystem::create_directories(G().DIRARC); }

  static int exitCode(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
  }

  outside::ScopedRecorder rec;
};

const std::string kTail =
    "\rTale operazione richiede l' utilizzo esclusivo degli archivi.\rRiprendere il lavoro più tardi.";

TEST_F(TokenTest, AnswersStoresAndRefusesByHolderAndCode) {
  struct Case {
    const char *stored; // "" = token free
    const char *me;
    const char *code;
    bool answer;
    const char *after; // value of TotLo afterwards
    const char *warning; // "" = no message
  };
  const Case cases[] = {
      // Free token: checks and releases pass without writing; codes 2..6 take it.
      {"", "ROSSI", "1", true, "", ""},
      {"", "ROSSI", "0", true, "", ""},
      {"", "ROSSI", "5", true, "5ROSSI", ""},
      {"", "ROSSI", "2", true, "2ROSSI", ""},
      {"", "ROSSI", "6", true, "6ROSSI", ""},
      // Held: each activity named in the refusal, also to the holder itself.
      {"6ROSSI", "BIANCHI", "1", false, "6ROSSI", "L' operatore ROSSI sta ricalcolando le ore di presenza."},
      {"2Rossi", "BIANCHI", "5", false, "2Rossi", "L' operatore ROSSI ha avviato la manutenzione."},
      {"4ROSSI", "BIANCHI", "1", false, "4ROSSI", "L' operatore ROSSI sta effettuando la copia di sicurezza dei dati."},
      {"5ROSSI", "ROSSI", "1", false, "5ROSSI", "L' operatore ROSSI sta effettuando l'acquisizione dati."},
      {"5ROSSI", "ROSSI", "6", false, "5ROSSI", "L' operatore ROSSI sta effettuando l'acquisizione dati."},
      {"3ROSSI", "BIANCHI", "1", false, "3ROSSI", "L' operatore ROSSI sta generando un nuovo anno di esercizio."},
      // A code without an activity text still ends its line with one full stop.
      {"7ROSSI", "BIANCHI", "1", false, "7ROSSI", "L' operatore ROSSI."},
      {"7ROSSI", "ROSSI", "1", false, "7ROSSI", "L' operatore ROSSI."},
      // Release: only by the holder's name.
      {"6ROSSI", "ROSSI", "0", true, "", ""},
      {"6ROSSI", "BIANCHI", "0", false, "6ROSSI", "L' operatore ROSSI sta ricalcolando le ore di presenza."},
      // The holder of "3" goes on without changing the token.
      {"3ROSSI", "ROSSI", "5", true, "3ROSSI", ""},
      {"3ROSSI", "ROSSI", "1", true, "3ROSSI", ""},
      // Blanks around the stored value do not count; accented names upper-cased.
      {"  6ROSSI  ", "ROSSI", "0", true, "", ""},
      {"6Niccolò", "BIANCHI", "1", false, "6Niccolò", "L' operatore NICCOLÒ sta ricalcolando le ore di presenza."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.me + " asks " + c.code);
    if (*c.stored)
      store(c.stored);
    else
      std::filesystem::remove(G().INIDATI);
    G().NOMEOPER = c.me;
    rec.clear();
    EXPECT_EQ(TOTLO(c.code), c.answer);
    EXPECT_EQ(stored(), c.after);
    if (*c.warning) {
      ASSERT_EQ(rec.entries().size(), 1u);
      EXPECT_EQ(rec.entries()[0].kind, Kind::Warning);
      EXPECT_EQ(rec.entries()[0].owner, nullptr);
      EXPECT_EQ(rec.entries()[0].text, c.warning + kTail);
    } else {
      EXPECT_TRUE(rec.entries().empty());
    }
  }
}

TEST_F(TokenTest, FreeTokenWithCheckOrReleaseWritesNothing) {
  G().NOMEOPER = "ROSSI";
  EXPECT_TRUE(TOTLO("1"));
  EXPECT_TRUE(TOTLO("0"));
  EXPECT_FALSE(std::filesystem::exists(G().INIDATI));
}

TEST_F(TokenTest, StoredInWindowsCodePageBesideOtherKeys) {
  put(G().INIDATI, "[Srv]\r\nFtp=0\r\n[Directories]\r\nCalc=01/02/16\r\n");
  G().NOMEOPER = "Niccolò";
  ASSERT_TRUE(TOTLO("5"));
  const std::string data = shared();
  EXPECT_NE(data.find("TotLo=5Niccol\xF2\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("Ftp=0\r\n"), std::string::npos);
  EXPECT_NE(data.find("Calc=01/02/16\r\n"), std::string::npos);
  ASSERT_TRUE(TOTLO("0"));
  EXPECT_EQ(stored(), "");
}

TEST_F(TokenTest, DuringStartUpEveryRequestIsRefusedSilently) {
  store("6ROSSI");
  G().NOMEOPER = "ROSSI";
  G().INAVVIO = true;
  for (const char *code : {"0", "1", "2", "5", "6"})
    EXPECT_FALSE(TOTLO(code)) << code;
  EXPECT_EQ(stored(), "6ROSSI");
  std::filesystem::remove(G().INIDATI);
  EXPECT_FALSE(TOTLO("5"));
  EXPECT_FALSE(std::filesystem::exists(G().INIDATI));
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(TokenTest, WriteThatDoesNotStickIsNotATakenToken) {
  // The shared file lies in a folder that does not exist: nothing can be
  // written, so the operation must not start believing it holds the token.
  G().INIDATI = root + "manca/rovu.ini";
  G().NOMEOPER = "ROSSI";
  EXPECT_FALSE(TOTLO("5"));
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].kind, Kind::Warning);
  EXPECT_EQ(rec.entries()[0].text, "Impossibile registrare l'operazione esclusiva in " +
                                       G().INIDATI + ".\rRiprendere il lavoro più tardi.");
  EXPECT_NE(bytes(G().DIRMAIN + "rovu.log").find("Scrittura non riuscita di Srv/TotLo"),
            std::string::npos);
  // A check needs no write and still passes.
  rec.clear();
  EXPECT_TRUE(TOTLO("1"));
  EXPECT_TRUE(rec.entries().empty());
}

// A pipe between the test and one child: commands one way, answers back.
struct Channel {
  int down[2] = {-1, -1}, up[2] = {-1, -1};
  Channel() { EXPECT_TRUE(::pipe(down) == 0 && ::pipe(up) == 0); }
  ~Channel() { close(); }
  static void shut(int &fd) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  // Each side keeps only its own ends, so that closing one is seen.
  void child() {
    shut(down[1]);
    shut(up[0]);
  }
  void parent() {
    shut(down[0]);
    shut(up[1]);
  }
  void close() {
    shut(down[0]);
    shut(down[1]);
    shut(up[0]);
    shut(up[1]);
  }
  static bool send(int fd, char c) { return ::write(fd, &c, 1) == 1; }
  static char receive(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
  }
};

// A process of ROSSI on PC1 that asks for the token `code`, says whether it
// got it ('y'/'n'), then waits for a word: 'k' kills it without releasing
// anything, any other word (or the channel closing) ends it normally.
pid_t holderProcess(Channel &ch, const char *code, const std::function<void()> &becomeRossiOnPc1) {
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pid > 0)
      ch.parent();
    return pid;
  }
  ch.child();
  becomeRossiOnPc1();
  const bool held = TOTLO(code);
  if (!Channel::send(ch.up[1], held ? 'y' : 'n'))
    ::_exit(2);
  if (Channel::receive(ch.down[0]) == 'k')
    ::kill(::getpid(), SIGKILL);
  ::_exit(0);
}

// Processes of six operators ask for the token at the same moment, round
// after round: each round exactly one is granted, and the others are refused.
TEST_F(TokenTest, OfProcessesAskingAtOnceExactlyOneIsGranted) {
  withLockLibrary();
  constexpr int kProcs = 6, kRounds = 200;
  Channel ch[kProcs];
  pid_t pids[kProcs];
  for (int c = 0; c < kProcs; ++c) {
    pids[c] = ::fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      for (int k = 0; k < kProcs; ++k)
        if (k != c)
          ch[k].close();
      ch[c].child();
      as("OP" + std::to_string(c), "PC" + std::to_string(c));
      // 'g': ask; 'r': give it back; end of input: done.
      for (char cmd; (cmd = Channel::receive(ch[c].down[0])) != 0;) {
        const bool yes = cmd == 'g' ? TOTLO(totlo::kRecalculation) : TOTLO(totlo::kRelease);
        if (!Channel::send(ch[c].up[1], yes ? 'y' : 'n'))
          ::_exit(2);
      }
      ::_exit(0);
    }
    ch[c].parent();
  }
  std::vector<int> granted(kRounds, 0);
  int releasesRefused = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int c = 0; c < kProcs; ++c)
      ASSERT_TRUE(Channel::send(ch[c].down[1], 'g'));
    int winner = -1;
    for (int c = 0; c < kProcs; ++c)
      if (Channel::receive(ch[c].up[0]) == 'y') {
        ++granted[round];
        winner = c;
      }
    ASSERT_NE(winner, -1) << "round " << round;
    ASSERT_EQ(stored(), "6OP" + std::to_string(winner)) << "round " << round;
    ASSERT_TRUE(Channel::send(ch[winner].down[1], 'r'));
    releasesRefused += Channel::receive(ch[winner].up[0]) != 'y';
  }
  for (int c = 0; c < kProcs; ++c) {
    Channel::shut(ch[c].down[1]);
    EXPECT_EQ(exitCode(pids[c]), 0);
  }
  EXPECT_EQ(std::count(granted.begin(), granted.end(), 1), kRounds);
  EXPECT_EQ(releasesRefused, 0);
  EXPECT_EQ(stored(), "");
}

// The token of a process that is gone is cleared by the next request,
// whoever asks and whatever for, with a log line; a token whose process runs
// stays, also against the same operator's other processes.
TEST_F(TokenTest, TheTokenOfAKilledProcessGoesAtTheNextRequest) {
  withLockLibrary();
  struct Case {
    const char *code;
    bool killed;    // the holder is gone
    const char *me; // operator of the request
    bool answer;
    const char *after;
  };
  const Case cases[] = {
      {"1", true, "BIANCHI", true, ""},
      {"6", true, "BIANCHI", true, "6BIANCHI"},
      {"5", true, "ROSSI", true, "5ROSSI"},
      {"0", true, "BIANCHI", true, ""},
      {"1", false, "BIANCHI", false, "5ROSSI"},
      {"0", false, "ROSSI", false, "5ROSSI"}, // not this process's to give back
      {"5", false, "ROSSI", false, "5ROSSI"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.killed ? " after the holder died" : " while it runs"));
    std::filesystem::remove(G().INIDATI);
    std::filesystem::remove(G().DIRMAIN + "rovu.log");
    Channel ch;
    const pid_t pid = holderProcess(ch, "5", [&] { as("ROSSI", "PC1"); });
    ASSERT_GE(pid, 0);
    ASSERT_EQ(Channel::receive(ch.up[0]), 'y');
    if (c.killed) {
      ASSERT_TRUE(Channel::send(ch.down[1], 'k'));
      ASSERT_EQ(exitCode(pid), 100);
    }
    as(c.me, "PC2");
    rec.clear();
    EXPECT_EQ(TOTLO(c.code), c.answer);
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(log().find("Operazione esclusiva 5ROSSI lasciata da un processo terminato: annullata") !=
                  std::string::npos,
              c.killed);
    EXPECT_EQ(rec.entries().size(), c.answer ? 0u : 1u);
    if (!c.killed) {
      Channel::shut(ch.down[1]);
      EXPECT_EQ(exitCode(pid), 0);
    }
  }
}

// The start-up clean-up clears a token of its operator only when no running
// process holds it.
TEST_F(TokenTest, TheStartUpCleanUpLeavesARunningHoldersToken) {
  withLockLibrary();
  Channel ch;
  const pid_t pid = holderProcess(ch, "6", [&] { as("ROSSI", "PC1"); });
  ASSERT_GE(pid, 0);
  ASSERT_EQ(Channel::receive(ch.up[0]), 'y');
  as("ROSSI", "PC2");
  EXPECT_TRUE(CLEARTOKENOF({"ROSSI"}));
  EXPECT_EQ(stored(), "6ROSSI");
  Channel::shut(ch.down[1]);
  EXPECT_EQ(exitCode(pid), 0);
  EXPECT_TRUE(CLEARTOKENOF({"BIANCHI"}));
  EXPECT_EQ(stored(), "6ROSSI");
  EXPECT_TRUE(CLEARTOKENOF({"ROSSI"}));
  EXPECT_EQ(stored(), "");
  // Unrecorded: by its operator's name, as always.
  store("5ROSSI");
  EXPECT_TRUE(CLEARTOKENOF({"BIANCHI", "ROSSI"}));
  EXPECT_EQ(stored(), "");
}

// With the shared INI file's writes failing, a request is refused with a
// message and nothing is taken; a file that cannot be read is no free token.
TEST_F(TokenTest, NoGrantWhenTheIniCannotBeWrittenOrRead) {
  withLockLibrary();
  put(G().INIDATI, "[Srv]\r\nTotLo=\r\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    as("ROSSI", "PC1");
    rec.clear();
    const bool granted = TOTLO("6");
    // The full disk is named.
    const bool told = rec.entries().size() == 1 &&
                      rec.entries()[0].text == "Impossibile registrare l'operazione esclusiva in " + G().INIDATI +
                                                   ": spazio su disco esaurito (" + vdz::systemReason(EFBIG) +
                                                   ").\rRiprendere il lavoro più tardi.";
    ::_exit(granted ? 1 : told ? 0 : 2);
  }
  EXPECT_EQ(exitCode(pid), 0);
  EXPECT_EQ(stored(), "");
  as("BIANCHI", "PC2");
  EXPECT_TRUE(TOTLO("6")); // and no lock was left behind
  EXPECT_EQ(stored(), "6BIANCHI");

  std::filesystem::remove(G().INIDATI);
  std::filesystem::create_directory(G().INIDATI);
  rec.clear();
  EXPECT_FALSE(TOTLO("1"));
  ASSERT_EQ(rec.entries().size(), 1u);
  // A folder at the file's name is told as such.
  EXPECT_EQ(rec.entries()[0].text, "Impossibile leggere l'operazione esclusiva in " + G().INIDATI + ".\r" +
                                       G().INIDATI + " non è un file regolare.\rRiprendere il lavoro più tardi.");
}

} // namespace
