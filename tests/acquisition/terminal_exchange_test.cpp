// Reading a socket terminal against the loopback terminal, over TCP and UDP
// and in both frame modes: the commands the terminal received, the bytes of
// the acquisition file, the messages, the note, the count and the flag.
#include "platform/reasons.h"
#include "acquisition/TerminalExchange.h"
#include "acquisition/TerminalLink.h"
#include "platform/textcodec.h"
#include "shell/services/Globals.h"
#include "support/crash.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/scratch.h"
#include "support/terminal_sim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <ostream>
#include <string>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vdz::test::TerminalScript;
using vdz::test::TerminalSimulator;
using Lines = std::vector<std::string>;

// Holds a non-ASCII letter, so expectLoginKept can look for it both as UTF-8 and as converted by
// textcodec.
const std::string kLogin = "Pàss-9";
// Records are tab-separated; kR2 has an empty field, a time with seconds and a non-ASCII letter,
// so its file bytes differ from its UTF-8 source.
const std::string kR1 = "01\t15/03/26\t08:00\tX1001\t0012\tT001";
const std::string kR2 = "02\t15/03/26\t12:30:05\tX1002\t\tEntrata è";
const std::string kR3 = "01\t15/03/26\t13:31\tX1003\t\tT001";

// Tail of every message about a reading that broke off.
const std::string kLeftForNextScan = "lettura interrotta, i record rimasti saranno letti alla prossima scansione";
// kOpen and kClose bracket the messages of every reading that got a connection; a connection that
// fails ends without kClose.
const std::string kOpen = "Connessione al terminale Nord";
const std::string kClose = "Chiusura connessione al terminale Nord";
// The four queries sent after RC, or right after RN when there are no records, always in this
// order; a break among them loses no record.
const Lines kChecks = {"IG\"NRFREE\"00", "IG\"NRTOTAL\"00", "IG\"DATE\"00", "IG\"TIME\"00"};

// The bytes a record takes in the acquisition file.
std::string fileLine(const std::string &record) { return vdz::textcodec::fromUtf8(record) + "\n"; }

// Takes the left list by value, so a + b builds a new list and leaves both operands as they were.
Lines operator+(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A port on which nothing listens, for TCP and for UDP.
int closedPort() {
  // Binding to port 0 lets the system pick a free loopback port; getsockname reads the number
  // back, and closing the socket leaves nothing bound to it.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct Link {
  bool tcp;
  std::string mode;
};
// Lets gtest print a parameter as "TCP, mode 1" in failure reports.
void PrintTo(const Link &l, std::ostream *os) { *os << (l.tcp ? "TCP" : "UDP") << ", mode " << l.mode; }

// A record sink that fails from its n-th record on, as a full disk would.
class FailingFrom : public vdz::RecordSink {
public:
  // n is the 1-based number of the first record whose append fails.
  FailingFrom(vdz::RecordSink &inner, int n) : inner_(inner), n_(n) {}
  // With n = 2 the first record reaches the inner sink and seen_ becomes 1; the second makes seen_
  // 2, fails, and never reaches the inner sink, so the file keeps only the first.
  bool appendRecord(std::string_view record) override { return ++seen_ < n_ && inner_.appendRecord(record); }

private:
  vdz::RecordSink &inner_;
  int n_;
  int seen_ = 0;
};

// Each test runs on four links: TCP or UDP crossed with frame mode "1" or "0".
class TerminalExchange : public ::testing::TestWithParam<Link> {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    saved_ = vdz::G();
    // The data folder is given with a trailing slash, so files such as rovu.log and
    // record_illeggibili.txt are created directly in the scratch folder.
    vdz::setDataFolder(vdz::G(), folder_.path() + "/");
    // script() has the simulator watch this file, and its RH confirmation carries the file's size
    // at that moment, which rh() predicts.
    file_ = folder_.path() + "/term20260315.txt";
  }
  void TearDown() override { vdz::G() = saved_; }

  // The terminal's usual script: today's date and time of the workstation.
  TerminalScript script() const {
    TerminalScript s;
    s.mode = GetParam().mode;
    s.login = kLogin;
    // Date and time match the fixed clock, so the usual script raises no date or time warning.
    s.date = "15/03/2026";
    s.time = "12:00:00";
    s.watch = file_;
    return s;
  }
  vdz::DEFTERM term(const std::string &host, const std::string &login = kLogin) const {
    // "Nord" is the name every message and log line uses; "T" or "U" picks the protocol from the
    // test parameter.
    return {{"Nord", GetParam().tcp ? "T" : "U", host, "7", login, GetParam().mode}};
  }

  struct Result {
    vdz::TerminalReading reading;
    bool outcome;
    Lines messages;
    std::string file;
  };
  // `outcome` is the run's flag before the reading; readSocketTerminal may change it through the
  // reference, and Result reports its value after.
  Result run(const vdz::DEFTERM &t, bool outcome, std::chrono::milliseconds timeout = 5000ms,
             std::function<void()> pump = {}, int failFrom = 0) {
    // Removing the file first makes r.file hold only what this reading wrote, even when a test
    // reads the same terminal twice.
    std::filesystem::remove(file_);
    Result r{{}, outcome, {}, {}};
    vdz::AcquisitionFile file;
    EXPECT_TRUE(file.open(file_));
    FailingFrom failing(file, failFrom);
    vdz::ExchangeOptions o;
    o.timeout = timeout;
    o.pump = std::move(pump);
    o.addInfo = [&r](const std::string &line) { r.messages.push_back(line); };
    // The cast gives both branches of ?: the same type; failFrom 0 writes straight to the file
    // with no failing wrapper.
    r.reading = vdz::readSocketTerminal(t, failFrom ? static_cast<vdz::RecordSink &>(failing) : file, r.outcome, o);
    // Read after the reading returns, so it holds every record appended before the reading ended.
    r.file = vdz::testing::readAll(file_);
    return r;
  }

  // The login appears in no message, no note and no file of the data folder.
  void expectLoginKept(const Result &r) const {
    for (const auto &m : r.messages)
      EXPECT_EQ(m.find(kLogin), std::string::npos) << m;
    EXPECT_EQ(r.reading.note.find(kLogin), std::string::npos);
    for (const auto &f : std::filesystem::directory_iterator(folder_.path())) {
      const std::string bytes = vdz::testing::readAll(f.path());
      // Both forms are searched, since file bytes are written converted while messages and notes
      // are UTF-8.
      EXPECT_EQ(bytes.find(vdz::textcodec::fromUtf8(kLogin)), std::string::npos) << f.path();
      EXPECT_EQ(bytes.find(kLogin), std::string::npos) << f.path();
    }
  }

  vdz::testing::ScratchFolder folder_{"vdz-exchange"};
  vdz::Globals saved_;
  std::string file_;
  // The fixed clock makes the terminal's date and time checks compare against noon and gives
  // unreadableEntry its 12:00:00.
  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 3, 15), 12, 0, 0, 0}};
};

