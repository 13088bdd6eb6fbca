// A punch import of older punches and an hour computation run at once by two
// processes, round after round, started a random moment apart: whatever
// their order, no punch is left uncomputed without a pending date at or
// before it, and no attendance row of the period is lost.
#include "acquisition/HourComputation.h"
#include "acquisition/PunchImport.h"

#include "import_fixture.h"
#include "support/progress_recorder.h"
#include "platform/xbase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace vdz;

namespace {

constexpr int kEmployees = 5;   // the demonstration employees 1001..1005
constexpr int kBaseDays = 5;    // 02/03/26 .. 06/03/26, computed before the rounds
constexpr int kOlderDays = 20;  // 01/02/26 .. 20/02/26 get older punches
constexpr int kPairsPerDay = 2; // pairs of one employee and day in a round
// Each pair has a slot of five minutes from 13:00 (punches a minute or less
// apart are one punch repeated), so no two rounds' pairs interleave.
constexpr int kMaxRounds = (11 * 60 / 5) / kPairsPerDay;

class ImportBesideComputation : public ImportFolder {
protected:
  static Date day(int i) { return Date::fromYmd(2026, 3, 2 + i); }
  static Date olderDay(int i) { return Date::fromYmd(2026, 2, 1 + i); }

  // Rounds to run: a few in CI, more under the soak label.
  static int rounds() {
    const char *env = std::getenv("VDZ_RACE_ROUNDS");
    // Each round is two whole program runs: the sanitizers, which make each
    // several times slower, take fewer of them.
#ifdef VDZ_SANITIZED
    constexpr int kDefaultRounds = 2;
#else
    constexpr int kDefaultRounds = 6;
#endif
    const int n = env ? std::atoi(env) : kDefaultRounds;
    return std::clamp(n, 1, kMaxRounds);
  }

  // Entry and exit of a morning for every employee and day up to 06/03/26:
  // once computed, the newest processed punch is 06/03 12:00.
  void computedBase() {
    std::vector<std::string> lines;
    for (int e = 0; e < kEmployees; ++e)
      for (int d = 0; d < kBaseDays; ++d) {
        const std::string date = day(d).text();
        lines.push_back("01\t" + date + "\t08:00\tX" + std::to_string(1001 + e) + "\t0\tT001");
        lines.push_back("02\t" + date + "\t12:00\tX" + std::to_string(1001 + e) + "\t0\tT001");
      }
    ASSERT_FALSE(importPunchFile(punchFile("base.txt", lines)).failed);
    ASSERT_TRUE(CALCORE(day(0), {}, ""));
    ASSERT_EQ(calc(), "");
  }

  // Afternoon pairs on earlier days, at times no other round uses.
  std::string olderPunches(int round) {
    std::vector<std::string> lines;
    const auto time = [](int minutes) {
      char t[40];
      std::snprintf(t, sizeof t, "%02d:%02d:00", minutes / 60, minutes % 60);
      return std::string(t);
    };
    for (int e = 0; e < kEmployees; ++e)
      for (int d = 0; d < kOlderDays; ++d)
        for (int p = 0; p < kPairsPerDay; ++p) {
          const int entry = 13 * 60 + 5 * (round * kPairsPerDay + p);
          const std::string date = olderDay(d).text(), badge = "X" + std::to_string(1001 + e);
          lines.push_back("01\t" + date + "\t" + time(entry) + "\t" + badge + "\t0\tT001");
          lines.push_back("02\t" + date + "\t" + time(entry + 2) + "\t" + badge + "\t0\tT001");
        }
    return punchFile("older" + std::to_string(round) + ".txt", lines);
  }

  // A child that waits `delayUs`, then runs `body` as `oper`; its exit code
  // is the body's.
  template <class Body> static pid_t child(const char *oper, const char *ws, long delayUs, Body body) {
    const pid_t pid = ::fork();
    if (pid != 0)
      return pid;
    as(oper, ws);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    const int code = body();
    std::fflush(stdout);
    ::_exit(code);
  }

  static int ended(pid_t pid) {
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid)
      return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
  }

  struct PunchState {
    size_t count = 0;
    std::set<std::string> keys;
    Date oldestUncomputed;
    size_t uncomputed = 0;
  };
  static PunchState punchState() {
    PunchState s;
    tables::MOPERS t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (t.goTop(); !t.eof(); t.skip(1)) {
      ++s.count;
      s.keys.insert(t.get("COD") + t.date("DATA").dtos() + t.get("ORA"));
      if (AllTrim(t.get("OK")).empty()) {
        ++s.uncomputed;
        if (s.oldestUncomputed.empty() || t.date("DATA") < s.oldestUncomputed)
          s.oldestUncomputed = t.date("DATA");
      }
    }
    return s;
  }

