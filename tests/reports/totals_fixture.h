/*
 * Each report test gets a new folder created against the fixed clock and acts as TESTER on PC1,
 * and only after that opens ROVU on the table folders. Tests then fill ROVU one attendance row per
 * call to add, and TearDown closes ROVU before the members go.
 */
#pragma once
// A scratch data folder for the job-order and totals reports: today fixed on
// Wednesday 15 June 2011, messages recorded, attendance rows added by the
// test.
#include "attendance/attendance_fixture.h"
#include "platform/xbase.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace totalstest {

namespace vt = vdz::testing;
using vdz::Date;

// The year defaults to 2011, so day(1, 3) is 1 March 2011 and day(31, 12, 2010) is the day before
// the year starts.
inline Date day(int d, int m, int y = 2011) { return Date::fromYmd(y, m, d); }

// One attendance record: who, when, where, paid hours.
struct Rec {
  const char *cod;
  const char *nome;
  Date data;
  const char *comm;
  const char *descom;
  const char *ditta;
  const char *cant;
  const char *linea;
  const char *orec;
};

class TotalsData : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(folder.create(false, &clock), "");
    vt::actAs("TESTER", "PC1");
    rovuServer = std::make_unique<vdz::tables::ROVU>(vdz::tableFolders());
  }
  void TearDown() override { rovuServer.reset(); }

  // Every field goes in as text except DATA; addRow answers "" on success, so any other text fails
  // the test and is shown.
  void add(const Rec &r) {
    ASSERT_EQ(vt::addRow(rovu(), {{"COD", r.cod},
                                  {"NOME", r.nome},
                                  {"DATA", r.data},
                                  {"COMM", r.comm},
                                  {"DESCOM", r.descom},
                                  {"DITTA", r.ditta},
                                  {"CANT", r.cant},
                                  {"LINEA", r.linea},
                                  {"OREC", r.orec}}),
              "");
  }

  vdz::tables::ROVU &rovu() { return *rovuServer; }

  // Fixed at 10 o'clock on 15 June 2011, the today that the date checks of the reports are
  // measured against.
  vdz::clock::ScopedFixedClock clock{vdz::clock::DateTime{day(15, 6), 10}};
  vdz::outside::ScopedRecorder boxes;
  vt::ScratchDataFolder folder;
  std::unique_ptr<vdz::tables::ROVU> rovuServer;
};

} // namespace totalstest
