// The hour computation of a month (flexible, fixed and shift contracts,
// lateness ladders, breaks, roundings, supplement codes by threshold, band
// and day) against a plain ordered scan of the same punches through the
// table engine, for offices of 50, 200 and 800 employees (about 100 punches
// each). Prints computation/scan and, per punch, the CPU time and the file
// calls of each size, so that a cost growing with the office shows.
//
// Each office is filled once; the computation then runs several times on
// fresh copies of it, the sizes taking turns, and the summary gives each
// size's median: on a shared machine a single run of a size can be slowed by
// half by what else runs meanwhile.
//
// VDZ_BENCH_EMPLOYEES replaces the sizes ("200", or "50,800"),
// VDZ_BENCH_RUNS the runs of each size (3); with VDZ_BENCH_KEEP set the data
// folders stay behind, for check_data_folder.
#include "acquisition/HourComputation.h"
#include "platform/clock.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"
#include "tables/Values.h"
#include "tools/mkdata/DataFolder.h"

#include "bench/io_report.h"
#include "platform/dbf/file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vdz;

namespace {

// The month that is computed; main fixes today at the first day after it.
const Date kFirst = Date::fromYmd(2026, 3, 1);
const Date kLast = Date::fromYmd(2026, 3, 31);

// Parses a comma-separated list: "50,800" yields 50, skips the comma, then yields 800; parsing
// stops at the first token that is not a number, values of zero or less are dropped, and an empty
// result falls back to the three default sizes.
std::vector<int> employeeCounts() {
  std::vector<int> counts;
  if (const char *v = std::getenv("VDZ_BENCH_EMPLOYEES"))
    for (const char *p = v; *p;) {
      char *end = nullptr;
      const long n = std::strtol(p, &end, 10);
      if (end == p)
        break;
      if (n > 0)
        counts.push_back(int(n));
      p = *end == ',' ? end + 1 : end;
    }
  return counts.empty() ? std::vector<int>{50, 200, 800} : counts;
}

// The process's CPU time so far in ms: in user space and in the kernel.
struct Cpu {
  double user = 0, sys = 0;
};
// When getrusage fails both times are zero, so a difference taken across that call is meaningless
// but does not crash.
Cpu cpuMs() {
  struct rusage ru {};
  if (getrusage(RUSAGE_SELF, &ru) != 0)
    return {};
  const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return {ms(ru.ru_utime), ms(ru.ru_stime)};
}

// Formats seconds since midnight without wrapping at 24 hours: 22*3600-600 = 78600 gives
// "21:50:00".
std::string hhmmss(int seconds) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return b;
}

// Points the program at a data folder and its program folder.
void useFolders(const std::filesystem::path &root) {
  setDataFolder(G(), (root / "data").string());
  setProgramFolder(G(), (root / "prog").string());
  G().NOMEOPER = "BENCH";
  G().INAVVIO = false;
  outside::StdSettings s;
  s.nomeOper = "BENCH";
  s.workstation = "PC1";
  s.dirArc = G().DIRARC;
  s.dirMain = G().DIRMAIN;
  s.iniDati = G().INIDATI;
  outside::InitStd(s);
}