// "RH n": the confirmation came when the file held n bytes.
std::string rh(const std::vector<std::string> &records) {
  // The count is cumulative: rh({kR1, kR2}) is "RH " plus the encoded sizes of both records, each
  // with its "\n".
  size_t n = 0;
  for (const auto &r : records)
    n += fileLine(r).size();
  return "RH " + std::to_string(n);
}

// Each case sets up the script, then checks the commands the terminal received, the file, the
// messages, the note, the record count and the flag.
TEST_P(TerminalExchange, Cases) {
  // The login follows LI with no separator.
  const std::string LI = "LI" + kLogin;
  const std::string stx = "\x02";
  struct Case {
    const char *what;
    std::function<void(TerminalScript &)> script;
    bool outcomeBefore;
    Lines commands;
    std::string file;
    Lines messages; // between the opening and the closing line
    std::string note;
    std::uint32_t count;
    bool outcomeAfter;
    // Cases with a silent terminal shorten the wait to 400 ms so the loop stays quick.
    std::chrono::milliseconds timeout = 5000ms;
    std::function<void(vdz::clock::ScopedFixedClock &)> clock = {};
  };
  // After each accepted RG the RH carries the file size so far; then RC, the four checks and LO.
  // The count is what RN reported, 2 here.
  const std::vector<Case> cases = {
      {"two records",
       [&](TerminalScript &s) { s.records = {kR1, kR2}; },
       false,
       Lines{LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2}), "RC"} + kChecks + Lines{"LO"},
       fileLine(kR1) + fileLine(kR2), {}, "", 2, true},
      {"two records, each reply in two pieces with line ends after it",
       [&](TerminalScript &s) {
         // Replies arrive in two pieces with CRLF after them and must give the same commands and
         // file as whole replies.
         s.records = {kR1, kR2};
         s.split = true;
         s.trail = "\r\n";
       },
       false,
       Lines{LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2}), "RC"} + kChecks + Lines{"LO"},
       fileLine(kR1) + fileLine(kR2), {}, "", 2, true},
      {"three records, the second refused",
       [&](TerminalScript &s) {
         // "RG#2" keys the second RG. Its "E" reply gets no RH, and the next RG yields kR3, whose
         // RH counts only kR1 and kR3; the count stays 3.
         s.records = {kR1, kR2, kR3};
         s.replies["RG#2"] = TerminalScript::Reply::answer("E");
       },
       false,
       Lines{LI, "RN", "RG", rh({kR1}), "RG", "RG", rh({kR1, kR3}), "RC"} + kChecks + Lines{"LO"},
       fileLine(kR1) + fileLine(kR3), {}, "", 3, true},
      {"no records", [](TerminalScript &) {}, true, Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"record count refused",
       [](TerminalScript &s) { s.replies["RN"] = TerminalScript::Reply::answer("E"); },
       true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"},
       "", {"Impossibile leggere il n° di record."}, "Impossibile leggere il n° di record.", 0, false},
      {"login refused with D",
       [](TerminalScript &s) { s.login = "altra"; },
       true, {LI, "LO"}, "", {"Accesso negato."}, "Accesso negato.", 0, true},
      {"login answered with another status",
       [](TerminalScript &s) { s.replies["LI"] = TerminalScript::Reply::answer("X"); },
       false, {LI, "LO"}, "", {"Errore: X"}, "Errore: X", 0, false},
      {"a silent terminal: the login is named, the run's flag left as a refused login leaves it",
       [](TerminalScript &s) { s.replies["LI"] = TerminalScript::Reply::silence(); },
       true, {LI, "LO"}, "", {"Nessuna risposta dal terminale Nord a LI: " + kLeftForNextScan},
       "LI: nessuna risposta", 0, true, 400ms},
      {"STX inside a record",
       [&](TerminalScript &s) { s.records = {"01\t15/03/26" + stx + "08:00\tX1001"}; },
       false,
       Lines{LI, "RN", "RG", rh({"01\t15/03/26 08:00\tX1001"}), "RC"} + kChecks + Lines{"LO"},
       "01\t15/03/26 08:00\tX1001\n", {}, "", 1, true},
      {"terminal clock 59 s ahead", [](TerminalScript &s) { s.time = "12:00:59"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"terminal clock 59 s behind", [](TerminalScript &s) { s.time = "11:59:01"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"terminal clock 60 s behind", [](TerminalScript &s) { s.time = "11:59:00"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record", "Ora diversa dall'ora di sistema !"}, "Ora diversa dall'ora di sistema !", 0, false},
      {"terminal clock 60 s ahead", [](TerminalScript &s) { s.time = "12:01:00"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record", "Ora diversa dall'ora di sistema !"}, "Ora diversa dall'ora di sistema !", 0, false},
      {"terminal clock ahead across midnight", [](TerminalScript &s) { s.time = "00:00:10"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false,
       5000ms, [](vdz::clock::ScopedFixedClock &c) { c.set({vdz::Date::fromYmd(2026, 3, 15), 23, 59, 55, 0}); }},
      {"terminal clock behind across midnight", [](TerminalScript &s) { s.time = "23:59:30"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false,
       5000ms, [](vdz::clock::ScopedFixedClock &c) { c.set({vdz::Date::fromYmd(2026, 3, 15), 0, 0, 20, 0}); }},
      {"memory 9 free of 100", [](TerminalScript &s) { s.free = 9, s.total = 91; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record", "La memoria libera è scesa al di sotto del 10% !"},
       "La memoria libera è scesa al di sotto del 10% !", 0, false},
      {"memory 10 free of 100", [](TerminalScript &s) { s.free = 10, s.total = 90; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"memory counts near 2^32", [](TerminalScript &s) { s.free = 4294967295LL, s.total = 4294967295LL; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "", {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"a different date", [](TerminalScript &s) { s.date = "14/03/2026"; }, true,
       Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record", "Data diversa dalla data di sistema !"}, "Data diversa dalla data di sistema !", 0,
       false},
      {"the same date with other separators and more after it",
       [](TerminalScript &s) { s.date = "15-3-26 dom"; }, true, Lines{LI, "RN"} + kChecks + Lines{"LO"}, "",
       {"Nessun nuovo record"}, "Nessun nuovo record", 0, false},
      {"a record reply that never comes: nothing but the logout, and the reading failed",
       [&](TerminalScript &s) {
         // The second RG goes unanswered: the first record stays written and confirmed, LO follows
         // at once, and the count is still the 3 from RN.
         s.records = {kR1, kR2, kR3};
         s.replies["RG#2"] = TerminalScript::Reply::silence();
       },
       false, {LI, "RN", "RG", rh({kR1}), "RG", "LO"}, fileLine(kR1),
       {"Nessuna risposta dal terminale Nord a RG (record 2 di 3): " + kLeftForNextScan},
       "RG (record 2 di 3): nessuna risposta", 3, false, 400ms},
      {"the date reply never comes: the memory note stays",
       [](TerminalScript &s) {
         // A free count of 1 raises the memory warning before DATE goes silent, and the note keeps
         // that warning instead of the silence.
         s.free = 1;
         s.replies["DATE"] = TerminalScript::Reply::silence();
       },
       true, {LI, "RN", kChecks[0], kChecks[1], kChecks[2], "LO"}, "",
       {"Nessun nuovo record", "La memoria libera è scesa al di sotto del 10% !"},
       "La memoria libera è scesa al di sotto del 10% !", 0, false, 400ms},
  };

  // In these cases reading records turns the flag true, a reading with no records or a refused
  // count turns it false, and a failed login leaves it as it was.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TerminalScript s = script();
    c.script(s);
    // Each case starts from noon; the midnight cases then put the terminal 15 s ahead and 50 s
    // behind across midnight, both under the 60 s at which the time warning starts.
    clock_.set({vdz::Date::fromYmd(2026, 3, 15), 12, 0, 0, 0});
    if (c.clock)
      c.clock(clock_);
    // A fresh simulator, on its own port, per case.
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), c.outcomeBefore, c.timeout);
    EXPECT_EQ(sim.commands(), c.commands);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.messages, Lines{kOpen} + c.messages + Lines{kClose});
    EXPECT_EQ(r.reading.note, c.note);
    EXPECT_EQ(r.reading.count, c.count);
    EXPECT_EQ(r.outcome, c.outcomeAfter);
    expectLoginKept(r);
  }
}

// The flag stays true, no file is written and the count stays 0 whenever no connection can be
// made.
TEST_P(TerminalExchange, ConnectionThatCannotBeMade) {
  const bool tcp = GetParam().tcp;
  struct Case {
    const char *what;
    std::string host;
    bool reachesSocket; // a refused UDP port only shows when the login gets no reply
  };
  // A refused port fails the TCP connect, but UDP has no connect error to see, so it shows up at
  // the login. An empty port, one without digits and 65536 are rejected before any exchange.
  const std::vector<Case> cases = {
      {"refused port", "127.0.0.1:" + std::to_string(closedPort()), true},
      {"port 0", "127.0.0.1:", false},
      {"port without digits", "127.0.0.1:x1001", false},
      {"port above 65535", "127.0.0.1:65536", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = run(term(c.host), true, 2000ms);
    if (!tcp && c.reachesSocket) {
      EXPECT_EQ(r.messages, (Lines{kOpen, "Connessione persa con il terminale Nord a LI: " + kLeftForNextScan, kClose}));
      EXPECT_EQ(r.reading.note, "LI: connessione persa");
    } else {
      EXPECT_EQ(r.messages, (Lines{kOpen, "Connessione fallita Nord"}));
      EXPECT_EQ(r.reading.note, "Connessione fallita Nord");
    }
    EXPECT_EQ(r.reading.count, 0u);
    EXPECT_TRUE(r.outcome);
    EXPECT_EQ(r.file, "");
  }
}

TEST_P(TerminalExchange, ClosedConnectionOrKilledTerminalEndsWithTheLogoutOnly) {
  // The first block closes the connection in place of the second record; the second kills the
  // terminal while that record is awaited.
  const bool tcp = GetParam().tcp;
  {
    // The terminal closes the connection instead of its second record (on
    // UDP it stays silent).
    TerminalScript s = script();
    s.records = {kR1, kR2, kR3};
    s.replies["RG#2"] = TerminalScript::Reply::closing();
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 400ms);
    // The commands up to the second RG; LO is expected only over UDP.
    const Lines sent = {"LI" + kLogin, "RN", "RG", rh({kR1}), "RG"};
    // A closed connection cannot carry the logout to the terminal.
    EXPECT_EQ(sim.commands(!tcp), tcp ? sent : sent + Lines{"LO"});
    EXPECT_EQ(r.file, fileLine(kR1));
    // Over TCP the close is seen as a lost connection; over UDP it is only a missing reply.
    const std::string told = (tcp ? "Connessione persa con il terminale" : "Nessuna risposta dal terminale") +
                             std::string(" Nord a RG (record 2 di 3): ") + kLeftForNextScan;
    EXPECT_EQ(r.messages, (Lines{kOpen, told, kClose}));
    EXPECT_EQ(r.reading.note, tcp ? "RG (record 2 di 3): connessione persa" : "RG (record 2 di 3): nessuna risposta");
    // The count is what RN reported, even though only the first record arrived.
    EXPECT_EQ(r.reading.count, 3u);
    EXPECT_TRUE(r.reading.failed);
    EXPECT_FALSE(r.outcome);
  }
  {
    // The terminal dies while its second record is awaited.
    TerminalScript s = script();
    s.records = {kR1, kR2, kR3};
    s.replies["RG#2"] = TerminalScript::Reply::silence();
    TerminalSimulator sim(s);
    bool killed = false;
    // The pump runs while a reply is awaited; it kills the simulator once it has seen the fifth
    // command, the second RG, and only once.
    auto pump = [&] {
      const Lines got = sim.commands(false);
      if (!killed && got.size() == 5) {
        sim.kill();
        killed = true;
      }
    };
    const auto start = std::chrono::steady_clock::now();
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 1500ms, pump);
    EXPECT_TRUE(killed);
    EXPECT_EQ(sim.commands(false), (Lines{"LI" + kLogin, "RN", "RG", rh({kR1}), "RG"}));
    EXPECT_EQ(r.file, fileLine(kR1));
    ASSERT_EQ(r.messages.size(), 3u);
    // Only the tail is compared, since the cause at its start depends on the protocol.
    EXPECT_TRUE(r.messages[1].ends_with(" Nord a RG (record 2 di 3): " + kLeftForNextScan)) << r.messages[1];
    EXPECT_TRUE(r.reading.failed);
    EXPECT_FALSE(r.outcome);
    if (tcp) { // the closed connection is seen at once, not at the time-out
      EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);
    }
  }
}

// A reading that breaks off anywhere from the login to the "RC" after the
// last record: the terminal closes the connection, falls silent, sends half
// its reply, a long reply without end, or bytes that are no frame. The
// records before the break are in the file, the reading failed, and its
// message, note and rovu.log name the terminal and the command; the next
// reading brings the records left. A break at the login leaves the run's
// flag as a refused login does, unless the reply was garbled. A break at
// the checks after "RC" leaves nothing behind: a line in rovu.log only.
TEST_P(TerminalExchange, ReadingThatBreaksOff) {
  const bool tcp = GetParam().tcp;
  const std::string LI = "LI" + kLogin;
  using Reply = TerminalScript::Reply;
  // The order of these values must match hows[] below, which is indexed by them.
  enum How { Close, Silent, HalfThenClose, HalfThenSilent, EndlessThenSilent, EndlessThenClose, Garbage };
  struct Case {
    const char *key;  // the reply that breaks, on the first connection only
    How how;
    Lines sent;       // the commands before the logout
    std::string file; // what the reading wrote
    std::string at;   // the command the note names ("" at the checks)
    std::string again; // what the next reading writes
  };
  const std::string r1 = fileLine(kR1), r2 = fileLine(kR2), r3 = fileLine(kR3);
  // Commands up to and including the third RG.
  const Lines toR3 = {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2}), "RG"};
  // Commands up to and including RC after the third record's RH.
  const Lines toRC = {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2}), "RG", rh({kR1, kR2, kR3}), "RC"};
  const std::vector<Case> cases = {
      {"LI#1", Close, {LI}, "", "LI", r1 + r2 + r3},
      {"LI#1", Silent, {LI}, "", "LI", r1 + r2 + r3},
      {"LI#1", HalfThenClose, {LI}, "", "LI", r1 + r2 + r3},
      {"LI#1", EndlessThenSilent, {LI}, "", "LI", r1 + r2 + r3},
      {"LI#1", Garbage, {LI}, "", "LI", r1 + r2 + r3},
      {"RN#1", Close, {LI, "RN"}, "", "RN", r1 + r2 + r3},
      {"RN#1", Garbage, {LI, "RN"}, "", "RN", r1 + r2 + r3},
      {"RN#1", Silent, {LI, "RN"}, "", "RN", r1 + r2 + r3},
      {"RN#1", HalfThenSilent, {LI, "RN"}, "", "RN", r1 + r2 + r3},
      {"RN#1", EndlessThenClose, {LI, "RN"}, "", "RN", r1 + r2 + r3},
      {"RG#1", Close, {LI, "RN", "RG"}, "", "RG (record 1 di 3)", r1 + r2 + r3},
      {"RG#3", Close, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      {"RG#3", Silent, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      {"RG#3", HalfThenClose, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      {"RG#3", HalfThenSilent, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      {"RG#3", EndlessThenSilent, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      {"RG#3", EndlessThenClose, toR3, r1 + r2, "RG (record 3 di 3)", r3},
      // Record 2 is in the file but not confirmed: the terminal hands it
      // out again, and the import skips it as stored.
      {"RH#2", Close, {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2})}, r1 + r2, "RH (record 2 di 3)", r2 + r3},
      {"RH#2", Silent, {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2})}, r1 + r2, "RH (record 2 di 3)", r2 + r3},
      // Half a reply: the terminal took the confirmation.
      {"RH#2", HalfThenClose, {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2})}, r1 + r2, "RH (record 2 di 3)", r3},
      {"RH#3", EndlessThenSilent, toR3 + Lines{rh({kR1, kR2, kR3})}, r1 + r2 + r3, "RH (record 3 di 3)", r3},
      {"RH#2", Garbage, {LI, "RN", "RG", rh({kR1}), "RG", rh({kR1, kR2})}, r1 + r2, "RH (record 2 di 3)", r2 + r3},
      {"RC#1", Close, toRC, r1 + r2 + r3, "RC", ""},
      {"RC#1", Silent, toRC, r1 + r2 + r3, "RC", ""},
      {"RC#1", HalfThenSilent, toRC, r1 + r2 + r3, "RC", ""},
      {"RC#1", EndlessThenClose, toRC, r1 + r2 + r3, "RC", ""},
      {"RC#1", Garbage, toRC, r1 + r2 + r3, "RC", ""},
      {"NRFREE#1", Close, toRC + Lines{kChecks[0]}, r1 + r2 + r3, "", ""},
      {"NRTOTAL#1", Silent, toRC + Lines{kChecks[0], kChecks[1]}, r1 + r2 + r3, "", ""},
      {"DATE#1", HalfThenClose, toRC + Lines{kChecks[0], kChecks[1], kChecks[2]}, r1 + r2 + r3, "", ""},
      {"TIME#1", EndlessThenSilent, toRC + kChecks, r1 + r2 + r3, "", ""},
      {"NRTOTAL#1", Garbage, toRC + Lines{kChecks[0], kChecks[1]}, r1 + r2 + r3, "", ""},
  };
  // Lines of every break go to rovu.log, the only trace left by a break during the checks.
  const std::string log = folder_.path() + "/rovu.log";
  for (const Case &c : cases) {
    const bool partial = c.how == HalfThenClose || c.how == HalfThenSilent;
    const bool endless = c.how == EndlessThenSilent || c.how == EndlessThenClose;
    const bool garbage = c.how == Garbage;
    // A datagram holds a reply whole or not at all, and is one reply
    // whatever it holds.
    if (!tcp && (partial || endless || garbage))
      continue;
    // On UDP a closing reply is only silence, so `closes` holds on TCP alone.
    const bool closes = tcp && (c.how == Close || c.how == HalfThenClose || c.how == EndlessThenClose);
    const char *const hows[] = {"closed", "silent", "half, then closed", "half, then silent",
                                "64 KiB without end, then silent", "64 KiB without end, then closed",
                                "no frame"};
    SCOPED_TRACE(std::string(c.key) + ": " + hows[c.how]);
    // Removing the log each case makes the search below find only this case's lines.
    std::filesystem::remove(log);
    TerminalScript s = script();
    s.records = {kR1, kR2, kR3};
    s.confirm = true;
    switch (c.how) {
    case Close: s.replies[c.key] = Reply::closing(); break;
    case Silent: s.replies[c.key] = Reply::silence(); break;
    case HalfThenClose: s.replies[c.key] = Reply::cutShort(true); break;
    case HalfThenSilent: s.replies[c.key] = Reply::cutShort(false); break;
    case EndlessThenSilent: s.replies[c.key] = Reply::unending(64 * 1024, false); break;
    case EndlessThenClose: s.replies[c.key] = Reply::unending(64 * 1024, true); break;
    case Garbage: s.replies[c.key] = Reply::garbled(); break;
    }
    TerminalSimulator sim(s);
    const auto start = std::chrono::steady_clock::now();
    // The flag starts true, so the checks below show whether the break changed it.
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), true, 400ms);
    // Every kind of break, including 64 KiB sent without end, must finish well inside 3 s with a
    // 400 ms time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // A closed connection cannot carry LO, so LO is expected only when the connection stayed open.
    EXPECT_EQ(sim.commands(!closes), closes ? c.sent : c.sent + Lines{"LO"});
    EXPECT_EQ(r.file, c.file);
    // Precedence of the cause: garbage first, then a partial or endless reply, then a closed
    // connection, then silence.
    const std::string cause = garbage             ? "Risposta non valida dal terminale"
                              : partial || endless ? "Risposta incompleta dal terminale"
                              : closes             ? "Connessione persa con il terminale"
                                                   : "Nessuna risposta dal terminale";
    const std::string shortCause = garbage             ? "risposta non valida"
                                   : partial || endless ? "risposta incompleta"
                                   : closes             ? "connessione persa"
                                                        : "nessuna risposta";
    const std::string logged = vdz::testing::logText(log);
    if (!c.at.empty()) {
      const std::string told = cause + " Nord a " + c.at + ": " + kLeftForNextScan;
      // A break at RN is also reported as an unreadable record count, before the break itself.
      const Lines before = c.at == "RN" ? Lines{"Impossibile leggere il n° di record."} : Lines{};
      EXPECT_EQ(r.messages, (Lines{kOpen} + before + Lines{told, kClose}));
      EXPECT_EQ(r.reading.note, c.at + ": " + shortCause);
      EXPECT_TRUE(r.reading.failed);
      // Only a clean break at the login leaves the flag true; a garbled login reply or any later
      // break sets it false.
      EXPECT_EQ(r.outcome, c.at == "LI" && !garbage);
      EXPECT_NE(logged.find(told), std::string::npos) << logged;
    } else {
      // For a break at NRTOTAL, sent holds toRC's 9 commands plus 2, so the index is 11 - 9 - 1 =
      // 1, NRTOTAL.
      const std::string command = kChecks[c.sent.size() - toRC.size() - 1];
      EXPECT_EQ(r.messages, (Lines{kOpen, kClose}));
      EXPECT_EQ(r.reading.note, "");
      EXPECT_FALSE(r.reading.failed);
      EXPECT_TRUE(r.outcome);
      EXPECT_NE(logged.find(cause + " Nord a " + command +
                            ": controlli del terminale non completati, nessun record perso"),
                std::string::npos)
          << logged;
    }
    // A break before RN is answered leaves the count at 0; any later break keeps the 3 that RN
    // reported.
    EXPECT_EQ(r.reading.count, c.at == "RN" || c.at == "LI" ? 0u : 3u);
    // The same terminal, healthy now: the records left and nothing more.
    const Result again = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
    EXPECT_EQ(again.file, c.again);
    EXPECT_FALSE(again.reading.failed);
    EXPECT_EQ(again.reading.note, c.again.empty() ? "Nessun nuovo record" : "");
  }
  {
    SCOPED_TRACE("a break after a record kept raw: the break stays the note");
    TerminalScript s = script();
    // The NUL makes the first record unreadable; it is kept raw and confirmed, the second is
    // written, and the third's RG closes the connection.
    s.records = {"01\t15/03/26" + std::string(1, '\0') + "08:00\tX1002", kR2, kR3};
    s.confirm = true;
    s.replies["RG#3"] = Reply::closing();
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 400ms);
    EXPECT_EQ(r.reading.note, tcp ? "RG (record 3 di 3): connessione persa" : "RG (record 3 di 3): nessuna risposta");
    EXPECT_EQ(r.reading.unreadable, 1u);
    EXPECT_TRUE(r.reading.failed);
    EXPECT_EQ(r.file, fileLine(kR2));
  }
}

