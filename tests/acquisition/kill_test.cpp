// A workstation that stops in the middle of importing a punch file and
// computing the hours, at a chosen write or killed at a random moment: the
// next operator imports the same file and computes again, with nobody
// cleaning anything by hand, and ends with exactly what a clean run gives.
#include "acquisition/HourComputation.h"
#include "acquisition/PunchImport.h"

#include "compute_fixture.h"
#include "shell/services/FileIni.h"
#include "support/crash.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

using namespace vdz;
using namespace compute_test;
using vdz::testsupport::ChildPlan;
using vdz::testsupport::ChildRun;

namespace {

constexpr int kEmployees = 5, kDays = 10;
#ifdef VDZ_SANITIZED
constexpr uint64_t kPoints = 5;
constexpr int kRandomSeconds = 12;
#else
constexpr uint64_t kPoints = 14;
constexpr int kRandomSeconds = 22;
#endif

class KilledRun : public ComputeFixture {
protected:
  void SetUp() override {
    ComputeFixture::SetUp();
    contract({});
    for (int e = 1; e <= kEmployees; ++e)
      employee(("100" + std::to_string(e)).c_str(), ("ADDETTO " + std::to_string(e)).c_str(), "1");
    // Four punches a day, the afternoon on a job order: 200 punches.
    std::ofstream f(file_, std::ios::binary);
    for (int d = 0; d < kDays; ++d) {
      const std::string date = (day + d).text();
      for (int e = 1; e <= kEmployees; ++e) {
        const std::string badge = "X100" + std::to_string(e);
        f << "01\t" << date << "\t08:0" << e << "\t" << badge << "\t0\tT001\r\n";
        f << "02\t" << date << "\t12:00:00\t" << badge << "\t0\tT001\r\n";
        f << "01\t" << date << "\t13:0" << e << "\t" << badge << "\t1234\tT001\r\n";
        f << "02\t" << date << "\t17:3" << e << "\t" << badge << "\t1234\tT001\r\n";
      }
    }
    f.close();
    snapshot_ = folder_.root() + "snapshot/";
    std::filesystem::copy(G().DIRMAIN, snapshot_, std::filesystem::copy_options::recursive);
    // What a run that is never interrupted leaves. Every run is a process of
    // its own, as on the workstations: this one only sets up and looks.
    const ChildRun clean = rerun("TESTER", "PC1");
    ASSERT_TRUE(clean.finished) << clean.failure;
    cleanPunches_ = punches();
    cleanRows_ = rows();
    ASSERT_EQ(cleanPunches_.size(), size_t(4 * kEmployees * kDays));
    restore();
  }

  // The data folder back as it was before any run.
  void restore() {
    std::filesystem::remove_all(G().DIRMAIN);
    std::filesystem::copy(snapshot_, G().DIRMAIN, std::filesystem::copy_options::recursive);
  }

  // A process of operator `oper` on `ws` that imports the file and computes
  // the period; it fails with what it was told when either is incomplete.
  ChildRun rerun(const char *oper, const char *ws) {
    return vdz::testsupport::runChild([&](const vdz::testsupport::Ack &ack, std::string &why) {
      as(oper, ws);
      messages_.clear();
      const PunchImportResult r = importPunchFile(file_);
      const bool complete = !r.failed && r.notStored == 0 && CALCORE(day, day + (kDays - 1), "");
      why = r.text;
      for (const auto &m : messages_.entries())
        why += "\n" + m.text;
      if (complete)
        ack("done");
      return complete;
    });
  }

