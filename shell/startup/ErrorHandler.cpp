#include "shell/startup/ErrorHandler.h"

#include "platform/clock.h"
#include "platform/textcodec.h"
#include "shell/services/Globals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace vdz {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};

// Everything the signal handler needs, prepared beforehand.
char gPath[4096];
long gUtcOffset = 0; // seconds east of UTC when installed

constexpr const char *kHeading = "=============== ERRORE DI ESECUZIONE ===============";

const char *causeOf(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "Segnale SIGSEGV: accesso non valido alla memoria";
  case SIGABRT:
    return "Segnale SIGABRT: programma interrotto";
  case SIGFPE:
    return "Segnale SIGFPE: errore aritmetico";
  case SIGBUS:
    return "Segnale SIGBUS: errore di bus";
  case SIGILL:
    return "Segnale SIGILL: istruzione non valida";
  default:
    return "Segnale sconosciuto";
  }
}

// Small async-signal-safe text building on a fixed buffer.
struct Buf {
  char data[512];
  size_t len = 0;
  void add(const char *s) {
    while (*s && len < sizeof data)
      data[len++] = *s++;
  }
  void num2(long v) {
    const char d[3] = {char('0' + v / 10 % 10), char('0' + v % 10), 0};
    add(d);
  }
  void num(long v) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = char('0' + v % 10);
      v /= 10;
    } while (v && n < 23);
    while (n && len < sizeof data)
      data[len++] = tmp[--n];
  }
};

// "dd/mm/yy hh:mm:ss" of a UTC time moved by the offset taken at install.
void addTime(Buf &b, time_t t) {
  long s = long(t) + gUtcOffset;
  long days = s / 86400;
  long secs = s % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2);
  b.num2(d);
  b.add("/");
  b.num2(m);
  b.add("/");
  b.num2(y % 100);
  b.add(" ");
  b.num2(secs / 3600);
  b.add(":");
  b.num2(secs / 60 % 60);
  b.add(":");
  b.num2(secs % 60);
}

void appendReport(const char *data, size_t len) {
  const int fd = open(gPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  size_t done = 0;
  while (done < len) {
    const ssize_t n = write(fd, data + done, len - done);
    if (n > 0)
      done += size_t(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  close(fd);
}

void onSignal(int sig) {
  // Every step here is async-signal-safe: the text is pure ASCII, built on the
  // stack, written with open/write/close.
  Buf b;
  b.add(kHeading);
  b.add("\r\nBuild ");
  b.num(Globals::NUMBUILD);
  b.add(" - ");
  addTime(b, time(nullptr));
  b.add("\r\n");
  b.add(causeOf(sig));
  b.add("\r\n");
  appendReport(b.data, b.len);
  // The handler was reset on entry; raising again ends the process with the
  // signal's own status (and core dump when enabled).
  raise(sig);
}

void onTerminate() {
  std::string cause = "Eccezione non gestita";
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception &ex) {
      cause += ": ";
      cause += ex.what();
    } catch (...) {
    }
  }
  const clock::DateTime now = clock::now();
  char when[32];
  std::snprintf(when, sizeof when, "%s %02d:%02d:%02d", now.date.text().c_str(), now.hour,
                now.minute, now.second);
  const std::string report = textcodec::fromUtf8(errorReport(when, cause));
  appendReport(report.data(), report.size());
  // One report per fault: the abort below must not write a second one.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

} // namespace

std::string errorReport(std::string_view when, std::string_view cause) {
  std::string out = kHeading;
  out += "\r\nBuild " + std::to_string(Globals::NUMBUILD) + " - " + std::string(when) + "\r\n";
  // A cause on several lines stays one entry.
  for (char c : cause)
    out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\r\n";
  return out;
}

void installErrorHandler(std::string_view dirprog) {
  const std::string path = std::string(dirprog) + "voerror.log";
  if (path.size() >= sizeof gPath)
    return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);

  const time_t t = time(nullptr);
  struct tm local {};
  if (localtime_r(&t, &local))
    gUtcOffset = local.tm_gmtoff;

  std::set_terminate(onTerminate);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  // A stack overflow leaves no stack for the handler: give it its own.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  for (int sig : kSignals)
    sigaction(sig, &sa, nullptr);
}

} // namespace vdz
