#include "platform/textcodec.h"

#include <gtest/gtest.h>

using namespace vdz::textcodec;

TEST(TextCodec, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, char(b));
    EXPECT_EQ(fromUtf8(toUtf8(one)), one) << "byte " << b;
  }
}

TEST(TextCodec, KnownCharacters) {
  struct Case {
    unsigned char byte;
    const char *utf8;
  };
  const Case cases[] = {
      {0x80, "\u20AC"}, {0x8A, "\u0160"}, {0x92, "\u2019"}, {0x96, "\u2013"},
      {0x9F, "\u0178"}, {0xE0, "\u00E0"}, {0xE8, "\u00E8"}, {0xE9, "\u00E9"},
      {0xF9, "\u00F9"}, {0xB0, "\u00B0"}, {'A', "A"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(toUtf8(std::string(1, char(c.byte))), c.utf8);
    EXPECT_EQ(fromUtf8(c.utf8), std::string(1, char(c.byte)));
  }
}

TEST(TextCodec, UnrepresentableAndMalformedBecomeReplacement) {
  EXPECT_EQ(fromUtf8("a\u4E2Db"), "a?b");
  EXPECT_FALSE(representable("\u4E2D"));
  EXPECT_TRUE(representable("Perché è così"));
  // A lone continuation byte, a truncated sequence, an overlong form.
  EXPECT_EQ(fromUtf8("x\x80y"), "x?y");
  EXPECT_EQ(fromUtf8("x\xC3"), "x?");
  EXPECT_EQ(fromUtf8("\xC0\xAF"), "??");
}
