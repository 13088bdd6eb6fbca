/*
 * Exercises the file handoff helpers with fakes in place of the PDF viewer and the printer.
 * PROPFILE shows or prints files, EXPFILE checks, creates and copies into an export folder, and
 * UNAME, ORDARR and the CUPS print path are tested alongside them. The fixture installs both fakes
 * in SetUp and clears them in TearDown, so a test can set one to nullptr part way through to stand
 * for nothing installed. Outcomes are read in three places: the fakes' records, rovu.log in the
 * main folder read back as UTF-8, and the recorded message boxes.
 */
#include "shell_fixture.h"

#include "platform/outside/messages.h"
#include "platform/printers/printers.h"
#include "platform/textcodec.h"
#include "shell/lookups/FileHandoff.h"
#include "support/crash.h"
#include "support/message_recorder.h"

#include <chrono>
#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace vdz;
namespace fs = std::filesystem;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Records every path it is asked to open and returns answer; setting answer to false stands for a
// viewer that fails to start.
struct FakeLauncher : PdfLauncher {
  bool open(const std::string &path) override {
    opened.push_back(path);
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = true;
};

// Records every job, including the one it refuses, so a test can see that a refused file was still
// sent. Only the exact path in refuse fails, with a fixed reason that the tests expect in the log
// and in the warning.
struct FakePrinter : PrintBackend {
  PrintResult print(const std::string &path, int copies) override {
    jobs.emplace_back(path, copies);
    if (path == refuse)
      return {false, "stampante spenta"};
    return {true, {}};
  }
  std::vector<std::pair<std::string, int>> jobs;
  std::string refuse;
};

class FileHandoff : public ShellFolders {
protected:
  void SetUp() override {
    ShellFolders::SetUp();
    setPdfLauncher(&launcher_);
    setPrintBackend(&printer_);
    // The file is written in SetUp, so it exists for every call. PrSald.pdf and missing.pdf are
    // never written, which makes them the not-found cases.
    pdf_ = root + "prog/PrMens.pdf";
    put(pdf_, "%PDF-1.4\n");
  }
  void TearDown() override {
    setPdfLauncher(nullptr);
    setPrintBackend(nullptr);
    ShellFolders::TearDown();
  }
  // Converted to UTF-8 so that expected texts containing accented letters compare with the log's
  // bytes.
  std::string errorLog() const { return textcodec::toUtf8(bytes(G().DIRMAIN + "rovu.log")); }