TEST_P(TerminalExchange, RecordThatCannotBeWrittenIsNotConfirmed) {
  TerminalScript s = script();
  s.records = {kR1, kR2, kR3};
  TerminalSimulator sim(s);
  // failFrom 2 makes the second record's append fail.
  const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), true, 5000ms, {}, 2);
  // No RH for the record that could not be written, and no RC or checks: LO follows right after
  // its RG.
  EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", rh({kR1}), "RG", "LO"}));
  EXPECT_EQ(r.file, fileLine(kR1));
  EXPECT_EQ(r.messages, (Lines{kOpen, "Impossibile scrivere il file di importazione dati !", kClose}));
  EXPECT_EQ(r.reading.note, "Impossibile scrivere il file di importazione dati !");
  EXPECT_EQ(r.reading.count, 3u);
  EXPECT_FALSE(r.outcome);
}

// The frame a terminal sends for an accepted record: with checksum and
// length in frame mode "1" unless `summed` is false.
std::string recordFrame(const std::string &record, const std::string &mode, bool summed = true) {
  // An accepted record's frame starts with "A" before the record.
  const std::string body = "A" + record;
  // Mode "1" without checksum ends the body with ETX only; otherwise CHKSM frames it for the mode.
  const std::string framed = mode == "1" && !summed ? body + "\x03" : vdz::CHKSM(body, mode);
  // The literal is split because a hex escape takes every hex digit after it; "\x0277" would be
  // one escape, not STX followed by "77".
  return vdz::textcodec::fromUtf8("\x02" "77" + framed);
}