  // Worked-hour rows by employee and day.
  static std::map<std::string, int> workedRows() {
    std::map<std::string, int> rows;
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    for (t.goTop(); !t.eof(); t.skip(1))
      if (AllTrim(t.get("GASS")).empty())
        ++rows[RTrim(t.get("NOME")) + " " + t.date("DATA").text()];
    return rows;
  }
};

// The moment that lost punches: the import looks for the newest processed
// punch while the computation has unmarked every punch of its period, and
// stores its punches after the computation has passed their employees.
TEST_F(ImportBesideComputation, AnImportThatTheComputationPassesByLeavesItsPunchesPending) {
  computedBase();
  int up[2], down[2], iup[2], idown[2];
  for (int *p : {up, down, iup, idown})
    ASSERT_EQ(::pipe(p), 0);
  const pid_t computer = child("BIANCHI", "PC2", 0, [&] {
    setProgWinFactory([u = up[1], d = down[0]] {
      return std::make_unique<vdz::testing::StopAtMessage>("Calcolo ore:  BIANCHI LUCIA", u, d);
    });
    return CALCORE(day(0), {}, "") ? 0 : 3;
  });
  char c = 0;
  ASSERT_EQ(::read(up[0], &c, 1), 1); // every punch of the period is unmarked now
  const std::string file = olderPunches(0);
  const pid_t importer = child("ROSSI", "PC1", 0, [&] {
    setProgWinFactory([u = iup[1], d = idown[0]] {
      return std::make_unique<vdz::testing::StopAtMessage>("Record n° 1", u, d);
    });
    const PunchImportResult r = importPunchFile(file);
    return r.failed || r.notStored > 0 ? 1 : 0;
  });
  ASSERT_EQ(::read(iup[0], &c, 1), 1); // the import has looked for the newest processed punch
  ASSERT_EQ(::write(down[1], "g", 1), 1);
  EXPECT_EQ(ended(computer), 0);
  ASSERT_EQ(::write(idown[1], "g", 1), 1);
  EXPECT_EQ(ended(importer), 0);
  for (int *p : {up, down, iup, idown})
    for (int i : {0, 1})
      ::close(p[i]);

  const PunchState after = punchState();
  ASSERT_EQ(after.uncomputed, size_t(kEmployees * kOlderDays * kPairsPerDay * 2));
  EXPECT_EQ(calc(), olderDay(0).text());
}

TEST_F(ImportBesideComputation, NoPunchLeftUncomputedWithoutAPendingDate) {
  computedBase();
  const std::map<std::string, int> baseRows = workedRows();
  ASSERT_EQ(baseRows.size(), size_t(kEmployees * kBaseDays));
  std::mt19937 random(std::random_device{}());
  const int n = rounds();
  int overlapped = 0, refused = 0;
  for (int round = 0; round < n; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string file = olderPunches(round);
    const size_t before = punchState().count;
    // Either may start first, by up to a fifth of a second.
    std::uniform_int_distribution<long> delay(0, 200000);
    const long importDelay = delay(random), computeDelay = delay(random);
    const pid_t importer = child("ROSSI", "PC1", importDelay, [&] {
      const PunchImportResult r = importPunchFile(file);
      return r.failed || r.notStored > 0 ? 1 : 0;
    });
    const pid_t computer = child("BIANCHI", "PC2", computeDelay, [&] {
      // Over every punch so far: while it runs no punch reads as processed.
      return CALCORE(olderDay(0), {}, "") ? 0 : 3;
    });
    EXPECT_EQ(ended(importer), 0);
    const int computed = ended(computer);
    EXPECT_TRUE(computed == 0 || computed == 3) << computed;
    refused += computed == 3;

    // Every punch of the file is stored once.
    const PunchState after = punchState();
    EXPECT_EQ(after.count, before + size_t(kEmployees * kOlderDays * kPairsPerDay * 2));
    EXPECT_EQ(after.keys.size(), after.count);
    // Every punch is computed, or the pending date reaches back to it.
    if (after.uncomputed > 0) {
      ++overlapped;
      const Date pending = Date::fromText(calc());
      EXPECT_FALSE(pending.empty()) << after.uncomputed << " punches uncomputed, none pending";
      if (!pending.empty()) {
        EXPECT_LE(pending, after.oldestUncomputed);
      }
    }
    // No employee lost the rows of a day, whether the computation finished,
    // was refused a lock or left an employee for later.
    const std::map<std::string, int> rows = workedRows();
    for (const auto &[key, count] : baseRows)
      EXPECT_GE(rows.count(key) ? rows.at(key) : 0, 1) << key;

    // The next computation from the pending date brings everything up to date.
    const std::string pending = calc();
    ASSERT_TRUE(CALCORE(pending.empty() ? olderDay(0) : Date::fromText(pending), {}, ""));
    ASSERT_EQ(punchState().uncomputed, 0u);
    ASSERT_EQ(calc(), "");
  }
  std::printf("%d rounds: %d left punches pending, %d computations refused a lock\n", n, overlapped, refused);
}

} // namespace
