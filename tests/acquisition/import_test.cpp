// Punch file import: the line reader, badge and field-5 conversions, and
// whole runs against a data folder (punch rows, journal, log, pending
// computation date, locks held by others).
#include "acquisition/PunchImport.h"
#include "platform/dbf/file.h"
#include "tables/TableServer.h"

#include "fixtures/unprivileged.h"
#include "import_fixture.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "support/progress_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace vdz;
using vdz::outside::BFile;
using vdz::outside::BRec;
using vdz::outside::UFile;

namespace {

// ---- reader ----------------------------------------------------------------

struct ReadCase {
  const char *name;
  std::string bytes; // file content, Windows-1252
  std::vector<RIGATIMB> rows;
};

TEST(PunchReader, SplitsLinesIntoFields) {
  const ReadCase cases[] = {
      {"plain line, CR LF",
       "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n",
       {{"01", "02/03/26", "08:00", "1001", "", "T001"}}},
      {"trailing TAB adds no field; next line numbered from 1 again",
       "01\t02/03/26\t08:00\tX1001\t0\tT001\t\r\n02\t02/03/26\t12:00\tX1002\t12\tT002",
       {{"01", "02/03/26", "08:00", "1001", "", "T001"},
        {"02", "02/03/26", "12:00", "1002", "        12", "T002"}}},
      {"LF alone, empty lines skipped, last line without end",
       "\n\r\n01\t\t\tX\t\tT\n\n02\ta\tb\tYZ\tabc\tc",
       {{"01", "", "", "", "", "T"}, {"02", "a", "b", "Z", "", "c"}}},
      {"field 5 trimmed and right-aligned, value read from leading digits",
       "a\tb\tc\tX1\t  123 \td\r\na\tb\tc\tX1\t0012\td\r\na\tb\tc\tX1\t 0 \td\r\na\tb\tc\tX1\t12x\td\r\n",
       {{"a", "b", "c", "1", "       123", "d"},
        {"a", "b", "c", "1", "      0012", "d"},
        {"a", "b", "c", "1", "", "d"},
        {"a", "b", "c", "1", "       12x", "d"}}},
      {"short lines come back with the fields they have; blanks kept",
       "   \r\n01\t02/03/26\r\n\t\r\n",
       {{"   "}, {"01", "02/03/26"}, {""}}},
      {"fields after the sixth are read; Windows-1252 becomes UTF-8",
       "01\t02/03/26\t08:00\tX1001\t0\tT\xe8\textra\r\n",
       {{"01", "02/03/26", "08:00", "1001", "", "Tè", "extra"}}},
      {"CR alone ends a line too; CR CR LF leaves an empty line between",
       "01\ta\rb\r\r\nc\n\rd",
       {{"01", "a"}, {"b"}, {"c"}, {"d"}}},
      {"a UTF-8 byte-order mark before the first line is skipped",
       "\xEF\xBB\xBF" "01\t02/03/26\r\n\xEF\xBB\xBF",
       {{"01", "02/03/26"}, {"\xC3\xAF\xC2\xBB\xC2\xBF"}}},
      {"a job order longer than its field is kept whole",
       "a\tb\tc\tX1\t 12345678901 \td",
       {{"a", "b", "c", "1", "12345678901", "d"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    EXPECT_EQ(IMPOFILE(in), c.rows);
  }
}

TEST(PunchReader, ReadsFromTheCurrentPosition) {
  std::istringstream in("01\ta\tb\tX1\t0\tc\r\n02\ta\tb\tX2\t0\tc\r\n");
  std::string first;
  std::getline(in, first);
  const auto rows = IMPOFILE(in);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "02");
}

// ---- conversions -----------------------------------------------------------

TEST(PunchConversions, BadgeCodes) {
  const std::pair<const char *, const char *> cases[] = {
      {"CF530001", "3478323201"},
      {"CF5301", "0013587201"},
      {"CF53", "0000053075"},
      {"CF53ffff", "3478388735"},
      {"0000012345", "0000012345"}, // neither padded nor trimmed
      {"1001", "1001"},
      {" 1001 ", " 1001 "},
      {"cf530001", "cf530001"},       // only the upper-case mark is hexadecimal
      {"CF53G001", "CF53G001"},       // not hexadecimal throughout
      {"CF5300000001", "CF5300000001"}, // needs more than ten digits
      {"", ""},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(punchBadge(in), out) << in;
}

TEST(PunchConversions, JobOrderOrSpecialExit) {
  struct Case {
    const char *field5, *comm, *tmov;
  };
  const Case cases[] = {
      {"", "", ""},
      {"0", "", ""},
      {"abc", "", ""},
      {"  000", "", ""},
      {"      0012", "", "0012"},
      {"0012", "", "0012"},
      {"00123", "", "0123"},
      {"        12", "        12", ""},
      {"  123", "       123", ""},
      {"12x", "       12x", ""},
      {" 12345678901", "12345678901", ""}, // too long: whole, for the importer to refuse
      {"0012345", "", "12345"},
  };
  for (const auto &c : cases) {
    const PunchTarget t = punchTarget(c.field5);
    EXPECT_EQ(t.comm, c.comm) << c.field5;
    EXPECT_EQ(t.tmov, c.tmov) << c.field5;
  }
}

// ---- whole runs ------------------------------------------------------------

// "COD|yyyymmdd|ORA|COMM|TMOV|CAT|TER|OK|NOME|REPARTO" with the stored padding.
std::string stored(const char *cod, const char *day, const char *ora, const char *comm, const char *tmov,
                   const char *cat, const char *ter, const char *nome, const char *rep) {
  return PadR(cod, 10) + "|" + day + "|" + PadR(ora, 8) + "|" + PadR(comm, 10) + "|" + PadR(tmov, 4) + "|" +
         PadR(cat, 2) + "|" + PadR(ter, 4) + "| |" + PadR(nome, 35) + "|" + PadR(rep, 25);
}

class PunchImport : public ImportFolder {
protected:
  void SetUp() override {
    ImportFolder::SetUp();
    // An employee whose badge is stored in decimal from a hexadecimal card.
    tables::MACCOP t(tableFolders());
    ASSERT_TRUE(t.append().ok());
    ASSERT_TRUE(t.put("COD", "3478323201").ok());
    ASSERT_TRUE(t.put("NOME", "NERI ANNA").ok());
    ASSERT_TRUE(t.put("REPARTO", "MAGAZZINO").ok());
    ASSERT_TRUE(t.commit().ok());
  }
};

TEST_F(PunchImport, StoresNewPunchesJournalsAndReportsUnknownBadges) {
  const std::string file = punchFile("punches.txt", {
      "01\t02/03/26\t08:00\tX1001\t0\tT001",
      "02\t02/03/26\t12:00:00\tX1001\t  123\tT001\t",
      "01\t02/03/26\t13:00\tX1002\t0012\tT002",
      "01\t02/03/26\t08:00\tX1001\t0\tT001",        // repeated in the file
      "01\t02/03/26\t07:59\tX9999\t0\tT001",        // nobody's badge
      "01\t02/03/26\t08:01\tXCF530001\tabc\tTERMINALE",
      "01\t03/03/26\t08:00\tX1003\t\tT001",
      "01\t03/03/26\t08:00\tX100\t0\tT001",         // only the start of 1001..1005
      "01\t03/03/26\t08:00\tX0000012345\t0\tT001",
  });
  const PunchImportResult r = importPunchFile(file);

  const std::string unknown = "Il terminale ha registrato le seguenti timbrature :\r\n"
                              "- 9999  del 02/03/26  ore: 07:59\r\n"
                              "- 100  del 03/03/26  ore: 08:00\r\n"
                              "- 0000012345  del 03/03/26  ore: 08:00\r\n"
                              "che non corrispondono ad alcun addetto !";
  EXPECT_EQ(r.text, unknown);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.read, 9u);
  EXPECT_EQ(r.appended, 5u);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(punches(), (std::vector<std::string>{
                           stored("1001", "20260302", "08:00", "", "", "01", "T001", "ROSSI MARIO", "PRODUZIONE"),
                           stored("1001", "20260302", "12:00:00", "       123", "", "02", "T001", "ROSSI MARIO",
                                  "PRODUZIONE"),
                           stored("1002", "20260302", "13:00", "", "0012", "01", "T002", "BIANCHI LUCIA",
                                  "AMMINISTRAZIONE"),
                           stored("1003", "20260303", "08:00", "", "", "01", "T001", "ESPOSITO NICOLÒ",
                                  "PRODUZIONE"),
                           stored("3478323201", "20260302", "08:01", "", "", "01", "TERM", "NERI ANNA",
                                  "MAGAZZINO"),
                       }));

  const auto j = journal();
  ASSERT_EQ(j.size(), 3u);
  const std::string desprov = Left(file, 25);
  for (const auto &row : j) {
    EXPECT_EQ(row.data, "20260309");
    EXPECT_EQ(row.ora, "10:30:15");
    EXPECT_EQ(row.desprov, desprov);
  }
  EXPECT_EQ(j[0].numr, std::string(10, ' '));
  EXPECT_EQ(j[0].note, PadR("Avvio importazione dati", 50));
  EXPECT_EQ(j[1].numr, "         9");
  EXPECT_EQ(j[1].note, std::string(50, ' '));
  EXPECT_EQ(j[2].numr, "         5");
  EXPECT_EQ(j[2].note, PadR("Importazione timbrature terminata", 50));

  // One log line, its line ends written out so it cannot forge others.
  const std::string log = logText("presn");
  EXPECT_EQ(log, "[09/03/26-10:30:15] ROSSI - Timbrature non valide:\\r\\n"
                 "                    - data: 02/03/26  ora: 07:59  [9999]\\r\\n"
                 "                    - data: 03/03/26  ora: 08:00  [100]\\r\\n"
                 "                    - data: 03/03/26  ora: 08:00  [0000012345]\\r\\n\r\n");

  ASSERT_EQ(progress_.count(), 1u);
  const ProgressRecord &w = progress_.last();
  EXPECT_TRUE(w.shown);
  EXPECT_TRUE(w.destroyed);
  EXPECT_EQ(w.captions, std::vector<std::string>{"Importazione dati"});
  ASSERT_EQ(w.messages.size(), 10u);
  EXPECT_EQ(w.messages.front(), "Attendere...");
  EXPECT_EQ(w.messages.back(), "Record n° 9");

  EXPECT_TRUE(messages_.entries().empty()); // the caller shows the text
  EXPECT_EQ(calc(), "");                    // nothing processed yet: nothing out of date

  // The lock on the journal is gone: another operator can import at once.
  as("BIANCHI", "PC2");
  EXPECT_TRUE(BFile("REPIN", 10, 1, "TEST"));
  EXPECT_TRUE(UFile("REPIN"));
}

TEST_F(PunchImport, SecondRunOfTheSameFileAddsNothing) {
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001",
                                               "02\t02/03/26\t17:00:00\tXCF530001\t0\tT001"});
  EXPECT_EQ(IMPOTIMB(file), "");
  const auto first = punches();
  ASSERT_EQ(first.size(), 2u);

  EXPECT_EQ(IMPOTIMB(file), "");
  EXPECT_EQ(punches(), first);
  const auto j = journal();
  ASSERT_EQ(j.size(), 6u);
  EXPECT_EQ(j[5].numr, "         0");
  EXPECT_EQ(j[5].note, PadR("Importazione timbrature terminata", 50));
}

TEST_F(PunchImport, ShorterTimeIsADuplicateOfAStoredPunchWithSeconds) {
  storePunch("1001", Date::fromYmd(2026, 3, 2), "08:00:30", " ");
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001",
                                               "01\t02/03/26\t08:01\tX1001\t0\tT001"});
  const PunchImportResult r = importPunchFile(file);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(punches().size(), 2u);
}

