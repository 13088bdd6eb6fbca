// The system's printers through a private spooler: listing, the user's
// default, and a report handed to the default printer as a job.
#include "platform/printers/printers.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell_fixture.h"
#include "support/cupsd.h"

#include <cups/ipp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace vdz;

namespace {

// Every test in the suite shares one private spooler with two queues. A default printer set in one
// test therefore stays for the tests that follow.
class Printing : public ShellFolders {
protected:
  // Runs once for the suite. A failed addQueue aborts only this setup.
  static void SetUpTestSuite() {
    spooler = std::make_unique<test::PrivateCupsd>();
    ASSERT_TRUE(spooler->addQueue("Ufficio"));
    ASSERT_TRUE(spooler->addQueue("Amministrazione"));
  }
  // Releasing the spooler ends it after the last test.
  static void TearDownTestSuite() { spooler.reset(); }
  static std::unique_ptr<test::PrivateCupsd> spooler;
};
std::unique_ptr<test::PrivateCupsd> Printing::spooler;

// Runs first, before any test sets a default printer.
TEST_F(Printing, FailuresToFindAPrinterAreSaidInItalian) {
  // The file only has to exist, so a minimal PDF is enough.
  const std::string pdf = root + "prog/PrMens.pdf";
  put(pdf, "%PDF-1.4\n%%EOF\n");
  const auto timeout = std::chrono::seconds(5);
  EXPECT_EQ(printers::printFile(pdf, 1, timeout).error, "nessuna stampante predefinita");
  // A named queue that the spooler does not have is reported with its name.
  EXPECT_EQ(printers::printFile(pdf, 1, timeout, "Magazzino").error, "stampante Magazzino non trovata");
}

TEST(SpoolerReason, KnownReasonsInItalianOthersAfterAnItalianSentence) {
  struct Case {
    int status;
    const char *text, *said;
  };
  // A reason the function knows becomes an Italian sentence. Any other text follows a generic
  // Italian sentence in parentheses, and an empty text gives the "unknown error" sentence.
  for (const Case &c : {Case{IPP_STATUS_ERROR_NOT_FOUND, "No default destination.", "nessuna stampante predefinita"},
                        Case{IPP_STATUS_ERROR_NOT_FOUND, "The printer or class does not exist.", "stampante non trovata"},
                        Case{IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "Connection refused",
                             "servizio di stampa: connessione rifiutata"},
                        Case{IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "Name or service not known",
                             "server di stampa non trovato"},
                        Case{IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "No such file or directory",
                             "servizio di stampa non attivo"},
                        Case{IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, "Destination \"x\" is not accepting jobs.",
                             "la stampante non accetta stampe"},
                        Case{IPP_STATUS_ERROR_INTERNAL, "Bad thing", "errore del servizio di stampa (Bad thing)"},
                        Case{IPP_STATUS_ERROR_INTERNAL, "", "errore sconosciuto del servizio di stampa"}})
    EXPECT_EQ(printers::spoolerReason(c.status, c.text), c.said) << c.text;
}

TEST_F(Printing, ListsTheQueuesAndSetsTheUsersDefault) {
  auto names = printers::GETPRINTERLIST();
  // Sorted, because the order the spooler lists queues in is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Amministrazione", "Ufficio"}));
  EXPECT_EQ(printers::GETDEFPRINTER(), "");

  EXPECT_TRUE(printers::SETDEFPRINTER("Ufficio"));
  EXPECT_EQ(printers::GETDEFPRINTER(), "Ufficio");
  // lpstat -d shows that the spooler itself now has Ufficio as the default, not just the library.
  EXPECT_NE(spooler->lpstat({"-d"}).find("Ufficio"), std::string::npos) << spooler->lpstat({"-d"});

  // An empty name or an unknown printer changes nothing.
  EXPECT_FALSE(printers::SETDEFPRINTER(""));
  EXPECT_FALSE(printers::SETDEFPRINTER("Magazzino"));
  EXPECT_EQ(printers::GETDEFPRINTER(), "Ufficio");

  EXPECT_TRUE(printers::SETDEFPRINTER("Amministrazione"));
  EXPECT_NE(spooler->lpstat({"-d"}).find("Amministrazione"), std::string::npos);
}

TEST_F(Printing, AReportHandedOverForPrintingReachesTheDefaultQueue) {
  ASSERT_TRUE(printers::SETDEFPRINTER("Ufficio"));
  const std::string pdf = root + "prog/PrMens.pdf";
  put(pdf, "%PDF-1.4\n%%EOF\n");
  // A null backend leaves PROPFILE to send the file to the spooler.
  setPrintBackend(nullptr);
  PROPFILE({pdf}, 1);
  // Job names begin with the queue name and a dash, so "Ufficio-" means a job reached that queue.
  EXPECT_NE(spooler->lpstat({"-W", "all", "-o", "Ufficio"}).find("Ufficio-"), std::string::npos)
      << spooler->lpstat({"-W", "all", "-o"});
  EXPECT_FALSE(std::filesystem::exists(G().DIRMAIN + "rovu.log")) << bytes(G().DIRMAIN + "rovu.log");
}

TEST_F(Printing, AnUnreachableSpoolerGivesAnEmptyListSoon) {
  // The spooler library reads its server once per thread: ask from a new one.
  const std::string saved = std::getenv("CUPS_SERVER");
  ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  // The values start out non-empty and true, so the checks below prove that the thread overwrote
  // them.
  std::vector<std::string> names{"x"};
  std::string def = "x";
  bool set = true;
  const auto start = std::chrono::steady_clock::now();
  // A fresh thread reads the CUPS_SERVER that points at port 1 on the loopback, where nothing
  // listens.
  std::thread([&] {
    names = printers::GETPRINTERLIST();
    def = printers::GETDEFPRINTER();
    set = printers::SETDEFPRINTER("Ufficio");
  }).join();
  const auto took = std::chrono::steady_clock::now() - start;
  ::setenv("CUPS_SERVER", saved.c_str(), 1);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(def, "");
  EXPECT_FALSE(set);
  // Each of the three calls must give up quickly rather than wait on the dead server.
  EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace
