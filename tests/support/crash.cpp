/*
 * Runs test bodies in forked children that report back over a pipe, and checks a data table
 * against several readers that do not share the engine's code. start forks a child whose dbf fault
 * hook counts writes, so the child can exit at a chosen write. runChild and runChildren can also
 * SIGKILL children after a delay, and collect turns each child's lines and exit status into a
 * ChildRun. readRawTable parses a table file byte by byte, and checkTable compares it with the
 * engine, dbf_dump and index_dump. trialSeed and samplePoints choose which points a trial visits.
 */
#include "support/crash.h"

#include "platform/dbf/file.h"
#include "platform/dbf/table.h"
#include "platform/textcodec.h"
#include "support/dbf_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vdz::testsupport {

namespace {

// Exit code used when a child reaches its chosen write; collect tells it apart from 0 (body
// returned true) and 1 (body returned false).
constexpr int kStoppedCode = 77;

// Writes one newline-terminated report line in full, looping over partial writes and retrying on
// EINTR, so a line reaches the pipe whole before the next one starts.
void sendLine(int fd, const std::string &line) {
  std::string l = line + "\n";
  const char *p = l.data();
  size_t left = l.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      ::_exit(3); // the parent is gone: nobody to report to
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// A started child; pid -1 marks a failed pipe or fork, which collect reports as a failure without
// reading anything.
struct Running {
  pid_t pid = -1;
  int fd = -1;
  std::string text;
};

// The child counts every write through the fault hook. When stopAtWrite is N, the Nth write exits
// with kStoppedCode. When it is 0 the count never matches, because counting starts at 1, and the
// child records each written path instead. The child reports acks (A), its failure text (F), the
// paths (P) and the count (W), then calls _exit, which skips the stdio flushing and atexit
// handlers it inherited.
Running start(const std::function<bool(const Ack &, std::string &)> &body, uint64_t stopAtWrite) {
  int p[2];
  if (::pipe(p) != 0)
    return {};
  std::fflush(nullptr); // nothing buffered is written twice
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    const int out = p[1];
    // Static so the hook can reach them without capturing them; reset here so each child counts
    // from zero.
    static uint64_t writes = 0;
    static std::vector<std::string> paths;
    writes = 0;
    paths.clear();
    dbf::setFaultHook([stopAtWrite](dbf::IoKind, const std::string &path) {
      if (++writes == stopAtWrite)
        ::_exit(kStoppedCode);
      if (stopAtWrite == 0)
        paths.push_back(path);
      return 0;
    });
    std::string why;
    // Acks are sent as they happen, so the ones sent before a stop or a kill still reach the
    // parent.
    Ack ack = [out](const std::string &line) { sendLine(out, "A " + line); };
    bool ok = body(ack, why);
    if (!ok)
      sendLine(out, "F " + why);
    for (auto &path : paths)
      sendLine(out, "P " + path);
    // Sent only after body returns, so a stopped or killed child reports no count and run.writes
    // keeps its default.
    sendLine(out, "W " + std::to_string(writes));
    ::_exit(ok ? 0 : 1);
  }
  ::close(p[1]);
  // The parent's write end is closed in both outcomes, so collect's read sees end of file once the
  // child's copy closes.
  if (pid < 0) {
    ::close(p[0]);
    return {};
  }
  return {pid, p[0], {}};
}

// Reads the pipe to end of file, reaps the child, then parses whole lines by their two-character
// prefix; a later F line replaces an earlier one. For example, a child killed after sending "A
// one\nA tw" gives acks {"one"}, because the cut line has no newline.
ChildRun collect(Running &r, bool killedByUs) {
  ChildRun run;
  if (r.pid < 0) {
    run.failure = "fork non riuscita";
    return run;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(r.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    r.text.append(buf, static_cast<size_t>(n));
  }
  ::close(r.fd);
  int st = 0;
  // Retried on EINTR so the child is always reaped and its status is read.
  while (::waitpid(r.pid, &st, 0) < 0 && errno == EINTR) {
  }
  size_t at = 0;
  while (at < r.text.size()) {
    size_t nl = r.text.find('\n', at);
    if (nl == std::string::npos)
      break; // a line cut by the kill was never a whole report
    std::string line = r.text.substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("A ", 0) == 0)
      run.acks.push_back(line.substr(2));
    else if (line.rfind("F ", 0) == 0)
      run.failure = line.substr(2);
    else if (line.rfind("P ", 0) == 0)
      run.writePaths.push_back(line.substr(2));
    else if (line.rfind("W ", 0) == 0)
      run.writes = std::stoull(line.substr(2));
  }
  // A normal exit sets stopped for kStoppedCode and finished for 0; exit 1 sets neither, and the F
  // line says why.
  if (WIFEXITED(st)) {
    run.stopped = WEXITSTATUS(st) == kStoppedCode;
    run.finished = WEXITSTATUS(st) == 0;
  } else if (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) {
    run.killed = killedByUs;
    if (!killedByUs)
      run.failure = "ucciso da SIGKILL";
  } else if (WIFSIGNALED(st)) {
    run.failure = std::string("terminato dal segnale ") + strsignal(WTERMSIG(st));
  }
  return run;
}

// Every tag listed as index_dump lists it, read by the same library in one
// run (starting the reader once per tag would take most of a trial's time).
std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> indexDumpAll(const std::string &bag,
                                                                                const std::vector<std::string> &tags) {
  // One perl run walks all tags through XBase::Index and prints "#TAG name" before each tag's
  // entries; stderr is merged into the output. Lines before the first marker, such as a failure to
  // start, are prepended to every tag's list, so every later comparison shows them.
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> out;
  std::string cmd = "perl -MXBase::Index -e '"
                    "my $f = shift; for my $t (@ARGV) { print \"#TAG $t\\n\"; "
                    "my $i = XBase::Index->new($f, tag => $t, type => \"C\") or die XBase::Index->errstr; "
                    "$i->prepare_select or die $i->errstr; "
                    "while (my @d = $i->fetch()) { print \"@d\\n\"; } }' '" +
                    bag + "'";
  for (auto &t : tags)
    cmd += " '" + t + "'";
  std::string text = dbf::testing::runCommand(cmd + " 2>&1");
  std::vector<std::pair<std::string, uint32_t>> *cur = nullptr;
  std::vector<std::pair<std::string, uint32_t>> stray;
  for (const std::string &line : dbf::testing::splitLines(text)) {
    if (line.rfind("#TAG ", 0) == 0) {
      cur = &out[line.substr(5)];
      continue;
    }
    (cur ? *cur : stray).push_back(dbf::testing::keyAndRecord(line));
  }
  if (!stray.empty())
    for (auto &t : tags)
      out[t].insert(out[t].begin(), stray.begin(), stray.end());
  return out;
}

} // namespace

