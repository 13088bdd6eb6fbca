// The terminal list read from written term.ini files, and the framing of
// commands with its worked values.
#include "acquisition/Terminals.h"
#include "shell/services/Globals.h"
#include "support/files.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test points the data folder at a fresh scratch folder and puts back the whole saved Globals
// afterwards, so GTERM reads only the term.ini written here and later tests see the old folder
// again.
class TermIni : public ::testing::Test {
protected:
  void SetUp() override {
    // If the folder could not be made, the test stops here, before any global is changed, so
    // TearDown has nothing to restore.
    ASSERT_TRUE(folder_.made());
    // The globals are copied before setDataFolder changes them; TearDown restores this copy.
    saved_ = vdz::G();
    vdz::setDataFolder(vdz::G(), folder_.path() + "/");
  }
  void TearDown() override { vdz::G() = saved_; }

  // Writes term.ini (Windows-1252, CR LF) in the data folder.
  void write(const std::string &content) const {
    // Binary mode keeps the CR LF and the single Windows-1252 bytes exactly as given, with no
    // newline translation on the way to disk.
    std::ofstream(folder_.path() + "/term.ini", std::ios::binary) << content;
  }
  // Only the fields of each entry are kept, so a whole list compares as a plain vector of string
  // vectors.
  static Rows rows(const std::vector<vdz::DEFTERM> &list) {
    Rows out;
    for (const auto &t : list)
      out.push_back(t.fields);
    return out;
  }

  vdz::testing::ScratchFolder folder_{"vdz-termini"};
  vdz::Globals saved_;
};

TEST_F(TermIni, ListsOfWrittenFiles) {
  const std::string e;
  const std::string longName(71, 'x'); // with the rest of its line, 90 characters
  struct Case {
    const char *what;
    std::optional<std::string> file; // none: no file
    Rows expected;
  };
  // The cases show the expected reading rules. Section and key names match in any case. Only keys
  // 1 to N are read, so key 3 is ignored when N=2, and a missing key still yields a row. The whole
  // value is trimmed, but single fields are not. Rows are padded to six fields, longer rows are
  // kept whole, and the byte E8 comes back as UTF-8 C3 A8.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {}},
      {"no section", "[Altro]\r\nN=1\r\n1=A,T,h,7,p,1\r\n", {}},
      {"N missing", "[Term]\r\n1=A,T,h,7,p,1\r\n", {}},
      {"N zero", "[Term]\r\nN=0\r\n1=A,T,h,7,p,1\r\n", {}},
      {"N not a number", "[Term]\r\nN=due\r\n1=A,T,h,7,p,1\r\n", {}},
      {"two of three keys, trimmed whole, fields kept as they are",
       "[Term]\r\nN=2\r\n1=  Nord,T,10.0.0.5:1002,7,pw,1  \r\n2=Sud , U, h ,7,,0\r\n3=C,T,h,7,p,1\r\n",
       {{"Nord", "T", "10.0.0.5:1002", "7", "pw", "1"}, {"Sud ", " U", " h ", "7", e, "0"}}},
      {"short rows padded to six, empty fields keep their places, more than six kept",
       "[term]\r\nn=4\r\n1=A,,C\r\n2=\r\n4=a,b,c,d,e,f,g\r\n",
       {{"A", e, "C", e, e, e}, {e, e, e, e, e, e}, {e, e, e, e, e, e}, {"a", "b", "c", "d", "e", "f", "g"}}},
      {"a 90-character line read whole, Windows-1252 on disk",
       "[Term]\r\nN=1\r\n1=" + longName + ",T,host:1001,7,p\xE8,1\r\n",
       {{longName, "T", "host:1001", "7", "p\xC3\xA8", "1"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no file; when there is nothing to remove, the failure is ignored.
    std::remove((folder_.path() + "/term.ini").c_str());
    if (c.file)
      write(*c.file);
    EXPECT_EQ(rows(vdz::GTERM()), c.expected);
  }
}

TEST_F(TermIni, CountAbove255ReadsTheFirst255AndSaysSo) {
  std::string content = "[Term]\r\nN=300\r\n";
  for (int i = 1; i <= 300; ++i)
    content += std::to_string(i) + "=T" + std::to_string(i) + ",T,h,7,p,1\r\n";
  write(content);
  const auto list = vdz::GTERM();
  ASSERT_EQ(list.size(), 255u);
  EXPECT_EQ(list.front().name(), "T1");
  EXPECT_EQ(list.back().name(), "T255");
  // Exactly one log line is expected: the cap is reported once, not once for each skipped key.
  const auto log = vdz::testing::rovuLogLines(folder_.path() + "/");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("N = 300 supera 255"), std::string::npos) << log[0];
}

TEST(CHKSM, FramesCommands) {
  struct Case {
    std::string command, mode, framed;
  };
  const std::string etx = "\x03";
  // In mode "1", the framed form is the command, then its byte sum modulo 256 as two upper-case
  // hex digits, then the Windows-1252 length plus two in decimal, then ETX. For example, RG gives
  // 0x52+0x47=0x99, then 2+2=04. IG"DATE"00 sums to 0x252, so 52, and it is 10 characters long, so
  // 12. For LIè, è counts as the single byte 0xE8: 0x4C+0x49+0xE8=0x17D gives 7D, and 3+2 gives
  // 05. An empty command in mode "1" gives an empty string.
  const std::vector<Case> cases = {
      // The worked values.
      {"RG", "1", "RG9904" + etx},
      {"RC", "1", "RC9504" + etx},
      {"IG\"DATE\"00", "1", "IG\"DATE\"005212" + etx},
      {"IG\"NRTOTAL\"00", "1", "IG\"NRTOTAL\"005815" + etx},
      // Hexadecimal digits in upper case; the sum of Windows-1252 bytes.
      {"RN", "1", "RNA004" + etx},
      {"LI\xC3\xA8", "1", "LI\xC3\xA8" "7D05" + etx},
      // Any other mode ends the command with CR.
      {"RG", "0", "RG\r"},
      {"RG", "", "RG\r"},
      {"RG", "11", "RG\r"},
      {"", "1", ""},
      {"", "0", "\r"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vdz::CHKSM(c.command, c.mode), c.framed) << c.command << " mode " << c.mode;
}

} // namespace