TEST_F(PunchImport, IncompleteLinesAreSkippedAndListed) {
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001",
                                               "01\t02/03/26\t09:00\tX1001\t0",
                                               "   ",
                                               "02\t02/03/26\t12:00\tX1001\t0\tT001"});
  const PunchImportResult r = importPunchFile(file);
  EXPECT_EQ(r.read, 4u);
  EXPECT_EQ(r.appended, 2u);
  EXPECT_EQ(r.text, "Le seguenti righe del file non contengono tutti i dati e non sono state importate :\r\n"
                    "- record n° 2: 01 02/03/26 09:00 1001 \r\n"
                    "- record n° 3:    ");
  EXPECT_EQ(punches().size(), 2u);
  EXPECT_NE(logText("presn").find("Righe non importate:"), std::string::npos);
  EXPECT_EQ(journal().at(1).numr, "         4");
}

const std::string kNotImported =
    "Le seguenti righe del file non contengono tutti i dati e non sono state importate :";

// Lines whose data cannot be stored as they stand are listed, by their line
// number, under the reason they were refused; the lines around them are
// stored.
TEST_F(PunchImport, LinesWithUnusableDataAreListedAndNotStored) {
  struct Case {
    const char *name;
    std::string line;  // line 2 of the file, Windows-1252
    std::string shown; // as the list shows it
    const char *why;   // the heading of its list
  };
  const char *date = "hanno una data non valida";
  const char *time = "hanno un'ora non valida";
  const std::string longOrder(1 << 20, '7');
  const Case cases[] = {
      {"a day that does not exist", "01\t31/02/26\t08:00\tX1001\t0\tT001", "01 31/02/26 08:00 1001  T001", date},
      {"a date not dd/mm/yy", "01\t2/3/26\t08:00\tX1001\t0\tT001", "01 2/3/26 08:00 1001  T001", date},
      {"a four-digit year", "01\t02/03/2026\t08:00\tX1001\t0\tT001", "01 02/03/2026 08:00 1001  T001", date},
      {"hour and minutes out of range", "01\t02/03/26\t25:61:00\tX1001\t0\tT001",
       "01 02/03/26 25:61:00 1001  T001", time},
      {"seconds out of range", "01\t02/03/26\t08:00:60\tX1001\t0\tT001", "01 02/03/26 08:00:60 1001  T001",
       time},
      {"letters for a time", "01\t02/03/26\tab:cd\tX1001\t0\tT001", "01 02/03/26 ab:cd 1001  T001", time},
      {"a negative time", "01\t02/03/26\t-1:00:00\tX1001\t0\tT001", "01 02/03/26 -1:00:00 1001  T001", time},
      {"an empty time", "01\t02/03/26\t\tX1001\t0\tT001", "01 02/03/26  1001  T001", time},
      {"a punch kind longer than its field", "0001\t02/03/26\t08:00\tX1001\t0\tT001",
       "0001 02/03/26 08:00 1001  T001", "hanno un tipo di timbratura più lungo di 2 caratteri"},
      {"a control character where field 5 drops it", "01\t02/03/26\t09:00\tX1001\t0\x1b\tT001",
       "01 02/03/26 09:00 1001  T001", "contengono caratteri di controllo"},
      {"a badge longer than its field", "01\t02/03/26\t08:00\tX10010000001\t0\tT001",
       "01 02/03/26 08:00 10010000001  T001", "hanno un codice del badge più lungo di 10 caratteri"},
      {"a job order longer than its field", "01\t02/03/26\t08:00\tX1001\t12345678901\tT001",
       "01 02/03/26 08:00 1001 12345678901 T001",
       "hanno una commessa o un'uscita speciale più lunga del suo campo"},
      {"a special exit longer than its field", "01\t02/03/26\t08:00\tX1001\t0012345\tT001",
       "01 02/03/26 08:00 1001    0012345 T001",
       "hanno una commessa o un'uscita speciale più lunga del suo campo"},
      {"a 1 MB line", "01\t02/03/26\t08:00\tX1001\t" + longOrder + "\tT001",
       "01 02/03/26 08:00 1001 " + std::string(57, '7') + "…", "sono troppo lunghe"},
  };
  int day = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's good lines on a day of their own, so none is a duplicate.
    const std::string date = PadL(std::to_string(++day), 2, '0') + "/04/26";
    const std::string path = root_ + "p.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "01\t" + date + "\t08:00\tX1002\t0\tT001\r\n" + c.line + "\r\n02\t" + date + "\t12:00\tX1002\t0\tT001\r\n";
    const size_t before = punches().size();

    const PunchImportResult r = importPunchFile(path);
    EXPECT_EQ(r.text, "Le seguenti righe del file " + std::string(c.why) +
                          " e non sono state importate :\r\n- record n° 2: " + c.shown);
    EXPECT_EQ(r.appended, 2u);
    EXPECT_EQ(r.duplicates, 0u);
    EXPECT_EQ(punches().size(), before + 2);
  }
  // The log holds the cut line too, not the megabyte.
  const std::string log = logText("presn");
  EXPECT_NE(log.find("- record n° 2: 01 02/03/26 08:00 1001 " + std::string(57, '7') + "…"), std::string::npos);
  EXPECT_LT(log.size(), 10000u);
}

