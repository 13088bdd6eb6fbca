/*
 * Checks that the installed error handler appends a report to voerror.log in the program folder
 * and then lets the process die by the same signal. The cases are raised signals, a real bad
 * write, a stack overflow and an exception that reaches std::terminate. Each crash happens inside
 * an EXPECT_EXIT child, so the parent can only judge the handler by what the child left in the
 * log. The signal cases run one after another against the same file, and each must keep every byte
 * written before it.
 */
#include "shell/startup/ErrorHandler.h"

#include "platform/clock.h"
#include "shell_fixture.h"
#include "support/fixed_clock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <stdexcept>
#include <string>

using namespace vdz;

namespace {

class ErrorHandlerTest : public ShellFolders {
protected:
  // Raw bytes with no conversion, so the CRLF line ends and single-byte accented letters are
  // compared exactly as the handler wrote them.
  std::string log() const { return bytes(G().DIRPROG + "voerror.log"); }
};

// The fixed clock makes the timestamp exact, 07/03/16 17:02:11. std::terminate is called from
// inside catch(...), so the exception is still active when the handler runs. The expected log
// shows "perché\rfallito" written as "perch\xE9 fallito": the carriage return becomes a space and
// é becomes one byte.
[[noreturn]] void throwUncaught(const std::string &dirprog) {
  clock::ScopedFixedClock fixed(clock::DateTime{Date::fromYmd(2016, 3, 7), 17, 2, 11});
  installErrorHandler(dirprog);
  try {
    throw std::runtime_error("perché\rfallito");
  } catch (...) {
    std::terminate();
  }
}

// Deep enough to run out of stack; the array keeps each frame real.
volatile int gNoEnd = -1;
// depth counts up from 0 and gNoEnd is -1, so the base case is never reached. Because gNoEnd is
// volatile, the compiler cannot prove this and drop the recursion.
int recurse(int depth) {
  if (depth == gNoEnd)
    return 0;
  // 512 volatile bytes per call, and one of them is read after the recursive call returns, so
  // every frame takes real stack space until the stack runs out.
  volatile char frame[512];
  frame[0] = char(depth);
  return recurse(depth + 1) + frame[0];
}

[[noreturn]] void crashWith(int sig) {
  raise(sig);
  _exit(0); // not reached: the handler ends the process with the signal
}

TEST_F(ErrorHandlerTest, FatalSignalAppendsReportAndEndsWithTheSignal) {
  struct Case {
    int sig;
    const char *cause;
  };
  const Case cases[] = {
      {SIGSEGV, "Segnale SIGSEGV: accesso non valido alla memoria"},
      {SIGABRT, "Segnale SIGABRT: programma interrotto"},
      {SIGFPE, "Segnale SIGFPE: errore aritmetico"},
      {SIGBUS, "Segnale SIGBUS: errore di bus"},
      {SIGILL, "Segnale SIGILL: istruzione non valida"},
  };
  // An earlier entry is seeded first, so the checks below prove that reports are appended rather
  // than written over.
  put(G().DIRPROG + "voerror.log", "voce precedente\r\n");
  std::string expected = "voce precedente\r\n";
  // Only the shape of the timestamp is checked, two digits per field, because these cases run on
  // the real clock.
  const std::regex when("Build 160721 - \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cause);
    EXPECT_EXIT(
        {
          installErrorHandler(G().DIRPROG);
          crashWith(c.sig);
        },
        ::testing::KilledBySignal(c.sig), "");
    const std::string data = log();
    // expected holds the seeded entry plus every report from earlier cases, so a handler that
    // truncated the file fails here.
    ASSERT_EQ(data.compare(0, expected.size(), expected), 0) << "earlier entries kept";
    const std::string added = data.substr(expected.size());
    const std::string heading = "=============== ERRORE DI ESECUZIONE ===============\r\n";
    ASSERT_EQ(added.compare(0, heading.size(), heading), 0) << added;
    // The line after the heading is the build and time line; the search starts past the heading so
    // the heading's own CRLF is skipped.
    const size_t second = added.find("\r\n", heading.size());
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(std::regex_match(added.substr(heading.size(), second - heading.size()), when))
        << added;
    // The rest must be exactly the cause and one CRLF, so a second report for the same crash would
    // fail.
    EXPECT_EQ(added.substr(second + 2), std::string(c.cause) + "\r\n");
    // The whole file becomes the prefix for the next case, which checks that the next report lands
    // after this one.
    expected = data;
  }
}

TEST_F(ErrorHandlerTest, RealMemoryFaultIsReported) {
  EXPECT_EXIT(
      {
        installErrorHandler(G().DIRPROG);
        volatile uintptr_t address = 64; // hidden from the optimiser
        *reinterpret_cast<volatile int *>(uintptr_t(address)) = 1;
        _exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // Only the cause is searched for here; the full layout is already checked in the raised-signal
  // cases.
  EXPECT_NE(log().find("Segnale SIGSEGV"), std::string::npos);
}

TEST_F(ErrorHandlerTest, StackOverflowIsStillReported) {
  EXPECT_EXIT(
      {
        installErrorHandler(G().DIRPROG);
        _exit(recurse(0));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // The handler must still write its report once the stack is exhausted; the child must still end
  // by SIGSEGV.
  EXPECT_NE(log().find("Segnale SIGSEGV"), std::string::npos);
}

TEST_F(ErrorHandlerTest, UncaughtExceptionIsReportedOnceInWindowsCodePage) {
  EXPECT_EXIT(
      throwUncaught(G().DIRPROG),
      ::testing::KilledBySignal(SIGABRT), "");
  // An exact whole-file match: one heading, one time line and one cause line, so the exception is
  // reported once, not a second time for the SIGABRT that follows.
  EXPECT_EQ(log(), "=============== ERRORE DI ESECUZIONE ===============\r\n"
                   "Build 160721 - 07/03/16 17:02:11\r\n"
                   "Eccezione non gestita: perch\xE9 fallito\r\n");
}

} // namespace
