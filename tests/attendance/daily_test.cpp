// The daily list: which row it stands on, and what a deletion leaves.
#include "attendance/DailyList.h"

#include "attendance_fixture.h"
#include "platform/outside/locks.h"
#include "platform/xbase.h"

#include <gtest/gtest.h>

using namespace vdz;
namespace vt = vdz::testing;
using vdz::testing::d;
using Kind = outside::MessageRecorder::Kind;

namespace {

class Daily : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(data.create(), "");
    tables::ROVU t(tableFolders());
    // Tuesday 5: Rossi on two job orders, Bianchi once; a Permesso period
    // for Bianchi from 4 to 6 and a Ferie day on 6 that must stay.
    for (vt::Fields f : {
             vt::Fields{{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COMM", "         9"}, {"OREC", " 4:00"}},
             vt::Fields{{"DATA", d(5)}, {"NOME", "ROSSI MARIO"}, {"COMM", "         7"}, {"OREC", " 4:00"}},
             vt::Fields{{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"OREC", " 8:00"}},
             vt::Fields{{"DATA", d(4)}, {"NOME", "BIANCHI ANNA"}, {"GASS", "   2"}, {"ASSDAL", d(4)}, {"ASSAL", d(6)}},
             vt::Fields{{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"GASS", "   2"}, {"ASSDAL", d(4)}, {"ASSAL", d(6)}},
             vt::Fields{{"DATA", d(6)}, {"NOME", "BIANCHI ANNA"}, {"GASS", "   1"}, {"COMM", "         7"}},
             vt::Fields{{"DATA", d(5)}, {"NOME", "BIANCHI ANNA"}, {"GASS", "   2"}, {"COMM", "         8"},
                             {"ASSDAL", d(4)}, {"ASSAL", d(6)}},
             // Friday 8: Rossi alone, on two job orders written in reverse order.
             vt::Fields{{"DATA", d(8)}, {"NOME", "ROSSI MARIO"}, {"COMM", "         9"}, {"OREC", " 3:00"}},
             vt::Fields{{"DATA", d(8)}, {"NOME", "ROSSI MARIO"}, {"COMM", "         7"}, {"OREC", " 5:00"}},
         })
      ASSERT_EQ(vt::addRow(t, f), "");
  }
  static std::string where(tables::ROVU &r) {
    return r.eof() ? std::string("EOF") : AllTrim(r.get("NOME")) + "/" + AllTrim(r.get("COMM"));
  }
  static size_t count(const Date &day) {
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::string none;
    FILTRA(t, day, none);
    size_t n = 0;
    for (t.goTop(); !t.eof(); t.skip())
      ++n;
    return n;
  }
  vt::AttendanceData data;
};

TEST_F(Daily, FiltraStandsOnTheEmployeeOrTheFirstRow) {
  struct Case {
    const char *name;
    Date day;
    const char *snome;
    bool empty;
    const char *at, *snomeAfter;
    std::string listed; // the day's rows in list order
  };
  const std::string day5 = "BIANCHI ANNA/ BIANCHI ANNA/8 ROSSI MARIO/7 ROSSI MARIO/9 ";
  tables::ROVU rovu(tableFolders());
  for (const Case &c : {
           Case{"empty day", d(7), "ROSSI MARIO", true, "EOF", "", ""},
           Case{"no employee: the first row", d(5), "", false, "BIANCHI ANNA/", "BIANCHI ANNA", day5},
           Case{"the employee's first row", d(5), "ROSSI MARIO", false, "ROSSI MARIO/7", "ROSSI MARIO", day5},
           Case{"sought whole, not by prefix", d(5), "ROSSI", false, "BIANCHI ANNA/", "BIANCHI ANNA", day5},
           Case{"employee absent that day", d(6), "ROSSI MARIO", false, "BIANCHI ANNA/", "BIANCHI ANNA",
                "BIANCHI ANNA/ BIANCHI ANNA/7 "},
           Case{"two job orders", d(8), "ROSSI MARIO", false, "ROSSI MARIO/7", "ROSSI MARIO",
                "ROSSI MARIO/7 ROSSI MARIO/9 "},
       }) {
    SCOPED_TRACE(c.name);
    std::string snome = c.snome;
    EXPECT_EQ(FILTRA(rovu, c.day, snome), c.empty);
    EXPECT_EQ(where(rovu), c.at);
    EXPECT_EQ(AllTrim(snome), c.snomeAfter);
    std::string listed;
    for (rovu.goTop(); !rovu.eof(); rovu.skip())
      listed += where(rovu) + " ";
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(Daily, DeletingRowsAndPeriods) {
  tables::ROVU rovu(tableFolders());
  std::string snome = "ROSSI MARIO";
  ASSERT_FALSE(FILTRA(rovu, d(5), snome));
  // Declined: nothing.
  EXPECT_FALSE(ELIMINA(nullptr, rovu, d(5)));
  EXPECT_EQ(count(d(5)), 4u);
  // Rossi on job order 9 goes; the row before it stays current.
  rovu.skip();
  ASSERT_EQ(where(rovu), "ROSSI MARIO/9");
  data.messages.answer(true);
  EXPECT_FALSE(ELIMINA(nullptr, rovu, d(5)));
  EXPECT_EQ(where(rovu), "ROSSI MARIO/7");
  EXPECT_EQ(count(d(5)), 3u);

  // A row held by another operator on another workstation stays, with the Warning.
  vt::actAs("ALTRO", "PC2");
  ASSERT_EQ(outside::BRec(*rovu.engine(), rovu.recNo(), 5, "PRESFORM:POSTINIT"), "");
  vt::actAs("TESTER", "PC1");
  data.messages.answer(true);
  EXPECT_FALSE(ELIMINA(nullptr, rovu, d(5)));
  EXPECT_EQ(where(rovu), "ROSSI MARIO/7");
  EXPECT_EQ(data.messages.texts(Kind::Warning),
            std::vector<std::string>{"L'utente ALTRO sta visualizzando i dati selezionati !\r"
                                     "Riprovare la modifica più tardi."});

  // The period: every day of it for that code goes, the Ferie day stays;
  // the list stands on the first row left of the day.
  snome = "BIANCHI ANNA";
  FILTRA(rovu, d(5), snome);
  rovu.skip();
  ASSERT_EQ(where(rovu), "BIANCHI ANNA/8");
  data.messages.clear();
  data.messages.answer(true);
  EXPECT_FALSE(ELIMINA(nullptr, rovu, d(5)));
  EXPECT_EQ(data.messages.texts(Kind::Conferma).size(), 1u); // the writer asks nothing more
  EXPECT_EQ(data.messages.texts(Kind::Conferma)[0].substr(0, 58),
            "Le Ore selezionate sono riferite al periodo\rdal 04/05/15 a");
  EXPECT_EQ(where(rovu), "BIANCHI ANNA/");
  EXPECT_EQ(count(d(4)), 0u);
  EXPECT_EQ(count(d(6)), 1u);

  // The only row of a day.
  snome.clear();
  FILTRA(rovu, d(6), snome);
  data.messages.answer(true);
  EXPECT_TRUE(ELIMINA(nullptr, rovu, d(6)));
  vt::actAs("ALTRO", "PC2");
}

} // namespace