// CR, LF and CR LF all end lines, a byte-order mark is no part of the first
// punch, and a line is listed by its number in the file, empty lines counted.
TEST_F(PunchImport, AnyLineEndAndAByteOrderMark) {
  const std::string path = root_ + "p.txt";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "01\t02/03/26\t08:00\tX1001\t0\tT001\r"
                                           "02\t02/03/26\t12:00\tX1001\t0\tT001\r\r\n"
                                           "01\t02/03/26\t13:00\tX1001\t0\tT001\n"
                                           "01\t02/03/26\t25:00\tX1001\t0\tT001\r\n"
                                           "02\t02/03/26\t17:00\tX1001\t0\tT001";
  const PunchImportResult r = importPunchFile(path);
  EXPECT_EQ(r.text, "Le seguenti righe del file hanno un'ora non valida e non sono state importate :\r\n"
                    "- record n° 5: 01 02/03/26 25:00 1001  T001");
  EXPECT_EQ(r.read, 5u);
  EXPECT_EQ(r.appended, 4u);
  const auto rows = punches();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], stored("1001", "20260302", "08:00", "", "", "01", "T001", "ROSSI MARIO", "PRODUZIONE"));
  EXPECT_EQ(rows[3].substr(0, 28), "1001      |20260302|17:00   ");
}