  FakeLauncher launcher_;
  FakePrinter printer_;
  outside::ScopedRecorder messages_;
  std::string pdf_;
};

TEST_F(FileHandoff, ShowOpensTheTrimmedNameAndTellsFailuresToTheLogAndTheUser) {
  // The spaces around the name are trimmed before the launcher sees it, so the recorded path
  // equals pdf_ exactly.
  PROPFILE("  " + pdf_ + "  ");
  EXPECT_EQ(launcher_.opened, std::vector<std::string>{pdf_});
  EXPECT_TRUE(printer_.jobs.empty());

  // A file this run did not write is never handed over; its report has told why.
  PROPFILE(root + "prog/PrSald.pdf");
  EXPECT_EQ(launcher_.opened.size(), 1u);
  EXPECT_NE(errorLog().find("PrSald.pdf non riuscita: file non trovato"), std::string::npos);
  EXPECT_TRUE(messages_.entries().empty());

  // A viewer that does not start, and none at all: one warning each, as logged.
  const std::string failed = "Visualizzazione di " + pdf_ + " non riuscita: ";
  // The first call reaches a launcher that answers false; the second has no launcher at all. The
  // two give different warning texts.
  launcher_.answer = false;
  PROPFILE(pdf_);
  setPdfLauncher(nullptr);
  PROPFILE(pdf_);
  const std::vector<std::string> told{failed + "il visualizzatore PDF non si è avviato",
                                      failed + "nessun visualizzatore PDF installato"};
  EXPECT_EQ(messages_.texts(Kind::Warning), told);
  for (const std::string &line : told)
    EXPECT_NE(errorLog().find(line + "\r\n"), std::string::npos) << line;
}

TEST_F(FileHandoff, PrintSendsEachFileWithItsCopiesAndGoesOnAfterAFailure) {
  const std::string other = root + "prog/PrContr.pdf";
  put(other, "%PDF-1.4\n");
  printer_.refuse = pdf_;
  // Three files, two copies each. The first is padded and refused, the second does not exist, and
  // the third is padded and accepted. The refusal does not stop the list.
  PROPFILE(std::vector<std::string>{" " + pdf_, root + "prog/missing.pdf", other + " "}, 2);
  const std::vector<std::pair<std::string, int>> want{{pdf_, 2}, {other, 2}};
  // The missing file never reaches the printer, while the refused one is recorded, both trimmed
  // and with 2 copies.
  EXPECT_EQ(printer_.jobs, want);
  const std::string log = errorLog();
  EXPECT_NE(log.find("Stampa di " + pdf_ + " non riuscita: stampante spenta"), std::string::npos);
  EXPECT_NE(log.find("missing.pdf non riuscita: file non trovato"), std::string::npos);
  EXPECT_TRUE(launcher_.opened.empty());
  // The refused sheet is told once, with the spooler's reason.
  EXPECT_EQ(messages_.texts(Kind::Warning),
            std::vector<std::string>{"Stampa di " + pdf_ + " non riuscita: stampante spenta"});

  messages_.clear();
  printer_.jobs.clear();
  // Zero copies sends no job and shows no message; the single job of one copy is the only one
  // recorded.
  PROPFILE(std::vector<std::string>{pdf_}, 0);
  PROPFILE(std::vector<std::string>{other}, 1);
  EXPECT_EQ(printer_.jobs, (std::vector<std::pair<std::string, int>>{{other, 1}}));
  EXPECT_TRUE(messages_.entries().empty());
}

TEST_F(FileHandoff, ExportFolderCheckedCreatedAndFilledCopy) {
  const std::string exp = root + "exp";
  fs::create_directories(exp);
  put(root + "afile", "x");
  struct Case {
    const char *what;
    std::string folder;
    bool copy;
    const char *name;
    int answer; // -1 no question expected, 0 No, 1 Yes
    bool result;
    std::string error;
  };
  // Order matters. "missing, refused" answers No, so new/sub is not made, and "missing, made" then
  // creates it. "copy replaces" writes over the file from "copied". afile is a regular file, so
  // afile/sub cannot be made and the error names afile. A name with ../ is rejected before any
  // copy.
  const Case cases[] = {
      {"empty", "", false, "", -1, false, "Indicare la destinazione del file di esportazione dati !"},
      {"blank", "   ", false, "", -1, false, "Indicare la destinazione del file di esportazione dati !"},
      {"existing", exp + "/", false, "", -1, true, ""},
      {"existing, no slash", exp, false, "", -1, true, ""},
      {"missing, refused", root + "new/sub", false, "", 0, false, ""},
      {"missing, made", root + "new/sub", false, "", 1, true, ""},
      {"copied", exp, true, "ZEV0326.pdf", -1, true, ""},
      {"copy replaces", exp + "/", true, "ZEV0326.pdf", -1, true, ""},
      {"made and copied", root + "deep/a/b/", true, "out.pdf", 1, true, ""},
      {"cannot be made", root + "afile/sub", true, "out.pdf", 1, false,
       "Non è possibile creare la cartella " + root + "afile"},
      {"name leaves the folder", exp, true, "../escaped.pdf", -1, false,
       "Non è possibile creare il file ../escaped.pdf"},
  };
  for (const auto &c : cases) {
    messages_.clear();
    // An answer is queued only for the cases that expect the create-folder question; the other
    // cases must ask nothing.
    if (c.answer >= 0)
      messages_.answer(c.answer == 1);
    EXPECT_EQ(EXPFILE(c.copy, c.folder, pdf_, c.name), c.result) << c.what;
    const auto questions = messages_.texts(Kind::Conferma);
    if (c.answer < 0) {
      EXPECT_TRUE(questions.empty()) << c.what;
    } else {
      ASSERT_EQ(questions.size(), 1u) << c.what;
      EXPECT_EQ(questions[0], "La cartella selezionata non esiste.\rVuoi crearla immediatamente ?");
    }
    const auto errors = messages_.texts(Kind::Error);
    if (c.error.empty())
      EXPECT_TRUE(errors.empty()) << c.what;
    else
      EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
  }
  // Side effects left on disk after the table: the folder made on Yes, the copies with the
  // source's bytes, and no file outside exp.
  EXPECT_TRUE(fs::is_directory(root + "new/sub"));
  EXPECT_EQ(bytes(exp + "/ZEV0326.pdf"), "%PDF-1.4\n");
  EXPECT_EQ(bytes(root + "deep/a/b/out.pdf"), "%PDF-1.4\n");
  EXPECT_FALSE(fs::exists(root + "escaped.pdf"));

  // A copy that fails is a failure with its message.
  messages_.clear();
  // A source that does not exist fails as a copy, and the error gives the target name plus the
  // reason.
  EXPECT_FALSE(EXPFILE(true, exp, root + "prog/none.pdf", "none.pdf"));
  EXPECT_EQ(messages_.texts(Kind::Error), std::vector<std::string>{"Non è possibile creare il file none.pdf: file o cartella inesistente"});
}

// Runs in a child process so that the file-size limit does not reach the test runner.
TEST_F(FileHandoff, ACopyCutShortLeavesTheEarlierExportWhole) {
  const std::string exp = root + "exp/";
  fs::create_directories(exp);
  put(exp + "ZEV0326.pdf", "%PDF-1.4 earlier export\n");
  put(pdf_, "%PDF-1.4\n" + std::string(64 * 1024, 'x'));
  // The disk fills up part way through the copy.
  const testsupport::ChildRun run = testsupport::runChild([&](const testsupport::Ack &, std::string &why) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte limit against a source of more than 64 KiB makes the copy fail part way. SIGXFSZ
    // is ignored, so the write returns an error instead of killing the child, and the reason reads
    // "file troppo grande".
    const struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    outside::ScopedRecorder boxes;
    if (EXPFILE(true, exp, pdf_, "ZEV0326.pdf")) {
      why = "the copy was said to be done";
      return false;
    }
    if (boxes.texts(Kind::Error) != std::vector<std::string>{"Non è possibile creare il file ZEV0326.pdf: file troppo grande"}) {
      why = "no error box";
      return false;
    }
    return true;
  });
  EXPECT_TRUE(run.finished) << run.failure;
  // The earlier export keeps its bytes, so the partial copy never replaced it.
  EXPECT_EQ(bytes(exp + "ZEV0326.pdf"), "%PDF-1.4 earlier export\n");
  size_t files = 0;
  for (const auto &e : fs::directory_iterator(exp))
    files += e.is_regular_file() ? 1 : 0;
  // Exactly one regular file remains, the earlier export, so the cut-short copy left nothing of
  // its own in the folder.
  EXPECT_EQ(files, 1u) << "no temporary file stays behind";
}

