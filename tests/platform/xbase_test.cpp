#include "platform/xbase.h"

#include <gtest/gtest.h>

using namespace vdz;

TEST(XBase, PaddingCountsCharactersNotBytes) {
  EXPECT_EQ(PadR("città", 7), "città  ");
  EXPECT_EQ(PadL("è", 3), "  è");
  EXPECT_EQ(PadR("perché sì", 6), "perché");
  EXPECT_EQ(PadL("12345", 3), "123");
  EXPECT_EQ(PadL("7", 4, '0'), "0007");
  EXPECT_EQ(PadC("ab", 5), " ab  ");
  EXPECT_EQ(CharLen("àèìòù"), 5u);
}

TEST(XBase, SubStrLeftRight) {
  struct Case {
    const char *s;
    long start;
    size_t count;
    const char *want;
  };
  const Case cases[] = {
      {"abcdef", 2, 3, "bcd"},   {"abcdef", 0, 2, "ab"},     {"abcdef", 5, 10, "ef"},
      {"abcdef", 7, 1, ""},      {"abcdef", -2, 1, "e"},     {"àbçdé", 2, 3, "bçd"},
      {"àbçdé", 4, std::string::npos, "dé"}, {"", 1, 1, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SubStr(c.s, c.start, c.count), c.want) << c.s << " " << c.start;
  EXPECT_EQ(Left("àèì", 2), "àè");
  EXPECT_EQ(Right("àèì", 2), "èì");
  EXPECT_EQ(Right("ab", 5), "ab");
}

TEST(XBase, TrimsOnlyBlanks) {
  EXPECT_EQ(AllTrim("  a b  "), "a b");
  EXPECT_EQ(AllTrim("    "), "");
  EXPECT_EQ(LTrim("  x "), "x ");
  EXPECT_EQ(RTrim("  x "), "  x");
  EXPECT_EQ(AllTrim("\tx\t"), "\tx\t");
}

TEST(XBase, CaseMappingCoversAccentedLetters) {
  EXPECT_EQ(Upper("perché così àèìòù ÿ"), "PERCHÉ COSÌ ÀÈÌÒÙ Ÿ");
  EXPECT_EQ(Lower("NICOLÒ"), "nicolò");
  EXPECT_EQ(Proper("mario ROSSI d'ANGELO"), "Mario Rossi D'Angelo");
  EXPECT_EQ(Proper("àlba"), "Àlba");
}

TEST(XBase, ValReadsTheLeadingNumber) {
  struct Case {
    const char *s;
    double want;
  };
  const Case cases[] = {{"", 0},      {"abc", 0},   {"  42", 42},  {"-7x", -7},
                        {"+3", 3},    {"1.5", 1.5}, {"08", 8},     {"12,5", 12},
                        {" -0.25", -0.25}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(Val(c.s), c.want) << c.s;
}

TEST(XBase, StrFormatsRoundsAndOverflowsToAsterisks) {
  EXPECT_EQ(Str(42), "        42");
  EXPECT_EQ(Str(7, 2), " 7");
  EXPECT_EQ(Str(3.14159, 6, 2), "  3.14");
  EXPECT_EQ(Str(2.675, 5, 2), " 2.68");
  EXPECT_EQ(Str(-2.5, 4, 0), "  -3");
  EXPECT_EQ(Str(123, 2), "**");
  EXPECT_EQ(Str(-0.001, 5, 2), " 0.00");
  EXPECT_EQ(StrZero(7, 3), "007");
  EXPECT_EQ(StrZero(-7, 4), "-007");
}

TEST(XBase, AtAndReplicate) {
  EXPECT_EQ(At("c", "àbc"), 3u);
  EXPECT_EQ(At("z", "abc"), 0u);
  EXPECT_EQ(Replicate("ab", 3), "ababab");
}