// A data folder this user may not write: one message naming the folder and
// the missing right, and nothing opened, journalled or locked.
TEST_F(PunchImport, UnwritableDataFolderGivesOneMessage) {
  namespace fs = std::filesystem;
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001"});
  fs::permissions(root_, fs::perms(0755));
  for (const std::string &folder : {G().DIRMAIN, G().DIRARC}) {
    SCOPED_TRACE(folder);
    fs::permissions(G().DIRMAIN, fs::perms(0777));
    fs::permissions(G().DIRARC, fs::perms(0777));
    fs::permissions(folder, fs::perms(0555));
    const vdz::testing::ChildRun run = vdz::testing::runUnprivileged([&](int out) {
      const PunchImportResult r = importPunchFile(file);
      const std::string said = r.text + "|" + (r.failed ? "failed" : "") + "|" +
                               std::to_string(messages_.entries().size()) + "|" + std::to_string(progress_.count());
      return fsutil::writeAll(out, said) ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Impossibile scrivere nella cartella dei dati " + folder +
                           ": permesso di scrittura mancante.|failed|0|0");
  }
  fs::permissions(G().DIRMAIN, fs::perms(0755));
  fs::permissions(G().DIRARC, fs::perms(0755));
  EXPECT_TRUE(punches().empty());
  EXPECT_TRUE(journal().empty());
  as("BIANCHI", "PC2");
  EXPECT_TRUE(BFile("REPIN", 10, 1, "TEST"));
}

TEST_F(PunchImport, UnknownAndIncompleteTogether) {
  const std::string file =
      punchFile("p.txt", {"01\t02/03/26\t08:00\tX4242\t0\tT001", "01\t02/03/26\t09:00"});
  EXPECT_EQ(IMPOTIMB(file), "Il terminale ha registrato le seguenti timbrature :\r\n"
                            "- 4242  del 02/03/26  ore: 08:00\r\n"
                            "che non corrispondono ad alcun addetto !\r\n"
                            "Le seguenti righe del file non contengono tutti i dati e non sono state importate :\r\n"
                            "- record n° 2: 01 02/03/26 09:00");
  EXPECT_TRUE(punches().empty());
  EXPECT_EQ(journal().at(2).numr, "         0");
}

// The pending date: the earliest day of the appended punches older than the
// newest processed punch, kept only when earlier than the one stored.
TEST_F(PunchImport, PendingComputationDateKeepsTheEarlier) {
  struct Case {
    const char *stored, *expected;
  };
  const Case cases[] = {{"", "04/03/26"}, {"01/03/26", "01/03/26"}, {"06/03/26", "04/03/26"}};
  storePunch("1005", Date::fromYmd(2026, 3, 1), "10:00", "X");
  storePunch("1005", Date::fromYmd(2026, 3, 5), "12:00:00", "X");
  storePunch("1005", Date::fromYmd(2026, 3, 8), "09:00", " "); // not processed: not the newest
  int run = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    RWVALINI(true, true, {IniEntry(ini::kCalc, c.stored)});
    // Each run imports its own badge, so nothing is a duplicate.
    const std::string badge = "X100" + std::to_string(++run);
    const std::string file = punchFile("p.txt", {
        "01\t06/03/26\t08:00\t" + badge + "\t0\tT001",     // newer
        "01\t04/03/26\t08:00\t" + badge + "\t0\tT001",     // older
        "01\t05/03/26\t11:59:59\t" + badge + "\t0\tT001",  // older, same day
        "01\t05/03/26\t12:00:00\t" + badge + "\t0\tT001",  // same moment: not older
    });
    const PunchImportResult r = importPunchFile(file);
    EXPECT_EQ(r.appended, 4u);
    EXPECT_EQ(r.pending, Date::fromYmd(2026, 3, 4));
    EXPECT_EQ(calc(), c.expected);
  }
}

