// An office run from outside, as it runs a month: a data folder made by
// vudadoze-mkdata, employees on one flexible contract in four companies, two
// job orders, four punches a working day imported from the terminal's file
// and computed, all through vudadoze-tool. After every import and every
// computation each table is read against each order of its bag by the
// independent reader; at the end the computation's rows must equal those of
// the same computation on a copy whose bags were rebuilt first.
//
// The size comes from the environment: VDZ_OFFICE_EMPLOYEES (40; 12 under the sanitizers),
// VDZ_OFFICE_MONTHS (1), VDZ_OFFICE_FROM (first month, "10/2026"),
// VDZ_SEED (the punches' random times and absences).
#include "platform/date.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "support/dbf_files.h"
#include "support/folder_check.h"
#include "support/program_run.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

namespace vt = vdz::testing;
namespace ts = vdz::testsupport;
using vdz::Date;

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct OfficeSize {
  int employees;
  int months;
  int firstMonth, firstYear;
  unsigned seed;
};

// The sanitizers make every program run several times slower: there the
// office is smaller, still past the size whose bags once broke.
#ifdef VDZ_SANITIZED
constexpr int kDefaultEmployees = 12;
#else
constexpr int kDefaultEmployees = 40;
#endif

OfficeSize officeSize() {
  OfficeSize s{envInt("VDZ_OFFICE_EMPLOYEES", kDefaultEmployees), envInt("VDZ_OFFICE_MONTHS", 1), 10, 2026,
               unsigned(envInt("VDZ_SEED", 1))};
  if (const char *from = std::getenv("VDZ_OFFICE_FROM"); from && *from) {
    const Date d = Date::fromText(std::string("01/") + from);
    if (!d.empty()) {
      s.firstMonth = d.month();
      s.firstYear = d.year();
    }
  }
  return s;
}

struct Employee {
  std::string cod, nome, ditta, reparto;
};

// Names share long prefixes (a surname with several first names), as an
// office's do; every pair is distinct up to 300 employees.
std::vector<Employee> employees(int n) {
  static const char *const surnames[] = {
      "ROSSI",    "RUSSO",    "FERRARI",  "ESPOSITO", "BIANCHI",  "ROMANO",   "COLOMBO",  "RICCI",    "MARINO",
      "GRECO",    "BRUNO",    "GALLO",    "CONTI",    "DE LUCA",  "MANCINI",  "COSTA",    "GIORDANO", "RIZZO",
      "LOMBARDI", "MORETTI",  "BARBIERI", "FONTANA",  "SANTORO",  "MARIANI",  "RINALDI"};
  static const char *const names[] = {"MARIO",  "LUCIA", "ANDREA", "GIULIA", "MARCO",    "FRANCESCA",
                                      "LUCA",   "ANNA",  "PAOLO",  "SARA",   "GIOVANNI", "ELENA"};
  static const char *const companies[] = {"ALFA COSTRUZIONI S.R.L.", "ALFA COSTRUZIONI SUD S.R.L.",
                                          "BETA IMPIANTI S.P.A.", "GAMMA SERVIZI S.N.C."};
  static const char *const departments[] = {"PRODUZIONE", "PRODUZIONE 2", "MAGAZZINO", "UFFICIO"};
  std::vector<Employee> v;
  for (int i = 0; i < n; ++i)
    v.push_back({std::to_string(5000 + i), std::string(surnames[i % 25]) + " " + names[i / 25 % 12],
                 companies[i % 4], departments[i / 3 % 4]});
  return v;
}

struct Punch {
  Date day;
  int seconds;
  std::string cat, cod, comm;
};

std::string hhmmss(int s) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return b;
}

// One month of a flexible day: in around 8:00, out and in around the lunch
// break, out in the late afternoon; about one working day in twenty absent.
// Some exits are booked to one of the two job orders. The terminal delivers
// them as the day went: by time, employees mixed.
std::vector<Punch> monthPunches(const std::vector<Employee> &staff, int year, int month, std::mt19937 &rng) {
  std::vector<Punch> v;
  const auto jitter = [&](int from, int span) { return from + int(rng() % unsigned(span)); };
  for (int d = 1; d <= Date::daysInMonth(year, month); ++d) {
    const Date day = Date::fromYmd(year, month, d);
    if (day.dayOfWeek() == 1 || day.dayOfWeek() == 7)
      continue;
    for (const Employee &e : staff) {
      if (rng() % 20 == 0)
        continue;
      const std::string job = rng() % 3 == 0 ? (rng() % 2 ? "101" : "102") : "0";
      v.push_back({day, jitter(7 * 3600 + 45 * 60, 45 * 60), "01", e.cod, "0"});
      v.push_back({day, jitter(12 * 3600, 30 * 60), "02", e.cod, job});
      v.push_back({day, jitter(13 * 3600, 30 * 60), "01", e.cod, "0"});
      v.push_back({day, jitter(16 * 3600 + 45 * 60, 60 * 60), "02", e.cod, job});
    }
  }
  std::stable_sort(v.begin(), v.end(),
                   [](const Punch &a, const Punch &b) { return std::tie(a.day, a.seconds) < std::tie(b.day, b.seconds); });
  return v;
}