  // Every punch as "badge date time job-order", sorted; a punch stored twice
  // shows twice.
  std::vector<std::string> punches() {
    tables::MOPERS t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    EXPECT_TRUE(t.selectOrder(size_t(0)));
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(AllTrim(t.get("COD")) + " " + t.date("DATA").text() + " " + AllTrim(t.get("ORA")) + " " +
                    AllTrim(t.get("COMM")));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The child: operator ROSSI on PC1 imports and computes.
  ChildRun stopped(const ChildPlan &plan) {
    return vdz::testsupport::runChild(
        [this](const vdz::testsupport::Ack &ack, std::string &why) {
          as("ROSSI", "PC1");
          const PunchImportResult r = importPunchFile(file_);
          if (r.failed || r.notStored > 0) {
            why = r.text;
            return false;
          }
          ack("imported");
          if (!CALCORE(day, day + (kDays - 1), "")) {
            why = "calcolo incompleto";
            return false;
          }
          ack("computed");
          return true;
        },
        plan);
  }

  // Another operator on another workstation runs the same import and
  // computation: it must complete and leave what the clean run left.
  void expectRerunEqualsCleanRun(const std::string &what) {
    SCOPED_TRACE(what);
    const ChildRun r = rerun("BIANCHI", "PC2");
    EXPECT_TRUE(r.finished) << r.failure;
    EXPECT_EQ(punches(), cleanPunches_);
    EXPECT_EQ(rows(), cleanRows_);
    EXPECT_EQ(RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front(), "");
    // The rerun released every lock it took. Rows the dead process left on
    // records nobody asked for again stay until someone does, and are then
    // taken over as stale.
    for (const std::string &row : heldLocks())
      EXPECT_NE(row.find(" ROSSI R PC1"), std::string::npos) << row;
  }

  // The lock rows that still name a lock, each as "F N U L I".
  std::vector<std::string> heldLocks() {
    tables::LOCK t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      if (!AllTrim(t.get("F")).empty())
        out.push_back(AllTrim(t.get("F")) + " " + AllTrim(t.get("N")) + " " + AllTrim(t.get("U")) + " " +
                      AllTrim(t.get("L")) + " " + AllTrim(t.get("I")));
    return out;
  }

  std::string file_ = std::filesystem::temp_directory_path().string() + "/vdz-kill-punches-" +
                      std::to_string(::getpid()) + ".txt";
  std::string snapshot_;
  std::vector<std::string> cleanPunches_, cleanRows_;

  void TearDown() override { std::filesystem::remove(file_); }
};

// Stopped at one write out of every stretch of the whole run's writes.
TEST_F(KilledRun, StoppedAtWritesAcrossTheRunTheNextOperatorFinishes) {
  const ChildRun whole = stopped({});
  ASSERT_TRUE(whole.finished) << whole.failure;
  ASSERT_GT(whole.writes, 0u);
  restore();
  const uint64_t stride = std::max<uint64_t>(1, whole.writes / kPoints);
  for (uint64_t n = 1; n <= whole.writes; n += stride) {
    const ChildRun r = stopped({n, -1});
    EXPECT_TRUE(r.stopped || r.finished) << "write " << n << ": " << r.failure;
    expectRerunEqualsCleanRun("stopped at write " + std::to_string(n) + " of " + std::to_string(whole.writes));
    restore();
  }
}

// Killed at random moments (the seed is printed; VDZ_SEED replays it).
TEST_F(KilledRun, KilledAtRandomMomentsTheNextOperatorFinishes) {
  const auto t0 = std::chrono::steady_clock::now();
  const ChildRun whole = stopped({});
  ASSERT_TRUE(whole.finished) << whole.failure;
  const long span = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  restore();
  std::mt19937_64 rng(vdz::testsupport::trialSeed("KilledRun"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRandomSeconds);
  for (int trial = 0; trial < 16 && std::chrono::steady_clock::now() < deadline; ++trial) {
    const long after = long(rng() % uint64_t(std::max(1L, span)));
    const ChildRun r = stopped({0, after});
    EXPECT_TRUE(r.killed || r.finished) << r.failure;
    expectRerunEqualsCleanRun("killed after " + std::to_string(after) + " us");
    restore();
  }
}

} // namespace