TEST_F(PunchImport, NoPendingDateWithoutOlderPunches) {
  RWVALINI(true, true, {IniEntry(ini::kCalc, "")});
  // No punch processed yet: nothing is older.
  EXPECT_EQ(IMPOTIMB(punchFile("a.txt", {"01\t01/03/26\t08:00\tX1001\t0\tT001"})), "");
  EXPECT_EQ(calc(), "");
  // Only newer punches than the processed ones.
  storePunch("1002", Date::fromYmd(2026, 3, 2), "12:00", "X");
  EXPECT_EQ(IMPOTIMB(punchFile("b.txt", {"01\t02/03/26\t12:00:01\tX1001\t0\tT001"})), "");
  EXPECT_EQ(calc(), "");
}

// However many lines a file holds, each list shows its first lines and
// counts the rest, in the text and in the log.
TEST_F(PunchImport, LongListsShowTheirFirstLinesAndCountTheRest) {
  std::vector<std::string> lines{"01\t02/03/26\t08:00\tX1001\t0\tT001"};
  for (int i = 0; i < 130; ++i)
    lines.push_back("01\t02/03/26\t09:00\tX" + std::to_string(5000 + i) + "\t0\tT001");
  for (int i = 0; i < 120; ++i)
    lines.push_back("sconosciuta " + std::to_string(i));
  lines.push_back("01\t02/03/26\t10:00:99\tX1001\t0\tT001");
  const PunchImportResult r = importPunchFile(punchFile("p.txt", lines));
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(r.unknownCount, 130u);
  EXPECT_EQ(r.unknown.size(), kListedLines);
  EXPECT_EQ(r.notImportedCount[size_t(LineFault::MissingFields)], 120u);
  EXPECT_EQ(r.notImportedCount[size_t(LineFault::Time)], 1u);
  EXPECT_EQ(r.notImported.size(), kListedLines + 1);

  const auto has = [](const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  };
  EXPECT_TRUE(has(r.text, "- 5099  del 02/03/26  ore: 09:00\r\n- … e altre 30 timbrature\r\n"
                          "che non corrispondono ad alcun addetto !"))
      << r.text;
  EXPECT_FALSE(has(r.text, "- 5100 "));
  EXPECT_TRUE(has(r.text, "- record n° 231: sconosciuta 99\r\n- … e altre 20 righe\r\n"
                          "Le seguenti righe del file hanno un'ora non valida e non sono state importate :\r\n"
                          "- record n° 252: 01 02/03/26 10:00:99 1001  T001"))
      << r.text;
  const std::string log = logText("presn");
  EXPECT_TRUE(has(log, "- … e altre 30 timbrature")) << log;
  EXPECT_TRUE(has(log, "- … e altre 20 righe")) << log;
}

