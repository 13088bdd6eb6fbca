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

TEST(TextCodec, EscapeControlsKeepsATextOnOneLine) {
  struct Case {
    const char *text;
    const char *escaped;
  };
  const Case cases[] = {
      {"x;touch $HOME.pwned;#.log", "x;touch $HOME.pwned;#.log"},
      {"riga\r\n[01/01/99-00:00:00] falsa", "riga\\r\\n[01/01/99-00:00:00] falsa"},
      {"a\tb\x1b[2Jc\x7f", "a\\tb\\x1B[2Jc\\x7F"},
      {"\xc2\x85 \xe2\x80\xa8 \xe2\x80\xa9", "\\x85 \\u2028 \\u2029"}, // NEL and the Unicode line ends
      {"Perché è così \\ C:\\dati", "Perché è così \\ C:\\dati"},
      {"x\x80y", "x\xef\xbf\xbdy"}, // a malformed byte stays one character
  };
  for (const Case &c : cases)
    EXPECT_EQ(vdz::textcodec::escapeControls(c.text), c.escaped) << c.text;
}