void writePunchFile(const std::string &path, const std::vector<Punch> &punches) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (const Punch &p : punches)
    f << p.cat << '\t' << p.day.text() << '\t' << hhmmss(p.seconds) << "\tX" << p.cod << '\t' << p.comm
      << "\tT001\r\n";
}

// Live rows of a table as the file holds them, sorted: record order may
// differ between two runs that computed the same rows.
std::vector<std::string> sortedLive(const ts::FolderCheck &c, const std::string &table) {
  const auto it = c.raw.find(table);
  std::vector<std::string> rows = it == c.raw.end() ? std::vector<std::string>{} : it->second.live();
  std::sort(rows.begin(), rows.end());
  return rows;
}

class Stopwatch {
public:
  double lap() {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - at_).count();
    at_ = now;
    return s;
  }

private:
  std::chrono::steady_clock::time_point at_ = std::chrono::steady_clock::now();
};

class OfficeMonth : public ::testing::Test {
protected:
  void SetUp() override {
    // The times of each step show as they come, also through ctest's pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (vdz::dbf::testing::runCommand("command -v index_dump").empty() ||
        vdz::dbf::testing::runCommand("command -v dbf_dump").empty())
      GTEST_SKIP() << "index_dump/dbf_dump not installed";
    ASSERT_TRUE(scratch_.made());
    root_ = scratch_.path() + "/";
  }

  vt::ProgramRun tool(const std::string &prog, std::vector<std::string> args) const {
    return vt::runTool(VDZ_TOOL, prog, std::move(args), root_ + "out.txt", true);
  }

  // Checks the folder, reporting what is wrong; true when it is whole.
  static bool whole(const ts::FolderCheck &c, const std::string &after) {
    EXPECT_TRUE(c.problems.empty()) << "after " << after << ", " << c.problems.size() << " problems:\n"
                                    << ts::describe(c);
    return c.problems.empty();
  }

  vt::ScratchFolder scratch_{"vdz-office"};
  std::string root_;
};