// The punches written are checked against the table a batch at a time: a
// file longer than a batch counts every punch once, and the pending date is
// the earliest older punch wherever it stood.
TEST_F(PunchImport, AFileLongerThanACheckedBatchCountsEveryPunch) {
  RWVALINI(true, true, {IniEntry(ini::kCalc, "")});
  storePunch("1005", Date::fromYmd(2026, 3, 5), "12:00", "X");
  std::vector<std::string> lines{"01\t01/03/26\t08:00\tX1001\t0\tT001"};
  for (int i = 0; i < 16500; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
    lines.push_back("01\t10/03/26\t" + std::string(time) + "\tX" + std::to_string(1001 + i % 2) + "\t0\tT001");
  }
  lines.push_back(lines[1]); // a duplicate of a punch of the first batch
  const PunchImportResult r = importPunchFile(punchFile("p.txt", lines));
  EXPECT_FALSE(r.failed) << r.text;
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.appended, 16501u);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(r.notStored, 0u);
  EXPECT_EQ(calc(), "01/03/26");
  EXPECT_EQ(punches().size(), 16502u);
  EXPECT_EQ(AllTrim(journal().back().numr), "16501");
}

TEST_F(PunchImport, RunsThatStopEarly) {
  struct Case {
    const char *name;
    std::string file;
    std::string text;
    std::vector<std::pair<std::string, std::string>> rows; // NUMR, NOTE
    size_t windows;
  };
  const std::string missing = root_ + "missing.txt";
  const std::string empty = punchFile("empty.txt", {"", ""});
  const std::string noNumr(10, ' ');
  const std::string cantOpen = "Impossibile aprire il file: " + missing + "!";
  const std::string cantOpenDir = "Impossibile aprire il file: " + root_ + "!\r\n" + root_ + " non è un file regolare";
  const Case cases[] = {
      {"no file name", "", "", {{noNumr, "File dati Mancante"}}, 0},
      {"missing file", missing, cantOpen, {{noNumr, cantOpen}}, 1},
      {"a folder", root_, cantOpenDir, {{noNumr, cantOpenDir}}, 1},
      {"no valid line",
       empty,
       "Il file selezionato non conteneva alcun record valido !",
       {{noNumr, "Avvio importazione dati"},
        {"         0", "Il file selezionato non conteneva alcun record valido !"}},
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = journal().size();
    const size_t windows = progress_.count();
    const PunchImportResult r = importPunchFile(c.file);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.failed, !c.text.empty());
    const auto j = journal();
    ASSERT_EQ(j.size(), before + c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(j[before + i].desprov, PadR(Left(c.file, 25), 25));
      EXPECT_EQ(j[before + i].numr, c.rows[i].first);
      EXPECT_EQ(j[before + i].note, PadR(Left(c.rows[i].second, 50), 50));
    }
    EXPECT_EQ(progress_.count() - windows, c.windows);
    if (c.windows) {
      EXPECT_TRUE(progress_.last().destroyed);
    }
  }
  EXPECT_TRUE(punches().empty());
  // Every run let the journal go.
  as("BIANCHI", "PC2");
  EXPECT_TRUE(BFile("REPIN", 10, 1, "TEST"));
}

TEST_F(PunchImport, SecondImporterIsRefusedWhileTheJournalIsLocked) {
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001"});
  as("BIANCHI", "PC2");
  ASSERT_TRUE(BFile("REPIN", 10, 1, "IMPOTIMB"));
  as("ROSSI", "PC1");

  const PunchImportResult r = importPunchFile(file);
  EXPECT_EQ(r.text, "Importazione dati già avviata da un altro utente !");
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(punches().empty());
  EXPECT_EQ(progress_.count(), 0u);
  const auto j = journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].desprov, std::string(25, ' '));
  EXPECT_EQ(j[0].note, PadR("Importazione dati già avviata da un altro utente !", 50));
  // The other operator's lock is still in place.
  EXPECT_FALSE(BFile("REPIN", 10, 1, "TEST"));

  as("BIANCHI", "PC2");
  ASSERT_TRUE(UFile("REPIN"));
  as("ROSSI", "PC1");
  EXPECT_EQ(IMPOTIMB(file), "");
  EXPECT_EQ(punches().size(), 1u);
}

TEST_F(PunchImport, RowWhoseLockIsHeldElsewhereIsRemoved) {
  // Another operator holds a lock on the record number the first append gets.
  as("BIANCHI", "PC2");
  ASSERT_EQ(BRec("MOPERS", 1, 5, "TEST"), "");
  as("ROSSI", "PC1");
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001",
                                               "02\t02/03/26\t12:00\tX1001\t0\tT001"});
  const PunchImportResult r = importPunchFile(file);
  // The punch not stored is told, with who held its record.
  EXPECT_EQ(r.text, "Impossibile registrare 1 timbrature nell'archivio delle timbrature: record bloccato "
                    "dall'utente BIANCHI.\r\nTimbrature registrate: 1, non registrate: 1.");
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(r.notStored, 1u);
  const auto rows = punches();
  ASSERT_EQ(rows.size(), 1u); // no blank row left behind
  EXPECT_EQ(rows[0].substr(0, 28), "1001      |20260302|12:00   ");
  EXPECT_EQ(journal().at(2).numr, "         1");
  // The skipped punch comes in with the next run.
  EXPECT_EQ(IMPOTIMB(file), "");
  EXPECT_EQ(punches().size(), 2u);
}

} // namespace

