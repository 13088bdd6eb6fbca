/*
 * Sends files to the CUPS spooler and reads or sets its destinations, putting every failure into
 * an Italian sentence through spoolerReason. printFile finds the destination, merges its saved
 * options with the copy count, submits the file, then polls the job list every 100 ms until the
 * job is queued, has failed, or the timeout passes. The printer-list functions each take a fresh
 * snapshot of the destinations through Dests; SETDEFPRINTER changes is_default in that snapshot
 * and writes the whole snapshot back. Errors come from the CUPS last-error state, so they are read
 * right after the call that failed.
 */
#include "platform/printers/printers.h"
#include "platform/reasons.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace vdz::printers {

// System error texts are matched first, by comparing with strerror, because a failed connection
// reaches here under the spooler's own status with the system's message as text; resolver messages
// are matched word for word. Only then does the IPP status pick a reason, and a status with no
// case keeps the spooler's words in parentheses.
std::string spoolerReason(int status, std::string_view text) {
  // Reasons that come from the system under the spooler's own status.
  const auto is = [text](int err) { return text == std::strerror(err); };
  for (int err : {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNRESET, EACCES, ENOSPC})
    if (is(err))
      return "servizio di stampa: " + systemReason(err);
  if (is(ENOENT))
    return "servizio di stampa non attivo";
  if (text == "Name or service not known" || text == "No address associated with hostname" ||
      text == "Temporary failure in name resolution")
    return "server di stampa non trovato";
  switch (status) {
  case IPP_STATUS_ERROR_NOT_FOUND:
    // Under NOT_FOUND, a text that mentions "default" means there is no default destination, not
    // that a named printer is missing.
    return text.find("default") != std::string_view::npos ? "nessuna stampante predefinita" : "stampante non trovata";
  case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return "servizio di stampa non disponibile";
  case IPP_STATUS_ERROR_FORBIDDEN:
  case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
  case IPP_STATUS_ERROR_NOT_AUTHORIZED: return "stampa non autorizzata";
  case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "la stampante non accetta stampe";
  case IPP_STATUS_ERROR_BUSY: return "stampante occupata";
  case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED: return "formato del documento non accettato dalla stampante";
  case IPP_STATUS_ERROR_DEVICE: return "errore della stampante";
  case IPP_STATUS_ERROR_TIMEOUT: return "la stampante non risponde";
  default: break;
  }
  if (text.empty())
    return "errore sconosciuto del servizio di stampa";
  return "errore del servizio di stampa (" + std::string(text) + ")";
}

namespace {

// Deleter for the single destination that cupsGetNamedDest returns, freed as a one-element array.
struct DestFree {
  void operator()(cups_dest_t *d) const { cupsFreeDests(1, d); }
};

PrintOutcome failed(std::string why, int job = 0) { return {false, job, std::move(why)}; }

std::string lastCupsError() {
  const char *e = cupsLastErrorString();
  return spoolerReason(cupsLastError(), e ? e : "");
}

// Why no destination was found: the spooler knows none of that name (or no
// default), or could not be asked at all.
std::string noDestination(const std::string &printer) {
  // OK together with no destination is treated like NOT_FOUND: the spooler answered, but had
  // nothing of that name.
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND || cupsLastError() == IPP_STATUS_OK)
    return printer.empty() ? "nessuna stampante predefinita" : "stampante " + printer + " non trovata";
  return (printer.empty() ? std::string("stampante predefinita") : "stampante " + printer) +
         " non raggiungibile: " + lastCupsError();
}

enum class JobState { Unknown, Queued, Failed };

