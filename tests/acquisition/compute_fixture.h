#pragma once
// A fresh data folder for the hour computation: the globals pointing at it,
// the lock library set up for operator TESTER on PC1, today fixed, messages
// and progress windows recorded, and helpers to add employees, contracts,
// lateness steps, supplement codes, holidays, job orders and punches and to
// read the attendance rows and punch marks back.
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Progress.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/progress_recorder.h"
#include "tables/TableServer.h"
#include "tables/Values.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace compute_test {

// A weekly schedule used on all seven days.
struct Contract {
  const char *code = "1";
  int type = 1;
  const char *morningIn = "08:00";
  const char *morningOut = "12:00";
  const char *afternoonIn = "14:00";
  const char *afternoonOut = "18:00";
  int pause = 0;
  bool earlyEntry = false;
  int roundIn = 0;
  int roundOr = 0;
  int deduction = 0;
  int overtime = 0;
  bool wholeOvertime = false;
  const char *dailyTotal = "08:00";
  const char *description = "";
  const int *weekPauses = nullptr; // seven breaks, Sunday first; else `pause` on every day
};

// A contract of the given type, or one changed by `f`, for tables of cases.
inline Contract typed(int type) {
  Contract c;
  c.type = type;
  return c;
}
inline Contract with(Contract c, void (*f)(Contract &)) {
  f(c);
  return c;
}

struct Punch {
  const char *time;
  const char *comm = "";
  const char *cat = "";
  const char *tmov = "";
  int dayOffset = 0; // days after the fixture's day
};

inline vdz::Date D(int y, int m, int d) { return vdz::Date::fromYmd(y, m, d); }

// The fields of an attendance row as ComputeFixture::rows() gives it:
// "dd/mm NAME", COMM, ORE, OREC, GASS, TGAS, DESCOM.
inline std::vector<std::string> rowFields(const std::string &row) {
  std::vector<std::string> f;
  std::stringstream in(row);
  for (std::string part; std::getline(in, part, '|');)
    f.push_back(part);
  return f;
}

class ComputeFixture : public ::testing::Test {
protected:
  // Tuesday; today is later in the month.
  const vdz::Date day = D(2026, 3, 3);

  void SetUp() override {
    ASSERT_EQ(folder_.create(false, &clock_), "");
    vdz::G().INAVVIO = false;
    as("TESTER", "PC1");
    jobOrder("1234", "Cantiere nord", "R");
    jobOrder("5678", "Officina", "R");
    jobOrder("999", "Chiusa", "V");
  }

  // This process acts as operator `oper` on workstation `ws`.
  static void as(const std::string &oper, const std::string &ws) { vdz::testing::actAs(oper, ws); }

  static void put(vdz::tables::TableServer &t, const char *f, const std::string &v) {
    EXPECT_TRUE(t.put(f, v).ok()) << f << "=" << v;
  }
  static void put(vdz::tables::TableServer &t, const char *f, double v) {
    EXPECT_TRUE(t.put(f, v).ok()) << f;
  }