// One office per size, kept under a temporary directory named by process id and size; the filled
// data stays in "filled" and each run works on a copy of it.
class Folder {
public:
  explicit Folder(int employees) : employees_(employees) {
    root_ = std::filesystem::temp_directory_path() /
            ("vdz-bench-calcore-" + std::to_string(::getpid()) + "-" + std::to_string(employees));
    // Clears anything left at that path, for instance by an earlier process that had the same id.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "filled" / "prog");
    mkdata::DataFolderOptions opt;
    opt.dataFolder = (root_ / "filled" / "data").string();
    opt.programFolder = (root_ / "filled" / "prog").string();
    if (const std::string e = mkdata::createDataFolder(opt); !e.empty()) {
      std::fprintf(stderr, "%s\n", e.c_str());
      std::exit(1);
    }
    // fill() opens its tables through tableFolders(), so the folders are pointed at the filled
    // copy before it runs.
    useFolders(root_ / "filled");
    fill();
  }
  ~Folder() {
    if (std::getenv("VDZ_BENCH_KEEP"))
      std::printf("folder kept: %s\n", root_.c_str());
    else
      std::filesystem::remove_all(root_);
  }
  int employees() const { return employees_; }
  size_t punches() const { return punches_; }
  // A copy of the filled office for one run, which the program then uses.
  std::filesystem::path freshCopy(int run) const {
    const std::filesystem::path to = root_ / ("run" + std::to_string(run));
    std::filesystem::remove_all(to);
    std::filesystem::copy(root_ / "filled", to, std::filesystem::copy_options::recursive);
    useFolders(to);
    return to;
  }

private:
  // Four contracts: codes 1 and 2 work days from 08:00 to 12:00 and 13:00 to 17:00, codes 3 and 4
  // a night from 22:00 to 06:00 without a midday pair; days 2 to 6 are Monday to Friday, matching
  // dayOfWeek in fill, where 1 is Sunday and 7 is Saturday.
  void contracts() {
    tables::CONTR c(tableFolders());
    tables::RIT r(tableFolders());
    for (int code = 1; code <= 4; ++code) {
      (void)c.append();
      (void)c.put("CODCO", tables::padCodco(code));
      (void)c.put("DESCO", "Contratto " + std::to_string(code));
      (void)c.put("TOR", code);
      // Every weekday of a contract gets the same times, so weekdays differ only through the
      // punches.
      for (int d = 2; d <= 6; ++d) {
        const std::string s = std::to_string(d);
        (void)c.put("MIN" + s, code >= 3 ? "22:00" : "08:00");
        (void)c.put("MOUT" + s, code >= 3 ? "" : "12:00");
        (void)c.put("PIN" + s, code >= 3 ? "" : "13:00");
        (void)c.put("POUT" + s, code >= 3 ? "06:00" : "17:00");
        (void)c.put("PAUS" + s, code == 1 ? 30 : 0);
        (void)c.put("TOTG" + s, "08:00");
      }
      (void)c.put("ROUNDIN", code % 2 == 0 ? 15 : 0);
      (void)c.put("ROUNDOR", code == 1 ? 15 : 0);
      (void)c.put("TGORE", code == 3 ? 10 : 0);
      (void)c.put("TSTRA", 30);
      (void)c.commit();
      // Only the even codes, 2 and 4, get the three-step ladder: 5 → 15, 10 → 30 and 30 → 60.
      if (code % 2 == 0)
        for (auto [rit, pen] : {std::pair{5, 15}, {10, 30}, {30, 60}}) {
          (void)r.append();
          (void)r.put("CODCO", tables::padCodco(code));
          (void)r.put("RIT", rit);
          (void)r.put("PEN", pen);
          (void)r.commit();
        }
    }
  }

  // Five supplement codes, one holiday on 19 March, and 20 job orders numbered 101 to 120, of
  // which every fifth has state "V" and the rest "R".
  void codes() {
    tables::CAAS t(tableFolders());
    struct Code {
      const char *code, *gapp, *orapp, *from, *to;
      int perc;
    };
    for (const Code &k : {Code{"STR", "2", "08:00", "", "", 25}, Code{"STR2", "2", "10:00", "", "", 50},
                          Code{"NOT", "1", "", "22:00", "06:00", 20}, Code{"SAB", "3", "", "", "", 30},
                          Code{"FES", "5", "", "", "", 100}}) {
      (void)t.append();
      (void)t.put("CAAS", tables::padCaas(k.code));
      (void)t.put("DESAS", k.code);
      (void)t.put("TIPOG", " 3");
      (void)t.put("GAPP", k.gapp);
      (void)t.put("ORAPP", k.orapp);
      (void)t.put("INTORE1", k.from);
      (void)t.put("INTORE2", k.to);
      (void)t.put("PERC", k.perc);
      (void)t.commit();
    }
    tables::FESTE f(tableFolders());
    (void)f.append();
    (void)f.put("FESTA", "San Giuseppe");
    (void)f.put("DATA", "19/03");
    (void)f.commit();
    tables::COMMESSE j(tableFolders());
    for (int n = 1; n <= 20; ++n) {
      (void)j.append();
      (void)j.put("NPROT", tables::padNprot(std::to_string(100 + n)));
      (void)j.put("DESCRIZ", "Commessa " + std::to_string(n));
      (void)j.put("STATO", n % 5 ? "R" : "V");
      (void)j.commit();
    }
  }

  // Appends and commits one punch and counts it; the count divides every per-punch figure.
  void punch(tables::MOPERS &m, const std::string &cod, const std::string &nome, const Date &d, int secs,
             const std::string &cat, const std::string &comm) {
    (void)m.append();
    (void)m.put("COD", cod);
    (void)m.put("NOME", nome);
    (void)m.put("COMM", comm);
    (void)m.put("DATA", d);
    (void)m.put("ORA", hhmmss(secs));
    (void)m.put("CAT", cat);
    (void)m.put("OK", "X");
    (void)m.commit();
    ++punches_;
  }