// Lists every job of the destination, finished ones too, so a job that has already printed still
// counts as Queued. Unknown while the job number is not in the list, including when the list
// cannot be fetched (n of 0 or less).
JobState stateOf(const char *dest, int job) {
  cups_job_t *jobs = nullptr;
  const int n = cupsGetJobs(&jobs, dest, 0, CUPS_WHICHJOBS_ALL);
  JobState state = JobState::Unknown;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id != job)
      continue;
    switch (jobs[i].state) {
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_COMPLETED:
      state = JobState::Queued;
      break;
    default: // stopped, canceled, aborted
      state = JobState::Failed;
      break;
    }
  }
  cupsFreeJobs(n, jobs);
  return state;
}

} // namespace

PrintOutcome printFile(const std::string &path, int copies, std::chrono::milliseconds timeout,
                       const std::string &printer) {
  // Rejected before the spooler is contacted at all.
  if (copies < 1)
    return failed("numero di copie non valido");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return failed("file non trovato: " + path);

  // A null name asks CUPS for the default destination.
  std::unique_ptr<cups_dest_t, DestFree> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.empty() ? nullptr : printer.c_str(), nullptr));
  if (!dest)
    return failed(noDestination(printer));

  // The destination's saved options first, then the number of copies.
  cups_option_t *options = nullptr;
  int count = 0;
  for (int i = 0; i < dest->num_options; ++i)
    count = cupsAddOption(dest->options[i].name, dest->options[i].value, count, &options);
  // Added after the saved options, so a saved copies value is replaced by the requested one.
  count = cupsAddOption("copies", std::to_string(copies).c_str(), count, &options);
  const std::string title = std::filesystem::path(path).filename().string();
  const int job = cupsPrintFile(dest->name, path.c_str(), title.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (job <= 0)
    return failed("stampa non accettata da " + std::string(dest->name) + ": " + lastCupsError());

  // The deadline is checked after each poll, so even a zero timeout polls once. For example, 250
  // ms polls at about 0, 100, 200 and 300 ms before failing.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    switch (stateOf(dest->name, job)) {
    case JobState::Queued: return {true, job, {}};
    case JobState::Failed: return failed("stampa annullata dallo spooler", job);
    case JobState::Unknown: break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return failed("la stampa non è entrata in coda in tempo", job);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

// The destinations of the spooler and of the user's lpoptions, freed on
// every way out.
class Dests {
public:
  Dests() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~Dests() { cupsFreeDests(count_, dests_); }
  Dests(const Dests &) = delete;
  Dests &operator=(const Dests &) = delete;

  cups_dest_t *begin() const { return dests_; }
  // A negative count from cupsGetDests2 gives an empty range instead of a pointer before the
  // array.
  cups_dest_t *end() const { return dests_ + std::max(count_, 0); }
  int count() const { return count_; }
  cups_dest_t *data() const { return dests_; }

private:
  cups_dest_t *dests_ = nullptr;
  int count_ = 0;
};

} // namespace

std::vector<std::string> GETPRINTERLIST() {
  std::vector<std::string> names;
  const Dests dests;
  // Entries with an instance are per-user variants of a printer and are skipped.
  for (const cups_dest_t &d : dests)
    if (!d.instance && d.name)
      names.emplace_back(d.name);
  return names;
}

std::string GETDEFPRINTER() {
  const Dests dests;
  for (const cups_dest_t &d : dests)
    if (d.is_default && d.name)
      return d.instance ? std::string(d.name) + "/" + d.instance : std::string(d.name);
  return {};
}

bool SETDEFPRINTER(std::string_view name) {
  if (name.empty())
    return false;
  const Dests dests;
  const auto chosen = std::find_if(dests.begin(), dests.end(), [name](const cups_dest_t &d) {
    // Only base destinations match, so a "name/instance" argument finds nothing and returns false.
    return !d.instance && d.name && name == d.name;
  });
  if (chosen == dests.end())
    return false;
  // Every other destination's flag is cleared so that just one default is saved; cupsSetDests2
  // returns 0 on success.
  for (cups_dest_t &d : dests)
    d.is_default = &d == chosen ? 1 : 0;
  return cupsSetDests2(CUPS_HTTP_DEFAULT, dests.count(), dests.data()) == 0;
}

} // namespace vdz::printers