// A negative killAfterUs means no kill. The pid cannot be reused before collect reaps the child,
// so a kill after the child has exited reaches no other process.
ChildRun runChild(const std::function<bool(const Ack &, std::string &)> &body, const ChildPlan &plan) {
  Running r = start(body, plan.stopAtWrite);
  if (plan.killAfterUs >= 0 && r.pid > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(plan.killAfterUs));
    ::kill(r.pid, SIGKILL);
  }
  return collect(r, plan.killAfterUs >= 0);
}

// All children start first, with no stop point. Kills then follow in ascending delay, each
// measured from t0 taken after every fork, and killAfterUs must have one entry per body. For
// example, delays {300, -1, 100} give the order 1, 2, 0: child 1 is skipped, child 2 dies at 100
// µs and child 0 at 300 µs.
std::vector<ChildRun> runChildren(const std::vector<std::function<bool(const Ack &, std::string &)>> &bodies,
                                  const std::vector<long> &killAfterUs) {
  std::vector<Running> rs;
  for (auto &b : bodies)
    rs.push_back(start(b, 0));
  // Kill in order of delay, measured from the start of all.
  std::vector<size_t> order(rs.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return killAfterUs[a] < killAfterUs[b]; });
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i : order) {
    if (killAfterUs[i] < 0 || rs[i].pid <= 0)
      continue;
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(killAfterUs[i]));
    ::kill(rs[i].pid, SIGKILL);
  }
  std::vector<ChildRun> out;
  for (size_t i = 0; i < rs.size(); ++i)
    out.push_back(collect(rs[i], killAfterUs[i] >= 0));
  return out;
}

