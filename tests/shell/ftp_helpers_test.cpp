// Listing lines, remote names, masks, the "%1" merge, error and status texts.
#include "platform/ftp/listing.h"
#include "shell/ftp/QL_FTP.h"
#include "shell/services/QlHelpers.h"

#include <gtest/gtest.h>

namespace vdz {
namespace {

using ftp::Entry;

TEST(FtpListing, ReadsUnixAndDosLines) {
  const Date today = Date::fromYmd(2026, 3, 10);
  struct Case {
    const char *line;
    const char *name;
    std::int64_t size;
    const char *attr;
    const char *dtos;
    const char *time;
  } cases[] = {
      {"-rw-r--r--   1 root     root         7500 Dec 14 08:43 a.bin", "a.bin", 7500, "A", "20251214", "08:43"},
      {"-rw-r--r--   1 root     root         12 Mar 10 23:59 today.txt", "today.txt", 12, "A", "20260310", "23:59"},
      {"drwxr-xr-x   2 root     root         4096 Jan 05  2019 old dir", "old dir", 4096, "D", "20190105", ""},
      {"-rw-r--r-- 1 ftp 320 Feb 28 10:00 TRANSACTIONS.TXT\r", "TRANSACTIONS.TXT", 320, "A", "20260228", "10:00"},
      {"lrwxrwxrwx   1 u g 7 Feb 01 10:00 link -> target", "link", 7, "A", "20260201", "10:00"},
      {"12-14-26  08:43PM                 7500 upp000121.uuu", "upp000121.uuu", 7500, "A", "20261214", "20:43"},
      {"01-02-99  12:05AM       <DIR>          p000121", "p000121", 0, "D", "19990102", "00:05"},
      {"03-04-2024  11:30AM   0 two  blanks.txt", "two  blanks.txt", 0, "A", "20240304", "11:30"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    auto e = ftp::parseListLine(c.line, today);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(e->attr, c.attr);
    EXPECT_EQ(e->date.dtos(), c.dtos);
    EXPECT_EQ(e->time, c.time);
  }
}

TEST(FtpListing, SkipsNoiseAndNamesThatLeaveTheFolder) {
  const Date today = Date::fromYmd(2026, 3, 10);
  const char *lines[] = {
      "total 12",
      "",
      "drwxr-xr-x   2 root root 4096 Jan 05 10:00 .",
      "drwxr-xr-x   2 root root 4096 Jan 05 10:00 ..",
      "-rw-r--r--   1 root root 10 Jan 05 10:00 ..\\secret",
      "-rw-r--r--   1 root root 10 Jan 05 10:00 a/b",
      "-rw-r--r--   1 root root 10 Jan 05 10:00 bad\x01name",
      "01-02-99  12:05AM  10 ..",
      "garbage line",
  };
  for (const char *l : lines)
    EXPECT_FALSE(ftp::parseListLine(l, today).has_value()) << l;

  auto all = ftp::parseListing("total 2\r\n-rw-r--r-- 1 u g 5 Jan 05 10:00 x.txt\r\n"
                               "-rw-r--r-- 1 u g 5 Jan 05 10:00 ..\r\n01-02-99  12:05AM  3 y.txt",
                               today);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "x.txt");
  EXPECT_EQ(all[1].name, "y.txt");
}

TEST(FtpListing, SafeNamesAndMasks) {
  struct {
    const char *name;
    bool safe;
  } names[] = {{"TRANSACTIONS.TXT", true}, {"with blank", true}, {"", false}, {".", false},
               {"..", false},              {"../x", false},      {"a\\b", false}, {"x\ny", false},
               {"tab\there", false},       {"del\x7f", false},   {"...", true}};
  for (const auto &n : names)
    EXPECT_EQ(ftp::isSafeName(n.name), n.safe) << n.name;

  struct {
    const char *name;
    const char *mask;
    bool match;
  } masks[] = {{"noext", "*.*", true},           {"upp000121.uuu", "upp*.uuu", true},
               {"UPP000121.UUU", "upp*.uuu", true}, {"upp000121.uu", "upp*.uuu", false},
               {"vodrik.exe", "vodrik.exe", true},  {"vodrik.exe2", "vodrik.exe", false},
               {"a.txt", "?.txt", true},            {"ab.txt", "?.txt", false}};
  for (const auto &m : masks)
    EXPECT_EQ(ftp::matchesMask(m.name, m.mask), m.match) << m.name << " " << m.mask;
}

TEST(QlStringMerge, ReplacesEveryPlaceholderOnce) {
  struct {
    const char *text;
    const char *value;
    const char *expected;
  } cases[] = {
      {"File '%1' niet received", "TRANSACTIONS.TXT", "File 'TRANSACTIONS.TXT' niet received"},
      {"nessun segnaposto", "x", "nessun segnaposto"},
      {"%1-%1", "ab", "ab-ab"},
      {"%1", "%1", "%1"},    // what the value brings in stays
      {"%%11", "x", "%x1"},
      {"", "x", ""},
      {"àè %1", "ù", "àè ù"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(QL_STRINGMERGE1(c.text, c.value), c.expected) << c.text;
}

TEST(QlEventPump, RunsTheInstalledPumpOnlyWhenThereIsOne) {
  EXPECT_EQ(QL_APPEXECWHILEEVENT(), 0); // no pump: nothing happens
  int runs = 0;
  setEventPump([&] { ++runs; });
  QL_APPEXECWHILEEVENT();
  QL_APPEXECWHILEEVENT();
  setEventPump({});
  QL_APPEXECWHILEEVENT();
  EXPECT_EQ(runs, 2);
}

TEST(QlFtpTexts, ErrorMessages) {
  EXPECT_EQ(QL_FTP::INETERRORMSG(0), "");
  EXPECT_EQ(QL_FTP::INETERRORMSG(-5), "");
  EXPECT_EQ(QL_FTP::INETERRORMSG(12345), "Internet Error 12345");
  EXPECT_FALSE(QL_FTP::INETERRORMSG(12016).empty());
  EXPECT_NE(QL_FTP::INETERRORMSG(12016).rfind("Internet Error", 0), 0u);
}

TEST(QlFtpTexts, StatusNotificationsAndQuiet) {
  struct {
    int code;
    const char *text; // nullptr: ignored
    bool quiet;
  } cases[] = {
      {10, "Ricerca sito FTP..... ", false}, {11, "Trovato sito FTP", false},
      {20, "Collegamento al server.....", false}, {21, "Server connesso", false},
      {30, "Invio richiesta.....", true}, {31, "Richiesta inviata", true},
      {40, "Attesa di risposta.....", true}, {41, "Risposta ricevuta", true},
      {42, "CTL answer received", false}, {43, "Prefetch", false},
      {50, "Chiusura collegamento.....", false}, {51, "Collegamento chiuso", false},
      {60, nullptr, false}, {70, "Chiusura handle.....", false},
      {100, "Richiesta completata", false}, {110, "Redirect", false},
      {99, "Unknown FTP Status", false},
  };
  auto owner = std::make_shared<QlFtpOwner>();
  std::vector<std::string> got;
  owner->FTPADDINFO = [&](const std::string &t) { got.push_back(t); };
  int pumps = 0;
  setEventPump([&] { ++pumps; });
  QL_FTP ftp(owner);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    ftp.INTERNETSTATUS(41); // leave it quiet: every notification first clears it
    got.clear();
    ftp.STATUS("before");
    pumps = 0;
    ftp.INTERNETSTATUS(c.code);
    EXPECT_EQ(ftp.quiet(), c.quiet);
    if (!c.text) {
      EXPECT_EQ(ftp.STATUS(), "before");
      EXPECT_EQ(pumps, 0);
      continue;
    }
    EXPECT_EQ(ftp.STATUS(), c.text);
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(got, c.quiet ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
  setEventPump({});
}

} // namespace
} // namespace vdz
