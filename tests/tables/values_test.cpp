#include "tables/Values.h"

#include <gtest/gtest.h>

using namespace vdz;
using namespace vdz::tables;

TEST(TableValues, CodesArePaddedOneWayEverywhere) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {padNprot("7"), "         7"},          {padNprot(" 123 "), "       123"},
      {keyOpenJobOrder("7"), "R         7"},   {rovuComm("7"), "         7  "},
      {rovuComm(""), std::string(12, ' ')},   {padCodco(7), " 7"},
      {padCodco("12"), "12"},                 {padCodco(" 7 "), " 7"},
      {padCaas("1"), "   1"},                  {padCodu(12), "0012"},
      {padOperCod("7 "), " 7"},               {padMatr("123"), "      123"},
      {employeeName(" Rossi ", " Mario"), "Rossi Mario"},
      {employeeName(std::string(20, 'A'), std::string(20, 'B')), std::string(20, 'A') + " " + std::string(14, 'B')},
      {badgeCode("  1001"), "1001"},          {exactKey("10", 10), "10        "},
      {keyPunchCodata("1001", Date::fromYmd(2026, 3, 2), "08:00:00"), "1001      2026030208:00:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.want);
}

TEST(TableValues, ReservedJobOrderNumbers) {
  EXPECT_TRUE(isReservedNprot("007"));
  EXPECT_TRUE(isReservedNprot("  00AB"));
  EXPECT_FALSE(isReservedNprot("700"));
  EXPECT_FALSE(isReservedNprot("0"));
}
