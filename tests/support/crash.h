#pragma once
// Stopping a writer part way: a body runs in a forked child that reports
// each change it has made (after the call returned) over a pipe; the child is
// stopped at its N-th write through the engine's fault hook, or killed with
// SIGKILL after a delay. And a check that a table and its bag agree, read by
// the independent reader and by the engine.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vdz::testsupport {

// Tells the parent that a change is done; call it only after the call that
// made the change returned success.
using Ack = std::function<void(const std::string &line)>;

struct ChildRun {
  std::vector<std::string> acks; // in the order they were sent
  uint64_t writes = 0;           // writes, flushes, truncates and renames made (when it ran to the end)
  std::vector<std::string> writePaths; // the file of each, when it was not stopped
  bool stopped = false;          // ended by the stop at the chosen write
  bool killed = false;           // ended by SIGKILL
  bool finished = false;         // the body ran to its end and returned true
  std::string failure;           // the body's last words when it returned false
};

struct ChildPlan {
  uint64_t stopAtWrite = 0; // 1-based; 0: never. The write is not made.
  long killAfterUs = -1;    // SIGKILL after this many microseconds; < 0: never
};

// Runs `body` in a child process. The body returns false with a reason in
// `why` when something it did failed.
ChildRun runChild(const std::function<bool(const Ack &ack, std::string &why)> &body, const ChildPlan &plan = {});

// Starts several children at once, each killed after its own delay, and
// collects them all.
std::vector<ChildRun> runChildren(const std::vector<std::function<bool(const Ack &, std::string &)>> &bodies,
                                  const std::vector<long> &killAfterUs);

// A row as the table file holds it.
struct RawRow {
  uint32_t recno = 0;
  bool deleted = false;
  std::string bytes;                        // the whole record, flag included
  std::map<std::string, std::string> field; // raw bytes by field name
};
struct RawTable {
  std::string error; // empty when the file could be read
  uint32_t count = 0;
  uint8_t flags = 0; // header byte 28
  std::vector<std::string> names; // fields in file order
  std::vector<RawRow> rows;
  std::string first(const RawRow &r) const; // its first field
  // Contents of the live rows in record order (what a user sees).
  std::vector<std::string> live() const;
};
RawTable readRawTable(const std::string &path);

// An order the check expects, with its key worked out from the raw fields.
struct OrderCheck {
  std::string tag;
  bool descending = false;
  std::function<std::string(const RawRow &)> key;
};

struct TableCheck {
  std::vector<std::string> problems; // empty when the table is sound
  std::vector<std::string> tags;     // orders the bag holds
  RawTable raw;                      // read after the engine's opening recovered
};

// Opens the table and the bag with the engine (which recovers what a dead
// writer left), then reads both with the independent reader and asserts:
// every live row once in every order with its right key, deleted rows at
// most once, no entry naming a missing record, no blank live row, the header
// count matching the file and the reader, header byte 28 saying there is a
// bag, no journal left behind, and the engine's orders equal to what the
// reader lists. Orders in `orders` that
// the bag does not hold are skipped (an order build may not have happened).
TableCheck checkTable(const std::string &table, const std::string &bag, const std::vector<OrderCheck> &orders);

// The depth of the trials. CI runs a sample of them; the tests labelled
// soak set VDZ_SOAK=1 and run every one.
bool soakRun();

// A seed for random trials, printed with the way to repeat it: VDZ_SEED when
// set; else, in a soak run, the clock (every run tries new cases); else one
// fixed by `what`, so that a CI run is repeatable.
uint64_t trialSeed(const char *what);

// The points a trial visits out of `all` (in order): every one in a soak run
// or when there are at most `budget`; else the first two, the last two and
// an even spread between them with an offset drawn from `seed`, `budget` in
// all. Prints how many it picked.
std::vector<uint64_t> samplePoints(const std::vector<uint64_t> &all, size_t budget, uint64_t seed);

} // namespace vdz::testsupport