// ---- reading the files ------------------------------------------------------------

std::string RawTable::first(const RawRow &r) const { return names.empty() ? std::string() : r.field.at(names[0]); }

// Bytes of each undeleted record, without its leading deletion byte.
std::vector<std::string> RawTable::live() const {
  std::vector<std::string> out;
  for (auto &r : rows)
    if (!r.deleted)
      out.push_back(r.bytes.substr(1));
  return out;
}

// Parses the dBASE layout directly. The 32-bit record count is at offset 4, the header length at
// 8, the record length at 10 and the flags at 28. Field descriptors are 32 bytes each, start at 32
// and end at a 0x0D byte, with the name in up to 11 bytes and the length at byte 16. Offsets start
// at 1 after the deletion byte: fields of length 10 and 5 sit at 1 and 11.
RawTable readRawTable(const std::string &path) {
  RawTable t;
  const std::string b = dbf::testing::readBytes(path);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8); };
  if (b.size() < 33) {
    t.error = "file troppo corto";
    return t;
  }
  t.count = u16(4) | u16(6) << 16;
  t.flags = static_cast<uint8_t>(b[28]);
  const uint32_t headerLen = u16(8), recLen = u16(10);
  struct F {
    std::string name;
    size_t off, len;
  };
  std::vector<F> fields;
  size_t off = 1;
  for (size_t at = 32; at + 32 <= headerLen && b[at] != 0x0D; at += 32) {
    F f{std::string(b.data() + at, strnlen(b.data() + at, 11)), off, static_cast<uint8_t>(b[at + 16])};
    off += f.len;
    t.names.push_back(f.name);
    fields.push_back(f);
  }
  // Computed in 64 bits so a huge declared count cannot wrap the check.
  if (static_cast<uint64_t>(headerLen) + static_cast<uint64_t>(t.count) * recLen > b.size()) {
    t.error = "il file è più corto dei " + std::to_string(t.count) + " record dichiarati";
    return t;
  }
  for (uint32_t r = 1; r <= t.count; ++r) {
    RawRow row;
    row.recno = r;
    row.bytes = b.substr(headerLen + static_cast<size_t>(r - 1) * recLen, recLen);
    row.deleted = row.bytes[0] == '*';
    for (auto &f : fields)
      row.field[f.name] = row.bytes.substr(f.off, f.len);
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Checks that the engine, the raw bytes, dbf_dump and index_dump agree on rows and index entries.
// Each problem found is added to c.problems. The steps that return early are those where later
// steps would have nothing to compare.
TableCheck checkTable(const std::string &table, const std::string &bag, const std::vector<OrderCheck> &orders) {
  TableCheck c;
  auto problem = [&](const std::string &p) { c.problems.push_back(p); };
  std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> engine;
  std::vector<std::string> engineRows;
  {
    auto o = dbf::Table::open(table, dbf::OpenMode::Shared);
    if (!o.ok()) {
      problem("apertura: " + o.error);
      return c;
    }
    dbf::Table &t = *o.table;
    if (dbf::Status s = t.openBag(bag); !s) {
      problem("indice: " + s.text());
      return c;
    }
    if (!t.damage().empty())
      problem("danno registrato: " + t.damage());
    for (size_t i = 1; i <= t.orderCount(); ++i)
      c.tags.push_back(t.orderName(i));
    for (auto &oc : orders)
      if (std::find(c.tags.begin(), c.tags.end(), oc.tag) != c.tags.end())
        engine[oc.tag] = t.orderEntries(oc.tag);
    // The rows as the engine reads them: its deletion flag and first field.
    t.setShowDeleted(true);
    // Order 0 with deleted rows shown makes goTo walk every record in file order, matching
    // readRawTable's rows one for one.
    if (!t.selectOrder(size_t{0}))
      problem("ordine naturale non selezionabile");
    const uint32_t n = t.recCount();
    for (uint32_t r = 1; r <= n; ++r) {
      if (!t.goTo(r)) {
        problem("il motore non legge il record " + std::to_string(r));
        break;
      }
      // Built like rawRows below: the deletion byte followed by the first field.
      engineRows.push_back((t.deleted() ? "*" : " ") + t.getString(0));
    }
    // Only errors that mention damage count as a problem.
    if (!t.lastError().empty() && t.lastError().find("danneggiat") != std::string::npos)
      problem("motore: " + t.lastError());
    if (dbf::Status s = t.close(); !s)
      problem("chiusura: " + s.text());
  }
  // Checked after close; a journal still on disk counts as a problem.
  if (::access(dbf::Journal::pathFor(table).c_str(), F_OK) == 0)
    problem("giornale rimasto dopo l'apertura");
  c.raw = readRawTable(table);
  if (!c.raw.error.empty()) {
    problem(c.raw.error);
    return c;
  }
  std::vector<std::string> rawRows;
  for (auto &r : c.raw.rows)
    rawRows.push_back(r.bytes.substr(0, 1) + c.raw.first(r));
  if (rawRows != engineRows)
    problem("il motore legge " + std::to_string(engineRows.size()) + " righe diverse dalle " +
            std::to_string(rawRows.size()) + " del file");
  if (!(c.raw.flags & 0x01))
    problem("il byte 28 dell'intestazione non dice che la tabella ha un indice");
  // The independent reader sees the same live rows (first field compared).
  const std::vector<std::string> lines =
      dbf::testing::splitLines(dbf::testing::runCommand("dbf_dump --fs '|' '" + table + "' 2>&1"));
  std::vector<std::string> firsts;
  for (auto &r : c.raw.rows) {
    if (r.deleted)
      continue;
    // A live row that is all blanks after its deletion byte is reported.
    if (r.bytes.find_first_not_of(' ', 1) == std::string::npos)
      problem("riga " + std::to_string(r.recno) + " viva e vuota");
    firsts.push_back(dbf::testing::rtrim(c.raw.first(r)));
  }
  if (lines.size() != firsts.size())
    problem("dbf_dump elenca " + std::to_string(lines.size()) + " righe vive, il file ne ha " + std::to_string(firsts.size()));
  // Stops at the first differing row so one shifted row does not flood the report.
  for (size_t i = 0; i < lines.size() && i < firsts.size(); ++i)
    if (lines[i].substr(0, lines[i].find('|')) != firsts[i]) {
      problem("dbf_dump legge '" + lines[i] + "' dove il file ha '" + firsts[i] + "'");
      break;
    }
  std::string info = dbf::testing::runCommand("dbf_dump --info '" + table + "' 2>&1");
  if (info.find("Num of records:\t" + std::to_string(c.raw.count) + "\n") == std::string::npos)
    problem("dbf_dump --info non concorda sul numero di record: " + info);

  std::vector<std::string> wanted;
  for (auto &oc : orders)
    if (std::find(c.tags.begin(), c.tags.end(), oc.tag) != c.tags.end())
      wanted.push_back(oc.tag);
  auto dumped = indexDumpAll(bag, wanted);
  for (auto &oc : orders) {
    if (std::find(c.tags.begin(), c.tags.end(), oc.tag) == c.tags.end())
      continue;
    const auto &listed = dumped[oc.tag];
    // Indexed by record number; slot 0 is unused. Every live row must appear exactly once in each
    // order, and a deleted row at most once.
    std::vector<int> seen(c.raw.count + 1, 0);
    for (auto &[key, rec] : listed) {
      if (rec < 1 || rec > c.raw.count) {
        problem(oc.tag + ": la voce " + key + " nomina il record " + std::to_string(rec) + " che non c'è");
        continue;
      }
      const RawRow &row = c.raw.rows[rec - 1];
      // Compared after trimming trailing blanks; the message shows the untrimmed key.
      if (key != dbf::testing::rtrim(oc.key(row)))
        problem(oc.tag + ": record " + std::to_string(rec) + " con chiave '" + key + "' invece di '" + oc.key(row) + "'");
      ++seen[rec];
    }
    for (auto &row : c.raw.rows) {
      int n = seen[row.recno];
      if (!row.deleted && n != 1)
        problem(oc.tag + ": la riga viva " + std::to_string(row.recno) + " compare " + std::to_string(n) + " volte");
      if (row.deleted && n > 1)
        problem(oc.tag + ": la riga cancellata " + std::to_string(row.recno) + " compare " + std::to_string(n) + " volte");
    }
    // What the engine walks is what the reader lists (a descending order
    // is stored ascending and walked backwards); the engine gives its keys
    // in UTF-8, the reader the file's bytes.
    std::vector<std::pair<std::string, uint32_t>> walked;
    for (auto &e : engine[oc.tag])
      walked.emplace_back(dbf::testing::rtrim(textcodec::fromUtf8(e.first)), e.second);
    // Reversed so both lists are in stored, ascending order.
    if (oc.descending)
      std::reverse(walked.begin(), walked.end());
    if (walked != listed)
      problem(oc.tag + ": il motore e index_dump non elencano le stesse voci (" + std::to_string(walked.size()) +
              " e " + std::to_string(listed.size()) + ")");
  }
  return c;
}

// Any non-empty value other than "0" turns soaking on.
bool soakRun() {
  const char *e = std::getenv("VDZ_SOAK");
  return e && *e && std::string(e) != "0";
}

// VDZ_SEED takes precedence, then the clock when soaking, else a hash of the name. The seed is
// printed either way so a failing trial can be repeated.
uint64_t trialSeed(const char *what) {
  uint64_t seed;
  if (const char *e = std::getenv("VDZ_SEED"); e && *e) {
    seed = std::strtoull(e, nullptr, 10);
  } else if (soakRun()) {
    seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  } else {
    seed = 1469598103934665603ull; // FNV-1a of the name: stable across runs and machines
    for (const char *p = what; *p; ++p)
      seed = (seed ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  }
  std::printf("%s: seed %llu (VDZ_SEED=%llu to repeat)\n", what, static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  return seed;
}

// Takes every point when soaking, when the budget covers them all, or when the budget is under 5,
// since the four ends need at least one middle pick. With 20 points, budget 8 and seed%1000 = 500:
// middle is 16, picks 4, step 4.0 and shift 2.0, giving indices 0, 1, 4, 8, 12, 16, 18, 19.
std::vector<uint64_t> samplePoints(const std::vector<uint64_t> &all, size_t budget, uint64_t seed) {
  std::vector<uint64_t> out;
  if (soakRun() || all.size() <= budget || budget < 5) {
    out = all;
  } else {
    // The ends stay: the first writes open the journal, the last ones close
    // the change. The middle is an even spread, shifted by the seed so that
    // other seeds reach other points.
    const size_t middle = all.size() - 4, picks = budget - 4;
    const double step = static_cast<double>(middle) / static_cast<double>(picks);
    const double shift = static_cast<double>(seed % 1000) / 1000.0 * step;
    out = {all[0], all[1]};
    for (size_t i = 0; i < picks; ++i) {
      // Capped at middle-1, so the highest index is size-3 and never reaches the two end points;
      // consecutive equal values are skipped.
      const size_t at = 2 + std::min(middle - 1, static_cast<size_t>(shift + step * static_cast<double>(i)));
      if (all[at] != out.back())
        out.push_back(all[at]);
    }
    out.push_back(all[all.size() - 2]);
    out.push_back(all.back());
  }
  std::printf("%zu of %zu points%s\n", out.size(), all.size(),
              out.size() < all.size() ? " (all of them with VDZ_SOAK=1)" : "");
  std::fflush(stdout);
  return out;
}

} // namespace vdz::testsupport