  void contract(const Contract &c) {
    vdz::tables::CONTR t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "CODCO", vdz::tables::padCodco(c.code));
    put(t, "DESCO", *c.description ? std::string(c.description) : std::string("Contratto ") + c.code);
    for (int d = 1; d <= 7; ++d) {
      const std::string s = std::to_string(d);
      put(t, ("MIN" + s).c_str(), c.morningIn);
      put(t, ("MOUT" + s).c_str(), c.morningOut);
      put(t, ("PIN" + s).c_str(), c.afternoonIn);
      put(t, ("POUT" + s).c_str(), c.afternoonOut);
      put(t, ("PAUS" + s).c_str(), c.weekPauses ? c.weekPauses[d - 1] : c.pause);
      put(t, ("TOTG" + s).c_str(), c.dailyTotal);
    }
    EXPECT_TRUE(t.put("INANT", c.earlyEntry).ok());
    EXPECT_TRUE(t.put("TUTSTRA", c.wholeOvertime).ok());
    put(t, "ROUNDIN", c.roundIn);
    put(t, "ROUNDOR", c.roundOr);
    put(t, "TGORE", c.deduction);
    put(t, "TSTRA", c.overtime);
    put(t, "TOR", c.type);
    EXPECT_TRUE(t.commit().ok());
  }

  void lateness(const char *code, int rit, int pen) {
    vdz::tables::RIT t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "CODCO", vdz::tables::padCodco(code));
    put(t, "RIT", rit);
    put(t, "PEN", pen);
    EXPECT_TRUE(t.commit().ok());
  }

  void employee(const char *cod, const char *nome, const char *codco) {
    vdz::tables::MACCOP t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "COD", cod);
    put(t, "NOME", nome);
    put(t, "CODCO", *codco ? vdz::tables::padCodco(codco) : std::string());
    put(t, "DITTA", "Ditta Uno");
    put(t, "REPARTO", "Produzione");
    EXPECT_TRUE(t.commit().ok());
  }

  void supplement(const char *code, const char *gapp, const char *orapp, const char *from, const char *to,
                  int perc) {
    vdz::tables::CAAS t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "CAAS", vdz::tables::padCaas(code));
    put(t, "DESAS", std::string("Suppl. ") + code);
    put(t, "TIPOG", " 3");
    put(t, "GAPP", gapp);
    put(t, "ORAPP", orapp);
    put(t, "INTORE1", from);
    put(t, "INTORE2", to);
    put(t, "PERC", perc);
    EXPECT_TRUE(t.commit().ok());
  }

  void holiday(const char *ddmm) {
    vdz::tables::FESTE t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "FESTA", "Festa");
    put(t, "DATA", ddmm);
    EXPECT_TRUE(t.commit().ok());
  }

  void jobOrder(const char *nprot, const char *descr, const char *stato) {
    vdz::tables::COMMESSE t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "NPROT", vdz::tables::padNprot(nprot));
    put(t, "DESCRIZ", descr);
    put(t, "CANTIERE", std::string("Sede ") + nprot);
    put(t, "STATO", stato);
    EXPECT_TRUE(t.commit().ok());
  }

  std::uint32_t punch(const char *cod, const char *nome, const vdz::Date &d, const Punch &p,
                      const char *ok = " ") {
    vdz::tables::MOPERS t(vdz::tableFolders());
    EXPECT_TRUE(t.append().ok());
    put(t, "COD", cod);
    put(t, "NOME", nome);
    put(t, "COMM", *p.comm ? vdz::tables::padNprot(p.comm) : std::string());
    put(t, "TMOV", p.tmov);
    EXPECT_TRUE(t.put("DATA", d + p.dayOffset).ok());
    put(t, "ORA", p.time);
    put(t, "CAT", p.cat);
    put(t, "OK", ok);
    EXPECT_TRUE(t.commit().ok());
    return t.recNo();
  }

  // A ROVU row written by hand (or by an earlier run).
  void rovuRow(const vdz::Date &d, const char *nome, const char *comm, const char *ore, const char *orec,
               const char *gass = "", const char *tgas = "") {
    vdz::tables::ROVU t(vdz::tableFolders());
    ASSERT_TRUE(t.append().ok());
    put(t, "COD", "1");
    put(t, "NOME", nome);
    put(t, "COMM", *comm ? vdz::tables::rovuComm(comm) : std::string());
    EXPECT_TRUE(t.put("DATA", d).ok());
    put(t, "ORE", ore);
    put(t, "OREC", orec);
    put(t, "GASS", gass);
    put(t, "TGAS", tgas);
    EXPECT_TRUE(t.commit().ok());
  }

  // Attendance rows in DNOME order (then record order), each as
  // "dd/mm NAME|COMM|ORE|OREC|GASS|TGAS|DESCOM" with the fields trimmed.
  std::vector<std::string> rows() {
    vdz::tables::ROVU t(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    t.selectOrder("DNOME");
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1)) {
      using vdz::AllTrim;
      out.push_back(vdz::Left(t.date("DATA").text(), 5) + " " + AllTrim(t.get("NOME")) + "|" +
                    AllTrim(t.get("COMM")) + "|" + AllTrim(t.get("ORE")) + "|" + AllTrim(t.get("OREC")) + "|" +
                    AllTrim(t.get("GASS")) + "|" + vdz::RTrim(t.get("TGAS")) + "|" + AllTrim(t.get("DESCOM")));
    }
    return out;
  }

  // The OK marks of every punch in record order ("X" or "_").
  std::string marks() {
    vdz::tables::MOPERS t(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    t.selectOrder(size_t(0));
    std::string out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out += vdz::AllTrim(t.get("OK")).empty() ? "_" : vdz::AllTrim(t.get("OK"));
    return out;
  }

  // Lock rows still in the lock table.
  size_t lockRows() {
    vdz::tables::LOCK t(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
    size_t n = 0;
    for (t.goTop(); !t.eof(); t.skip(1))
      ++n;
    return n;
  }

  vdz::clock::ScopedFixedClock clock_{{D(2026, 3, 20), 9, 0, 0}};
  vdz::testing::ScratchDataFolder folder_;
  vdz::outside::ScopedRecorder messages_;
  vdz::ScopedProgressRecorder progress_;
};

} // namespace compute_test