// Writes of the punch table or of the import journal made to fail from a
// chosen write on: the run says so, leaves no blank or half punch behind,
// and once the disk takes writes again a second run stores exactly what a
// clean run stores.
TEST_F(PunchImport, FailedWritesLoseNoPunchAndLeaveNoBlankRow) {
  struct Case {
    const char *table;
    int failFrom;
  };
  const Case cases[] = {{"mopers.qmx", 1}, {"mopers.qmx", 2}, {"mopers.qmx", 5}, {"repin.qmx", 1}, {"repin.qmx", 3}};
  const std::vector<std::string> lines = {"01\t02/03/26\t08:00\tX1001\t0\tT001", "02\t02/03/26\t12:00:00\tX1001\t0\tT001",
                                          "01\t02/03/26\t13:00\tX1002\t0012\tT002",
                                          "01\t03/03/26\t08:00\tX1003\t\tT001"};
  const std::string file = punchFile("p.txt", lines);
  // What a clean run stores, taken once in a folder of its own.
  std::vector<std::string> clean;
  {
    ASSERT_FALSE(importPunchFile(file).failed);
    clean = punches();
    ASSERT_EQ(clean.size(), 4u);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " from write " + std::to_string(c.failFrom));
    {
      vdz::tables::MOPERS m(vdz::tableFolders(), vdz::tables::TableServer::Mode::Exclusive);
      ASSERT_TRUE(m.zap().ok());
    }
    int writes = 0;
    vdz::dbf::setFaultHook([&](vdz::dbf::IoKind kind, const std::string &path) {
      const size_t n = std::strlen(c.table);
      const bool mine = path.size() >= n && path.compare(path.size() - n, n, c.table) == 0;
      if (!mine || kind != vdz::dbf::IoKind::Write)
        return 0;
      return ++writes >= c.failFrom ? ENOSPC : 0;
    });
    const PunchImportResult r = importPunchFile(file);
    vdz::dbf::setFaultHook({});
    if (std::string(c.table) == "repin.qmx") {
      // The punches do not need the journal: they are stored, and the
      // operator is told that the journal is not.
      EXPECT_NE(r.text.find("Impossibile registrare il giornale delle importazioni"), std::string::npos) << r.text;
      EXPECT_EQ(punches(), clean);
    } else {
      EXPECT_TRUE(r.failed || r.notStored > 0) << r.text;
      EXPECT_FALSE(r.text.empty());
    }
    // What is there is whole: no blank live row, each punch at most once.
    const auto partial = punches();
    for (const std::string &p : partial)
      EXPECT_NE(std::find(clean.begin(), clean.end(), p), clean.end()) << p;
    std::vector<std::string> sorted = partial;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    {
      // Every live row, in record order too, is one the order holds.
      vdz::tables::MOPERS m(vdz::tableFolders(), vdz::tables::TableServer::Mode::SharedReadOnly);
      ASSERT_TRUE(m.selectOrder(size_t(0)));
      size_t live = 0;
      for (m.goTop(); !m.eof(); m.skip(1))
        ++live;
      EXPECT_EQ(live, partial.size());
    }
    // The disk takes writes again: the next run completes the file.
    const PunchImportResult again = importPunchFile(file);
    EXPECT_FALSE(again.failed) << again.text;
    EXPECT_EQ(again.notStored, 0u);
    EXPECT_EQ(punches(), clean);
  }
}