  // The generator's fixed seed makes an office's first employees punch exactly as the same
  // employees of a smaller office, so sizes differ only in how many employees follow.
  void fill() {
    contracts();
    codes();
    std::mt19937 rng(7);
    tables::MACCOP e(tableFolders());
    tables::MOPERS m(tableFolders());
    const int n = employees_;
    for (int i = 0; i < n; ++i) {
      const std::string cod = std::to_string(1000 + i);
      const std::string nome = "DIPENDENTE " + StrZero(i, 4);
      // Contract codes cycle 1, 2, 3, 4, so each contract covers a quarter of the employees.
      const int code = 1 + i % 4;
      (void)e.append();
      (void)e.put("COD", cod);
      (void)e.put("NOME", nome);
      (void)e.put("CODCO", tables::padCodco(code));
      (void)e.commit();
      for (Date d = kFirst; d <= kLast; d = d + 1) {
        const int dow = d.dayOfWeek();
        // Every third employee also works on Saturdays; Sundays are never worked.
        const bool saturday = dow == 7 && i % 3 == 0;
        if ((dow == 1 || dow == 7) && !saturday)
          continue;
        // On about one day in four the punches carry a job order from 101 to 120; otherwise the
        // order stays empty.
        const std::string comm = rng() % 4 == 0 ? tables::padNprot(std::to_string(101 + rng() % 20)) : "";
        // The entry falls between 21:50:00 and 22:09:59; the next morning has punches at
        // 05:55:00–06:09:59, 06:15:00–06:15:59 and 07:00:00–07:09:59. The shift starting on 31
        // March therefore ends on 1 April, outside the month.
        if (code >= 3) { // a night shift, closed on the next morning
          punch(m, cod, nome, d, 22 * 3600 - 600 + int(rng() % 1200), "01", "");
          punch(m, cod, nome, d + 1, 6 * 3600 - 300 + int(rng() % 900), "02", comm);
          punch(m, cod, nome, d + 1, 6 * 3600 + 900 + int(rng() % 60), "01", "");
          punch(m, cod, nome, d + 1, 7 * 3600 + int(rng() % 600), "02", "");
        } else {
          // Entry falls between 07:50:00 and 08:14:59, about one day in ten adds a second entry at
          // 08:16:40, and the exit falls between 17:00:00 and 18:59:59; with about 22 working days
          // of four or five punches, each employee has roughly 100.
          punch(m, cod, nome, d, 8 * 3600 - 600 + int(rng() % 1500), "", "");
          if (rng() % 10 == 0)
            punch(m, cod, nome, d, 8 * 3600 + 1000, "", ""); // a punch twice
          punch(m, cod, nome, d, 12 * 3600 + int(rng() % 300), "", comm);
          punch(m, cod, nome, d, 13 * 3600 + int(rng() % 300), "", "");
          punch(m, cod, nome, d, 17 * 3600 + int(rng() % 7200), "", comm);
        }
      }
    }
  }

  int employees_;
  std::filesystem::path root_;
  size_t punches_ = 0;
};

// One size's run: the computation, then the scan of the same punches.
struct Run {
  int employees = 0;
  size_t punches = 0;
  double computeMs = 0, computeCpuMs = 0, computeSysMs = 0, scanMs = 0;
  dbf::IoCounts computeCalls, scanCalls;
};