// What the unreadable-records file holds for record `number` of `of`.
std::string unreadableEntry(int number, int of, const std::string &raw) {
  // The time is 12:00:00 because of the fixed clock; the byte count is that of the raw frame, and
  // each part ends with CRLF.
  return vdz::clock::today().text() + " 12:00:00 terminale Nord, record " + std::to_string(number) + " di " +
         std::to_string(of) + ", " + std::to_string(raw.size()) + " byte:\r\n" + raw + "\r\n";
}

// A record with a line end or NUL inside cannot be read whole. Its frame is
// read to its end, its bytes are kept raw in the data folder before it is
// confirmed, and the records behind it are read: the terminal ends empty.
// Over TCP and UDP, in both frame modes, sent whole or in two pieces.
TEST_P(TerminalExchange, RecordThatCannotBeReadWholeIsKeptRawAndTheRestRead) {
  const std::string unreadable = folder_.path() + "/record_illeggibili.txt";
  const std::string told = "Record illeggibili del terminale Nord: 1, salvati nel file " + folder_.path() +
                           "/record_illeggibili.txt";
  // Each of NUL, CR, LF and ETX inside a record makes it unreadable, sent whole or in two pieces.
  for (const char byte : {'\0', '\r', '\n', '\x03'}) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<int>(byte)) + (split ? ", in two pieces" : ""));
      std::filesystem::remove(unreadable);
      const std::string bad = "01\t15/03/26" + std::string(1, byte) + "08:00\tX1002\t0\tT001";
      TerminalScript s = script();
      s.records = {kR1, bad, kR3};
      s.confirm = true;
      s.split = split;
      TerminalSimulator sim(s);
      const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
      // The bad record's RH repeats rh({kR1}) because the file did not grow, yet it is confirmed,
      // so the next RG yields kR3.
      EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", rh({kR1}), "RG", rh({kR1}), "RG",
                                       rh({kR1, kR3}), "RC"} +
                                 kChecks + Lines{"LO"}));
      EXPECT_EQ(r.file, fileLine(kR1) + fileLine(kR3));
      // The raw bytes kept are the whole frame as recordFrame builds it, record 2 of 3.
      EXPECT_EQ(vdz::testing::readAll(unreadable), unreadableEntry(2, 3, recordFrame(bad, GetParam().mode)));
      EXPECT_EQ(r.messages, (Lines{kOpen, told, kClose}));
      EXPECT_EQ(r.reading.note, told);
      EXPECT_EQ(r.reading.unreadable, 1u);
      EXPECT_EQ(r.reading.count, 3u);
      EXPECT_TRUE(r.outcome);
      // The second reading finds nothing, so the unreadable record was confirmed and removed from
      // the terminal.
      const Result again = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
      EXPECT_EQ(again.reading.note, "Nessun nuovo record");
    }
  }
  {
    SCOPED_TRACE("bytes after every reply's end");
    TerminalScript s = script();
    s.records = {kR1};
    // Every reply is followed by CRLF and one more byte.
    s.trail = "\r\nX";
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), true, 2000ms);
    if (GetParam().tcp) {
      // The bytes after the login's reply would be taken for the next reply:
      // nothing more is asked.
      EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "LO"}));
      EXPECT_EQ(r.messages, (Lines{kOpen, "Risposta non valida dal terminale Nord a LI: " + kLeftForNextScan, kClose}));
      EXPECT_EQ(r.reading.note, "LI: risposta non valida");
      EXPECT_FALSE(r.outcome);
    }
    // No record reaches the file on either protocol.
    EXPECT_EQ(r.file, "");
  }
}

