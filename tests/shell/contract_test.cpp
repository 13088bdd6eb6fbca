#include "lookups_fixture.h"

#include "platform/xbase.h"
#include "shell/lookups/Contract.h"
#include "support/message_recorder.h"

#include <filesystem>

using namespace vdz;
using namespace vdz::tables;

namespace {

class ContractDetail : public DemoDataFolder {
protected:
  void SetUp() override {
    DemoDataFolder::SetUp();
    // Contract 10, whose code begins like contract 1's once trimmed, with a
    // ladder written out of order and a Saturday whose total was never filled.
    add<CONTR>({{"CODCO", "10"},
                {"DESCO", "Turno notte"},
                {"TOR", 4},
                {"ORESET", 38.5},
                {"INANT", true},
                {"ROUNDIN", 10},
                {"ROUNDOR", 5},
                {"TGORE", 30},
                {"TSTRA", 20},
                {"TUTSTRA", true},
                {"FEST1", true},
                {"MIN2", "22:00"},
                {"POUT2", "06:00"},
                {"PAUS2", 30},
                {"TOTG2", "07:30"},
                {"MIN7", "22:00"}});
    RIT r(tableFolders());
    for (int rit : {5, 15, 10})
      add(r, {{"CODCO", "10"}, {"RIT", rit}, {"PEN", rit * 2}});
  }
};

TEST_F(ContractDetail, ReadsEveryPositionOfTheStoredContract) {
  RIT rit(tableFolders());
  rit.selectOrder("CodCon");
  const DETTCONTR d = DETTCO("10", nullptr, &rit);
  EXPECT_EQ(d.scheduleType, 4);
  EXPECT_EQ(TIPICONTR(d.scheduleType), "Turno fisso");
  EXPECT_DOUBLE_EQ(d.weeklyHours, 38.5);
  EXPECT_TRUE(d.earlyEntry);
  EXPECT_EQ(d.entryExitRounding, 10);
  EXPECT_EQ(d.dailyTotalRounding, 5);
  EXPECT_EQ(d.dailyDeduction, 30);
  EXPECT_EQ(d.overtimeThreshold, 20);
  EXPECT_TRUE(d.wholeOvertime);
  // Day 1 is Sunday; day 2 Monday carries the night shift.
  EXPECT_TRUE(d.day(1).dayOff);
  const GIORNOCONTR monday{false, "22:00", "     ", "     ", "06:00", 30, "07:30"};
  EXPECT_EQ(d.day(2), monday);
  // A band without a daily total: the band stays as stored, the total reads "00:00".
  EXPECT_EQ(d.day(7).morningIn, "22:00");
  EXPECT_EQ(d.day(7).morningOut, "     ");
  EXPECT_EQ(d.day(7).dailyTotal, "00:00");
  // The ladder comes in ascending order of delay whatever the order of entry.
  EXPECT_EQ(d.ladder, (std::vector<RITPEN>{{5, 10}, {10, 20}, {15, 30}}));
}

TEST_F(ContractDetail, CodesAreSoughtWhole) {
  struct Case {
    const char *code;
    int type;
    size_t ladder;
  };
  const Case cases[] = {
      {" 1", 2, 2}, // demo contract, two lateness rows
      {"1", 2, 2},  // the short form right-aligns to " 1", never reaches "10"
      {"10", 4, 3},
      {" 2", 1, 0},
      {"99", 0, 0}, // unknown
      {"", 0, 0},   // an employee without contract must not get the first one
      {"  ", 0, 0},
  };
  for (const auto &c : cases) {
    RIT rit(tableFolders());
    const DETTCONTR d = DETTCO(c.code, nullptr, &rit);
    EXPECT_EQ(d.scheduleType, c.type) << "'" << c.code << "'";
    EXPECT_EQ(d.ladder.size(), c.ladder) << "'" << c.code << "'";
  }
}

TEST_F(ContractDetail, UnknownCodeGivesTheEmptyDetailWithSevenDays) {
  const DETTCONTR d = DETTCO("77");
  const GIORNOCONTR blank{false, "     ", "     ", "     ", "     ", 0, "00:00"};
  for (int dow = 1; dow <= 7; ++dow)
    EXPECT_EQ(d.day(dow), blank) << dow;
  EXPECT_EQ(d.scheduleType, 0);
  EXPECT_EQ(d.weeklyHours, 0);
  EXPECT_FALSE(d.earlyEntry || d.wholeOvertime);
  EXPECT_EQ(d.entryExitRounding + d.dailyTotalRounding + d.dailyDeduction + d.overtimeThreshold, 0);
  EXPECT_TRUE(d.ladder.empty());
  // A day of week out of range reads as an empty day, never past the week.
  EXPECT_EQ(d.day(0), blank);
  EXPECT_EQ(d.day(8), blank);
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(ContractDetail, CallerServersAreLeftOnTheContractAndScoped) {
  CONTR contr(tableFolders());
  contr.selectOrder("DesCon");
  RIT rit(tableFolders());
  rit.selectOrder("CodCon");
  const DETTCONTR d = DETTCO(" 1", &contr, &rit);
  EXPECT_EQ(d.scheduleType, 2);
  EXPECT_TRUE(contr.isOpen());
  EXPECT_EQ(contr.currentOrder(), "CODCON");
  EXPECT_EQ(contr.get("CODCO"), " 1");
  // The lateness server stays scoped to contract 1: past its last row, and
  // from the top it sees contract 1's rows only.
  EXPECT_TRUE(rit.eof());
  rit.goTop();
  int rows = 0;
  for (; !rit.eof(); rit.skip(1), ++rows)
    EXPECT_EQ(rit.get("CODCO"), " 1");
  EXPECT_EQ(rows, 2);
  // The monday of the demo contract, read through the caller's server.
  EXPECT_EQ(d.day(2).morningIn, "08:00");
  EXPECT_EQ(d.day(2).afternoonOut, "17:00");
  EXPECT_EQ(d.day(2).dailyTotal, "08:00");
  EXPECT_EQ(d.entryExitRounding, 15);
}

TEST_F(ContractDetail, MissingContractTableGivesTheEmptyDetailAfterItsOpenCheck) {
  std::filesystem::remove(G().DIRARC + "contr.qmx");
  const DETTCONTR d = DETTCO(" 1");
  EXPECT_EQ(d.scheduleType, 0);
  EXPECT_EQ(d.day(2).morningIn, "     ");
  EXPECT_EQ(d.day(2).dailyTotal, "00:00");
  ASSERT_EQ(messages_.texts(outside::MessageRecorder::Kind::Error).size(), 1u);
}

TEST_F(ContractDetail, CodeAndDescriptionTranslate) {
  struct Case {
    const char *in;
    bool byCode;
    std::string out;
  };
  const Case cases[] = {
      {" 1", true, PadR("Fisso 40 ore", 25)},
      {"1", true, PadR("Fisso 40 ore", 25)},
      {"10", true, PadR("Turno notte", 25)},
      {"55", true, std::string(25, ' ')},
      {"", true, std::string(25, ' ')},
      {"Flessibile 36 ore", false, " 2"},
      {"  Turno notte ", false, "10"},
      {"Fisso", false, "  "}, // the beginning of a description is not the description
      {"", false, "  "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.byCode ? CODCO2DES(c.in) : DESCO2COD(c.in), c.out) << "'" << c.in << "'";
}

TEST(ScheduleTypes, NamesByTypeNumber) {
  const std::pair<int, std::string_view> cases[] = {{0, ""},         {1, "Flessibile"},  {2, "Fisso"},
                                                    {3, "Turno flessibile"}, {4, "Turno fisso"},
                                                    {5, "A Chiamata"}, {6, ""}};
  for (const auto &[type, name] : cases)
    EXPECT_EQ(TIPICONTR(type), name) << type;
}

} // namespace