namespace {

// Only a file that is no punch file at all is refused whole, with one
// message, nothing stored and the refusal journalled: binary bytes (a NUL, a
// byte Windows-1252 leaves undefined) anywhere, or not one line that can be
// stored. Any other file stores its good lines and lists the others.
TEST_F(PunchImport, OnlyAFileThatIsNoPunchFileIsRefusedWhole) {
  std::string program;
  // The program itself, not the link that names it.
  ASSERT_TRUE(fsutil::readFile(std::filesystem::read_symlink("/proc/self/exe").string(), program));
  program.resize(std::min<size_t>(program.size(), 64 * 1024));
  std::string noise(4096, '\0');
  std::mt19937 random(7);
  for (char &c : noise)
    c = char(random() % 256);
  const std::string good = "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  const std::string other = "Caro Mario, ecco le timbrature di marzo.\r\n";
  const std::string memoryError = "#### terminal memory error ####\r\n";
  std::string lateNul;
  for (int i = 0; i < 5000; ++i)
    lateNul += good; // well past the reader's first block
  lateNul += std::string(1, '\0') + "\r\n";
  struct Case {
    const char *name;
    std::string bytes;
    std::string listed; // the lines listed when the file is imported
  };
  const std::string refused = "refused";
  const Case cases[] = {
      {"a program", program, refused},
      {"random bytes", noise, refused},
      {"punches with a NUL byte among them",
       good + "02\t02/03/26\t12:00\tX10" + std::string(1, '\0') + "01\t0\tT001\r\n" + good, refused},
      {"a NUL byte after thousands of punches", lateNul, refused},
      {"a byte Windows-1252 leaves undefined", good + "02\t02/03/26\t12:00\tX1001\t0\tT\x81\r\n", refused},
      {"a letter", other + other, refused},
      {"a line of each reason and none to store", other + "0001\t02/03/26\t08:00\tX1001\t0\tT001\r\n", refused},
      {"a letter with one punch line", other + good + other,
       kNotImported + "\r\n- record n° 1: Caro Mario, ecco le timbrature di marzo."
                      "\r\n- record n° 3: Caro Mario, ecco le timbrature di marzo."},
      {"one punch and two unreadable records", good + memoryError + memoryError,
       kNotImported + "\r\n- record n° 2: #### terminal memory error ####"
                      "\r\n- record n° 3: #### terminal memory error ####"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      tables::MOPERS m(tableFolders(), tables::TableServer::Mode::Exclusive);
      ASSERT_TRUE(m.zap().ok());
    }
    const size_t journalled = journal().size();
    const std::string path = root_ + "f.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const PunchImportResult r = importPunchFile(path);
    if (c.listed != refused) {
      EXPECT_FALSE(r.failed) << r.text;
      EXPECT_EQ(r.text, c.listed);
      EXPECT_EQ(r.appended, 1u);
      EXPECT_EQ(punches().size(), 1u);
      continue;
    }
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.text, punchimport::kNotPunchFile);
    EXPECT_TRUE(punches().empty());
    const auto rows = journal();
    ASSERT_EQ(rows.size(), journalled + 2); // start and read rows, no end row
    EXPECT_EQ(AllTrim(rows.back().note), punchimport::kNotPunchFileNote);
  }
}

// The disk is full before the run starts (a file-size limit of 16 bytes in a
// child): the run says so, not that someone else is importing.
TEST_F(PunchImport, DiskFullBeforeTheRunIsToldAsSuch) {
  const std::string file = punchFile("p.txt", {"01\t02/03/26\t08:00\tX1001\t0\tT001"});
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const PunchImportResult r = importPunchFile(file);
    const std::string expected = "Impossibile avviare l'importazione dei dati: spazio su disco esaurito (file troppo grande) in " +
                                 G().DIRARC + " !";
    if (!r.failed)
      ::_exit(1);
    if (r.text != expected) {
      std::fprintf(stderr, "%s\n", r.text.c_str());
      ::_exit(2);
    }
    ::_exit(0);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(punches().empty());
  // Nothing is left locked: with space again the import runs.
  const PunchImportResult r = importPunchFile(file);
  EXPECT_FALSE(r.failed) << r.text;
  EXPECT_EQ(r.appended, 1u);
}

// The disk fills while the punches are written: the text gives the reason
// and the counts of what the punch table holds, and the journal's end row
// counts the same.
TEST_F(PunchImport, DiskFullDuringTheRunTellsTheReasonAndTrueCounts) {
  std::vector<std::string> lines;
  for (int i = 0; i < 600; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d", (i / 5) / 60, (i / 5) % 60);
    lines.push_back("01\t02/03/26\t" + std::string(time) + "\tX" + std::to_string(1001 + i % 5) + "\t0\tT001");
  }
  const std::string file = punchFile("p.txt", lines);
  for (const int failFrom : {1, 5, 40, 250}) {
    SCOPED_TRACE("from write " + std::to_string(failFrom));
    {
      tables::MOPERS m(tableFolders(), tables::TableServer::Mode::Exclusive);
      ASSERT_TRUE(m.zap().ok());
    }
    int writes = 0;
    dbf::setFaultHook([&](dbf::IoKind kind, const std::string &path) {
      const bool mine = path.ends_with("mopers.qmx") || path.ends_with("mopers.cdx");
      return mine && kind == dbf::IoKind::Write && ++writes >= failFrom ? ENOSPC : 0;
    });
    const PunchImportResult r = importPunchFile(file);
    dbf::setFaultHook({});
    const size_t stored = punches().size();
    EXPECT_LT(stored, lines.size());
    EXPECT_EQ(r.appended, stored);
    EXPECT_EQ(r.notStored, lines.size() - stored);
    // The reason names the disk and the table, in Italian.
    EXPECT_TRUE(r.text.starts_with("Impossibile registrare " + std::to_string(lines.size() - stored) +
                                   " timbrature nell'archivio delle timbrature: spazio su disco esaurito ("))
        << r.text;
    EXPECT_NE(r.text.find(std::string("mopers.") ), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("disco pieno"), std::string::npos) << r.text;
    EXPECT_TRUE(r.text.ends_with(").\r\nTimbrature registrate: " + std::to_string(stored) +
                                 ", non registrate: " + std::to_string(lines.size() - stored) + "."))
        << r.text;
    const auto rows = journal();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(AllTrim(rows.back().note), punchimport::kDone);
    EXPECT_EQ(AllTrim(rows.back().numr), std::to_string(stored));
  }
}

} // namespace
