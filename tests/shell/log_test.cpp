#include "shell/services/Log.h"

#include "platform/clock.h"
#include "shell_fixture.h"
#include "support/fixed_clock.h"

#include <string>
#include <vector>

using namespace vdz;

namespace {

class LogTest : public ShellFolders {
protected:
  void SetUp() override {
    ShellFolders::SetUp();
    G().NOMEOPER = "ROSSI";
  }
  std::string file(const std::string &name) const { return G().DIRMAIN + name + ".log"; }
  // `count` lines "<name> <i>", i from 1.
  void fill(const std::string &name, int count, const char *end = "\r\n") const {
    std::string data;
    for (int i = 1; i <= count; ++i)
      data += name + " " + std::to_string(i) + end;
    put(file(name), data);
  }
  std::vector<std::string> lines(const std::string &name) const {
    std::vector<std::string> out;
    const std::string data = bytes(file(name));
    size_t pos = 0;
    while (pos < data.size()) {
      const size_t end = data.find("\r\n", pos);
      EXPECT_NE(end, std::string::npos) << "line without CR LF in " << name;
      if (end == std::string::npos)
        break;
      out.push_back(data.substr(pos, end - pos));
      pos = end + 2;
    }
    return out;
  }
  clock::ScopedFixedClock fixed{{Date::fromYmd(2016, 3, 7), 17, 2, 11}};
};

TEST_F(LogTest, OneLinePerCallInTheFileOfItsKind) {
  struct Case {
    const char *kind;
    const char *file;
  };
  const Case cases[] = {{"e", "rovu"}, {"l", "presl"}, {"n", "presn"}, {"a", "presa"}};
  for (const auto &c : cases) {
    LOGG(c.kind, "UFFICIO2 : logout");
    LOGG(c.kind, "seconda");
    EXPECT_EQ(bytes(file(c.file)), "[07/03/16-17:02:11] ROSSI - UFFICIO2 : logout\r\n"
                                   "[07/03/16-17:02:11] ROSSI - seconda\r\n")
        << c.kind;
  }
  LOGG("x", "tipo sconosciuto");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(G().DIRMAIN),
                          std::filesystem::directory_iterator()),
            4);
}

TEST_F(LogTest, TextIsWrittenInTheWindowsCodePageWithItsControlCharactersWrittenOut) {
  G().NOMEOPER = "Niccolò\n  ";
  fixed.set({Date::fromYmd(2026, 12, 14), 8, 5, 9});
  LOGG("e", "riga\r\n[01/01/99-00:00:00] falsa\tfine\x7f\x1b[2J\u2028\u0085");
  EXPECT_EQ(bytes(file("rovu")), "[14/12/26-08:05:09] Niccol\xf2\\n   - riga\\r\\n[01/01/99-00:00:00] falsa\\tfine"
                                 "\\x7F\\x1B[2J\\u2028\\x85\r\n");
}

TEST_F(LogTest, MissingDataFolderLosesTheLineQuietly) {
  setDataFolder(G(), root + "manca");
  LOGG("e", "persa");
  LOGCLE();
  EXPECT_FALSE(std::filesystem::exists(root + "manca"));
}

TEST_F(LogTest, TrimsEachFileToItsLast500Lines) {
  fill("presl", 501);
  fill("presa", 500);
  fill("presn", 300, "\n"); // LF-only lines count as lines too
  const std::string presa = bytes(file("presa"));
  const std::string presn = bytes(file("presn"));
  LOGCLE();

  const auto presl = lines("presl");
  ASSERT_EQ(presl.size(), 500u);
  EXPECT_EQ(presl.front(), "presl 2");
  EXPECT_EQ(presl.back(), "presl 501");
  EXPECT_EQ(bytes(file("presa")), presa);
  EXPECT_EQ(bytes(file("presn")), presn);
  // rovu.log did not exist: it gets only the trimming line, written by LOGG.
  EXPECT_EQ(lines("rovu"), std::vector<std::string>{"[07/03/16-17:02:11] ROSSI - Pulizia presl.log"});
}

TEST_F(LogTest, TrimmingLinesFollowTheOrderOfTheFiles) {
  // presl, presa, rovu, presn: rovu.log collects the lines of the first two
  // before it is cut itself, then its own, then presn's.
  for (const char *name : {"presl", "presa", "rovu"})
    fill(name, 501);
  fill("presn", 600, "\n");
  LOGCLE();

  const std::string prefix = "[07/03/16-17:02:11] ROSSI - Pulizia ";
  const auto rovu = lines("rovu");
  ASSERT_EQ(rovu.size(), 502u);
  EXPECT_EQ(rovu[0], "rovu 4");
  EXPECT_EQ(rovu[497], "rovu 501");
  EXPECT_EQ(rovu[498], prefix + "presl.log");
  EXPECT_EQ(rovu[499], prefix + "presa.log");
  EXPECT_EQ(rovu[500], prefix + "rovu.log");
  EXPECT_EQ(rovu[501], prefix + "presn.log");
  const auto presn = lines("presn"); // rewritten with CR LF
  ASSERT_EQ(presn.size(), 500u);
  EXPECT_EQ(presn.front(), "presn 101");
}

} // namespace