TEST(UserName, IsTheNameOfTheRunningUser) {
  // The name must belong to a passwd entry whose uid is the effective uid of this process.
  const std::string name = UNAME();
  ASSERT_FALSE(name.empty());
  const passwd *pw = ::getpwnam(name.c_str());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->pw_uid, ::geteuid());
}

TEST_F(FileHandoff, RowsSortOnTwoColumnsOrAreLoggedUnsorted) {
  std::vector<std::vector<int>> rows{{3, 9}, {3, 8}, {1, 5}};
  // Rows sort on columns 1 and 2, counted from 1. Rows {3, 9} and {3, 8} tie on the first column
  // and are ordered by the second.
  EXPECT_EQ(ORDARR(rows, 1, 2), (std::vector<std::vector<int>>{{1, 5}, {3, 8}, {3, 9}}));
  std::vector<std::vector<int>> menu{{2, 1, 7}, {1, 4, 7}, {2, 0, 9}, {1, 2, 8}};
  ORDARR(menu, 1, 2);
  // The third column is ignored. {2, 1, 7} and {2, 0, 9} order by their second values, 0 before 1,
  // whatever their third.
  EXPECT_EQ(menu, (std::vector<std::vector<int>>{{1, 2, 8}, {1, 4, 7}, {2, 0, 9}, {2, 1, 7}}));
  std::vector<std::vector<std::string>> words{{"b", "z"}, {"a", "y"}, {"b", "a"}};
  ORDARR(words, 1, 2);
  // Sorted, the words read {a, y}, {b, a}, {b, z}, so words[0][0], words[1][1] and words[2][1]
  // give "aaz".
  EXPECT_EQ(words[0][0] + words[1][1] + words[2][1], "aaz");

  std::vector<std::vector<int>> empty;
  // An empty matrix comes back empty and writes nothing, not even an empty log file.
  EXPECT_TRUE(ORDARR(empty, 1, 2).empty());
  EXPECT_FALSE(fs::exists(G().DIRMAIN + "rovu.log"));

  std::vector<std::vector<int>> one{{4, 2}};
  std::vector<std::vector<int>> narrow{{4, 2}, {3}};
  ORDARR(one, 1, 2);
  ORDARR(narrow, 1, 2);
  // A row shorter than the sort columns leaves the matrix as it was. It is logged with its
  // contents and its column count, as is a single row.
  EXPECT_EQ(narrow, (std::vector<std::vector<int>>{{4, 2}, {3}}));
  const std::string log = errorLog();
  EXPECT_NE(log.find(" - Matrice {{4, 2}} 1 riga\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - Matrice {{4, 2}, {3}} con 1 colonna\r\n"), std::string::npos);
}

TEST(CupsPrinting, RefusesWithAReasonAndNeverHangsWithoutASpooler) {
  // A spooler address where nothing listens, on loopback.
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  const std::string file = (fs::temp_directory_path() / ("vdz-print-" + std::to_string(::getpid()))).string();
  std::ofstream(file) << "%PDF-1.4\n";
  const auto start = std::chrono::steady_clock::now();
  const printers::PrintOutcome sent = printers::printFile(file, 1, std::chrono::seconds(2));
  EXPECT_FALSE(sent.ok);
  EXPECT_FALSE(sent.error.empty());
  // The 2-second timeout passed to printFile bounds the wait; 20 seconds is the most the test
  // allows.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  const printers::PrintOutcome missing = printers::printFile(file + ".none", 1, std::chrono::seconds(2));
  EXPECT_FALSE(missing.ok);
  // A missing file fails before any spooler is contacted, and the error names the full path.
  EXPECT_EQ(missing.error, "file non trovato: " + file + ".none");
  // Zero copies is refused even for a file that exists.
  EXPECT_FALSE(printers::printFile(file, 0, std::chrono::seconds(2)).ok);
  fs::remove(file);
}

} // namespace