// Over TCP a reply is whole only when its frame is: a record whose rest comes
// in a later segment is read to its end, however it was cut. A line end
// inside it then still makes it unreadable, kept raw whole; a record cut
// elsewhere is stored whole.
TEST_P(TerminalExchange, RecordWhoseRestComesLaterIsReadToItsEnd) {
  if (!GetParam().tcp)
    GTEST_SKIP() << "a datagram is never cut";
  const std::string unreadable = folder_.path() + "/record_illeggibili.txt";
  const bool modeOne = GetParam().mode == "1";
  // The frame's terminator: ETX in mode "1", CR in mode "0".
  const std::string end(1, modeOne ? '\x03' : '\r');
  const std::string bad = "01\t15/03/26" + end + "08:00\tX1002\t0\tT001";
  struct Case {
    const char *what;
    bool summed;
    std::string second;
    std::string cutAfter;
  };
  const std::vector<Case> cases = {
      {"the frame's terminator inside, cut after it", true, bad, "15/03/26" + end},
      {"the same without checksums", false, bad, "15/03/26" + end},
      {"a good record cut in its middle", true, kR2, "12:30"},
      {"the same without checksums", false, kR2, "12:30"},
  };
  for (const Case &c : cases) {
    if (!modeOne && !c.summed)
      continue; // frame mode "0" has no checksum anyway
    SCOPED_TRACE(c.what);
    std::filesystem::remove(unreadable);
    TerminalScript s = script();
    s.records = {kR1, c.second, kR3};
    s.confirm = true;
    s.unsummed = !c.summed;
    // The simulator sends the reply in two TCP segments, cut after this text and 80 ms apart.
    s.cutAfter = c.cutAfter;
    s.cutDelayMs = 80;
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
    // kR2 is a good record cut in its middle; the other record has its terminator inside.
    const bool good = c.second == kR2;
    // A good record gets an RH with its size; the bad one repeats the size before it but is still
    // confirmed.
    EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", rh({kR1}), "RG",
                                     good ? rh({kR1, kR2}) : rh({kR1}), "RG",
                                     good ? rh({kR1, kR2, kR3}) : rh({kR1, kR3}), "RC"} +
                               kChecks + Lines{"LO"}));
    if (good) {
      EXPECT_EQ(r.file, fileLine(kR1) + fileLine(kR2) + fileLine(kR3));
      EXPECT_FALSE(std::filesystem::exists(unreadable));
    } else {
      EXPECT_EQ(r.file, fileLine(kR1) + fileLine(kR3));
      EXPECT_EQ(vdz::testing::readAll(unreadable), unreadableEntry(2, 3, recordFrame(c.second, GetParam().mode, c.summed)));
    }
    EXPECT_TRUE(r.outcome);
  }
}