TEST_F(OfficeMonth, ImportsAndComputationsKeepEveryOrderWhole) {
  const OfficeSize size = officeSize();
  std::printf("office: %d employees, %d month(s) from %02d/%d, VDZ_SEED=%u\n", size.employees, size.months,
              size.firstMonth, size.firstYear, size.seed);
  Stopwatch watch;
  const std::string data = root_ + "data", prog = root_ + "prog";
  std::filesystem::create_directories(prog);
  ASSERT_EQ(vt::runProgram({VDZ_MKDATA, data, "--program-dir", prog}, root_ + "out.txt").status, 0);

  std::vector<std::string> contract = {"contract-save", "--desc", "Flessibile 40 ore", "--type", "1",
                                       "--weekly", "40:00"};
  for (int day = 2; day <= 6; ++day)
    contract.push_back(std::to_string(day) + "=,,,,,08:00");
  const vt::ProgramRun saved = tool(prog, contract);
  ASSERT_EQ(saved.status, 0) << saved.out;
  const std::string codco = saved.out.substr(saved.out.find('=') + 1, 2);
  for (const char *nprot : {"101", "102"}) {
    const vt::ProgramRun r = tool(prog, {"put", "COMMESSE", "NPROT=" + vdz::PadL(nprot, 10),
                                         "DESCRIZ=Commessa " + std::string(nprot), "STATO=R", "INIZIO=01/01/2020"});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  const std::vector<Employee> staff = employees(size.employees);
  std::set<std::string> companies;
  for (const Employee &e : staff)
    if (companies.insert(e.ditta).second) {
      ASSERT_EQ(tool(prog, {"put", "DITT", "DITTA=" + e.ditta}).status, 0);
    }
  for (const Employee &e : staff) {
    const vt::ProgramRun r = tool(prog, {"put", "MACCOP", "COD=" + e.cod, "NOME=" + e.nome, "DITTA=" + e.ditta,
                                         "REPARTO=" + e.reparto, "CODCO=" + codco});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  std::printf("data folder and %d employees: %.1f s\n", size.employees, watch.lap());

  std::mt19937 rng(size.seed);
  size_t punchCount = 0;
  std::set<std::pair<std::string, std::string>> worked; // (COD, DTOS) of the last month
  for (int m = 0; m < size.months; ++m) {
    const int month = (size.firstMonth - 1 + m) % 12 + 1;
    const int year = size.firstYear + (size.firstMonth - 1 + m) / 12;
    const std::vector<Punch> punches = monthPunches(staff, year, month, rng);
    punchCount += punches.size();
    const std::string file = root_ + "punches.txt";
    writePunchFile(file, punches);
    const vt::ProgramRun imported = tool(prog, {"import", file});
    ASSERT_EQ(imported.status, 0) << imported.out;
    EXPECT_EQ(imported.out, "");
    const std::string when = std::to_string(month) + "/" + std::to_string(year);
    std::printf("%s: import of %zu punches %.1f s", when.c_str(), punches.size(), watch.lap());
    const ts::FolderCheck afterImport = ts::checkDataFolder(data);
    std::printf(", check %.1f s\n", watch.lap());
    ASSERT_TRUE(whole(afterImport, "the import of " + when));
    ASSERT_EQ(sortedLive(afterImport, "MOPERS").size(), punchCount);

    const std::string from = Date::fromYmd(year, month, 1).longText();
    const std::string to = Date::fromYmd(year, month, Date::daysInMonth(year, month)).longText();
    if (m + 1 == size.months) {
      // The twin that will compute the same month on rebuilt bags.
      std::filesystem::create_directories(root_ + "twin");
      std::filesystem::copy(data, root_ + "twin/data", std::filesystem::copy_options::recursive);
      std::filesystem::copy(prog, root_ + "twin/prog", std::filesystem::copy_options::recursive);
      for (const char *key : {"Dati", "ExpDat"})
        ASSERT_TRUE(vdz::profile::write(root_ + "twin/prog/rovu.ini", "Directories", key, root_ + "twin/data/"));
      for (const Punch &p : punches)
        worked.insert({p.cod, p.day.dtos()});
    }
    const vt::ProgramRun computed = tool(prog, {"calcore", from, to});
    EXPECT_EQ(computed.status, 0) << computed.out;
    std::printf("%s: computation %.1f s", when.c_str(), watch.lap());
    const ts::FolderCheck afterComputation = ts::checkDataFolder(data);
    std::printf(", check %.1f s\n", watch.lap());
    const bool computedWhole = whole(afterComputation, "the computation of " + when);
    if (m + 1 < size.months) {
      if (!computedWhole)
        return; // the next month would only repeat it
      continue;
    }

    // Every employee's worked day has its attendance row.
    std::set<std::pair<std::string, std::string>> rows;
    for (const ts::RawRow &r : afterComputation.raw.at("ROVU").rows)
      if (!r.deleted)
        rows.insert({vdz::AllTrim(r.field.at("COD")), r.field.at("DATA")});
    for (const auto &day : worked)
      EXPECT_TRUE(rows.count(day)) << "no attendance row for " << day.first << " on " << day.second;

    const vt::ProgramRun reindexed = tool(root_ + "twin/prog", {"reindex"});
    ASSERT_EQ(reindexed.status, 0) << reindexed.out;
    const vt::ProgramRun twinComputed = tool(root_ + "twin/prog", {"calcore", from, to});
    EXPECT_EQ(twinComputed.status, 0) << twinComputed.out;
    std::printf("rebuild and computation of the twin %.1f s\n", watch.lap());
    const ts::FolderCheck twin = ts::checkDataFolder(root_ + "twin/data");
    std::printf("check of the twin %.1f s\n", watch.lap());
    if (!whole(twin, "the twin's computation"))
      std::printf("the twin's bags broke too: its rows are compared as its files hold them\n");
    for (const char *table : {"ROVU", "MOPERS"}) {
      const std::vector<std::string> ours = sortedLive(afterComputation, table), theirs = sortedLive(twin, table);
      const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
      EXPECT_TRUE(ours == theirs) << table << ": " << ours.size() << " rows here, " << theirs.size()
                                  << " after the computation on rebuilt bags; the first that differ:\n"
                                  << (differ.first == ours.end() ? "(none)" : *differ.first) << "\n"
                                  << (differ.second == theirs.end() ? "(none)" : *differ.second);
    }
  }
}

} // namespace