// Times one computation on a fresh copy and then a plain ordered read of the same punch table,
// resetting the file-call counters before each phase so the two sets of counts stay apart.
Run runOnce(const Folder &folder, int number) {
  const std::filesystem::path copy = folder.freshCopy(number);
  Run run;
  run.employees = folder.employees();
  run.punches = folder.punches();
  {
    // The recorder collects the computation's messages while it runs; the default is restored once
    // the block ends.
    outside::MessageRecorder quiet;
    outside::setMessages(&quiet);
    dbf::resetIoCounts();
    const Cpu cpu0 = cpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    // An incomplete run would make the figures meaningless: say so.
    if (!CALCORE(kFirst, kLast, ""))
      std::fprintf(stderr, "bench_calcore: the computation did not complete\n");
    run.computeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const Cpu cpu1 = cpuMs();
    // The CPU figure adds user and kernel time; the kernel part is also kept on its own.
    run.computeCpuMs = cpu1.user - cpu0.user + cpu1.sys - cpu0.sys;
    run.computeSysMs = cpu1.sys - cpu0.sys;
    run.computeCalls = dbf::ioCounts();
    outside::setMessages(nullptr);
  }
  // The scan's time includes opening the table and selecting its order, besides reading four
  // fields and the date of every punch.
  dbf::resetIoCounts();
  const auto t0 = std::chrono::steady_clock::now();
  tables::MOPERS m(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  m.selectOrder("OKCODD");
  {
    dbf::Table::ReadTransaction reading(*m.engine());
    size_t bytes = 0;
    for (m.goTop(); !m.eof(); m.skip(1)) {
      bytes += m.get("COD").size() + m.get("ORA").size() + m.get("COMM").size() + m.get("CAT").size();
      benchmark::DoNotOptimize(m.date("DATA"));
    }
    benchmark::DoNotOptimize(bytes);
  }
  run.scanMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  run.scanCalls = dbf::ioCounts();
  // Removing each copy right after its run keeps the disk use to the filled data plus one copy.
  if (!std::getenv("VDZ_BENCH_KEEP"))
    std::filesystem::remove_all(copy);
  return run;
}

// Sorts a copy of the values; an even count averages the two middle ones, so {3, 1, 2, 4} gives
// 2.5, and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main() {
  // Every run computes against the same today, 1 April 2026 at 08:00, whatever the real date.
  clock::ScopedFixedClock today({Date::fromYmd(2026, 4, 1), 8, 0, 0});
  int repeats = 3;
  if (const char *v = std::getenv("VDZ_BENCH_RUNS"))
    repeats = std::max(1, std::atoi(v));
  // All offices are filled before any run, so filling never overlaps the timed computations.
  std::vector<std::unique_ptr<Folder>> offices;
  for (int employees : employeeCounts())
    offices.push_back(std::make_unique<Folder>(employees));
  std::vector<std::vector<Run>> runs(offices.size());
  // Each round runs every size once before the next round begins, so a slow spell on the machine
  // is spread across sizes rather than landing on one.
  for (int k = 0; k < repeats; ++k)
    for (size_t i = 0; i < offices.size(); ++i) {
      const Run r = runOnce(*offices[i], k);
      const double n = double(r.punches);
      std::printf("\n%d employees, run %d: computation %.0f ms, scan %.1f ms, computation/scan %.1f (punches %zu)\n",
                  r.employees, k + 1, r.computeMs, r.scanMs, r.computeMs / r.scanMs, r.punches);
      bench::printIoHeader("calls per punch");
      bench::printIoLine("computation", r.computeCalls, n, r.computeMs);
      bench::printIoLine("scan", r.scanCalls, n, r.scanMs);
      std::fflush(stdout);
      runs[i].push_back(r);
    }
  // The cost of a punch as the office grows, against the smallest office:
  // each size's median run.
  const auto per = [](const std::vector<Run> &rs, auto field) {
    std::vector<double> v;
    for (const Run &r : rs)
      v.push_back(field(r) * 1000 / double(r.punches));
    return median(v);
  };
  const auto cpu = [&](size_t i) { return per(runs[i], [](const Run &r) { return r.computeCpuMs; }); };
  const auto calls = [&](size_t i) {
    // Dividing the call count by 1000 cancels the ×1000 inside per, so this yields calls per
    // punch.
    return per(runs[i], [](const Run &r) { return double(r.computeCalls.all()) / 1000; });
  };
  std::printf("\nmedians of %d runs\n%-10s %8s %14s %14s %14s %16s %12s %12s\n", repeats, "employees", "punches",
              "CPU us/punch", "of it kernel", "calls/punch", "wall us/punch", "CPU vs 1st", "calls vs 1st");
  // "vs 1st" divides by the first size in the list; with the defaults that is the office of 50.
  for (size_t i = 0; i < runs.size(); ++i)
    std::printf("%-10d %8zu %14.1f %14.1f %14.2f %16.1f %12.2f %12.2f\n", offices[i]->employees(),
                offices[i]->punches(), cpu(i), per(runs[i], [](const Run &r) { return r.computeSysMs; }), calls(i),
                per(runs[i], [](const Run &r) { return r.computeMs; }), cpu(i) / cpu(0), calls(i) / calls(0));
  // Lists each run's raw value, so the spread behind each median can be seen.
  std::printf("CPU us/punch of each run:");
  for (size_t i = 0; i < runs.size(); ++i) {
    std::printf("%s %d:", i ? ";" : "", offices[i]->employees());
    for (const Run &r : runs[i])
      std::printf(" %.1f", r.computeCpuMs * 1000 / double(r.punches));
  }
  std::printf("\n");
  bench::printPeakMemory();
  return 0;
}