// A long garbled reply, full of frame ends, is read to its end however long
// it is: kept raw whole, and the records behind it read in the same scan.
TEST_P(TerminalExchange, LongGarbledRecordIsKeptWholeAndTheRestRead) {
  if (!GetParam().tcp)
    GTEST_SKIP() << "a datagram holds no such reply";
  const std::string unreadable = folder_.path() + "/record_illeggibili.txt";
  for (const size_t kib : {8, 32, 128}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    std::filesystem::remove(unreadable);
    std::string garbled;
    // kib * 512 pairs of two bytes make kib KiB; 8 gives 4096 pairs, 8192 bytes.
    for (size_t i = 0; i < kib * 512; ++i)
      garbled += "X\x03";
    TerminalScript s = script();
    s.records = {garbled, kR1, kR2};
    s.confirm = true;
    TerminalSimulator sim(s);
    const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
    EXPECT_EQ(r.file, fileLine(kR1) + fileLine(kR2));
    // The garbled reply is record 1 of 3, kept raw as one frame however long.
    EXPECT_EQ(vdz::testing::readAll(unreadable), unreadableEntry(1, 3, recordFrame(garbled, GetParam().mode)));
    EXPECT_EQ(r.reading.unreadable, 1u);
    EXPECT_TRUE(r.outcome);
    // An unreadable record alone does not make the reading fail.
    EXPECT_FALSE(r.reading.failed);
  }
}

// A full disk: the record is not confirmed, and the operator reads why and
// how many records stay on the terminal.
TEST_P(TerminalExchange, FullDiskIsToldWithTheCounts) {
  TerminalScript s = script();
  s.records = {kR1, kR2, kR3};
  s.confirm = true;
  const std::string file = folder_.path() + "/pieno.txt";
  s.watch = file;
  TerminalSimulator sim(s);
  // Runs in a child process, since the file size limit and the signal disposition apply to the
  // whole process.
  const vdz::testsupport::ChildRun child = vdz::testsupport::runChild([&](const auto &, std::string &why) {
    ::signal(SIGXFSZ, SIG_IGN);
    vdz::AcquisitionFile f;
    if (!f.open(file))
      return false;
    // Room for the first record only.
    const struct rlimit limit {fileLine(kR1).size() + 4, fileLine(kR1).size() + 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool outcome = true;
    Lines said;
    vdz::ExchangeOptions o;
    o.timeout = 2000ms;
    o.addInfo = [&said](const std::string &line) { said.push_back(line); };
    const vdz::TerminalReading reading = vdz::readSocketTerminal(term("127.0.0.1:" + std::to_string(sim.port)), f,
                                                                 outcome, o);
    // The second message gives the system reason for EFBIG and the counts: 1 record read, 2 left
    // on the terminal.
    const Lines expected = {kOpen, "Impossibile scrivere il file di importazione dati !",
                            "File di importazione dati non scritto: spazio su disco esaurito (" +
                                vdz::systemReason(EFBIG) + ").\rRecord letti: 1, rimasti sul terminale: 2.",
                            kClose};
    // The messages, joined by "|", become the failure text if the child fails.
    for (const auto &l : said)
      why += l + "|";
    // The child passes only if the messages, the flag and the note all match.
    return said == expected && !outcome && reading.note == "Impossibile scrivere il file di importazione dati !";
  });
  EXPECT_TRUE(child.finished) << child.failure;
  EXPECT_EQ(vdz::testing::readAll(file), fileLine(kR1));
  EXPECT_EQ(sim.commands(), (Lines{"LI" + kLogin, "RN", "RG", rh({kR1}), "RG", "LO"}));
  // The two records not written are still on the terminal.
  const Result again = run(term("127.0.0.1:" + std::to_string(sim.port)), false, 2000ms);
  EXPECT_EQ(again.file, fileLine(kR2) + fileLine(kR3));
}

TEST_P(TerminalExchange, WindowEventsRunWhileAReplyIsAwaited) {
  TerminalScript s = script();
  // A silent login keeps the reading waiting for the whole 600 ms, so the pump has time to run.
  s.replies["LI"] = TerminalScript::Reply::silence();
  TerminalSimulator sim(s);
  std::vector<std::chrono::steady_clock::time_point> calls;
  const auto start = std::chrono::steady_clock::now();
  const Result r = run(term("127.0.0.1:" + std::to_string(sim.port)), true, 600ms,
                       [&] { calls.push_back(std::chrono::steady_clock::now()); });
  EXPECT_EQ(r.reading.note, "LI: nessuna risposta");
  // Every 100 ms at least: 6 times in 600 ms, one or two fewer on a busy machine.
  EXPECT_GE(calls.size(), 4u);
  ASSERT_FALSE(calls.empty());
  // The first pump call must come within 300 ms of the start.
  EXPECT_LT(calls.front() - start, 300ms);
}

INSTANTIATE_TEST_SUITE_P(Links, TerminalExchange,
                         ::testing::Values(Link{true, "1"}, Link{true, "0"}, Link{false, "1"}, Link{false, "0"}),
                         [](const auto &info) {
                           return std::string(info.param.tcp ? "Tcp" : "Udp") +
                                  (info.param.mode == "1" ? "Checksum" : "Cr");
                         });

TEST(TermEndpoint, HostAndPort) {
  struct Case {
    std::string field, host;
    std::uint64_t port;
    bool connectable;
  };
  // A field without a colon gets port 1001 and blanks around the port are dropped. Digits are read
  // up to the first non-digit, so "12ab" gives 12 and "1:2" gives 1. Empty and 0 give 0, and 65536
  // and an overflowing number both give 65536; none of these is connectable.
  const std::vector<Case> cases = {
      {"10.0.0.5", "10.0.0.5", 1001, true},
      {"10.0.0.5:1002", "10.0.0.5", 1002, true},
      {"term.local: 1003 ", "term.local", 1003, true},
      {"h:65535", "h", 65535, true},
      {"h:", "h", 0, false},
      {"h:0", "h", 0, false},
      {"h:65536", "h", 65536, false},
      {"h:99999999999999999999999", "h", 65536, false},
      {"h:12ab", "h", 12, true},
      {"h:1:2", "h", 1, true},
  };
  for (const Case &c : cases) {
    const vdz::TermEndpoint e = vdz::termEndpoint(c.field);
    EXPECT_EQ(e.host, c.host) << c.field;
    EXPECT_EQ(e.port, c.port) << c.field;
    EXPECT_EQ(e.connectable(), c.connectable) << c.field;
  }
}

} // namespace
