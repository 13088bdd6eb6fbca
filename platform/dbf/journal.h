#pragma once
// The intent journal that keeps a table and its index bag in step when a
// writer dies halfway through a change.
//
// Before a change touches the table or its bag, the writer records in a file
// beside the table ("<table>.jnl") the bytes it is about to overwrite, and
// the sizes the files had. The journal is written before the data and
// removed after it; its owner holds a write lock on it for its whole life.
// Whoever later finds a journal whose lock can be taken knows its writer is
// gone and puts the old bytes back, newest first, so the table and the bag
// are again exactly as before the change. A replacement of both files (pack,
// zap) is recorded as a rename to finish once the new files are complete.
//
// Entries are appended one by one, each with its own check sum; an entry cut
// short by a crash ends the journal there, and nothing it covers had been
// written yet.
#include "platform/dbf/file.h"
#include "platform/dbf/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vdz::dbf {

enum class JournalTarget : uint8_t { Table = 'T', Bag = 'B' };

class Journal {
public:
  explicit Journal(std::string tablePath);
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;

  static std::string pathFor(const std::string &tablePath) { return tablePath + ".jnl"; }
  const std::string &path() const { return path_; }
  bool active() const { return file_.isOpen(); }

  // Creates and locks the journal. The bag's file name (no folder) is
  // recorded so that recovery finds it beside the table. A journal already
  // there is recovered first.
  [[nodiscard]] Status begin(const std::string &bagPath);
  // Sizes to cut the files back to on recovery (appends of an exclusive
  // user, order builds).
  [[nodiscard]] Status recordSizes(std::optional<uint64_t> tableSize, std::optional<uint64_t> bagSize);
  // The bytes at `offset` before the change.
  [[nodiscard]] Status recordBefore(JournalTarget target, uint64_t offset, const uint8_t *bytes, size_t n);
  // New files that are to replace the table and the bag: once recorded, the
  // replacement is finished by whoever recovers.
  [[nodiscard]] Status recordReplace(const std::string &newTable, const std::string &newBag);
  // Entries are gathered in memory and written together here: call it
  // before the first write of the data they cover.
  [[nodiscard]] Status seal();
  // Memory the entries not written yet take.
  size_t pendingBytes() const { return pending_.capacity(); }
  // The change is on disk: the journal goes.
  [[nodiscard]] Status finish();
  // Gives up ownership without removing the file, so that the next writer
  // (or this one) recovers from it.
  void abandon();

private:
  [[nodiscard]] Status append(uint8_t kind, const std::vector<uint8_t> &body);
  // An entry whose body is `head` followed by `rest`.
  [[nodiscard]] Status append(uint8_t kind, const uint8_t *head, size_t headLen, const uint8_t *rest,
                              size_t restLen);
  std::string tablePath_, path_;
  File file_;
  uint64_t end_ = 0;            // bytes of the journal on disk
  std::vector<uint8_t> pending_; // entries not written yet
};

// Puts back what an interrupted writer's journal recorded, when its writer is
// gone. `table` and `bag` are open writable descriptors of the files (the bag
// may be closed when the table has none); the caller holds the table's writer
// lock. Returns whether a journal was recovered in `recovered`. A journal
// whose owner still lives is left alone ("busy").
[[nodiscard]] Status recoverJournal(const std::string &tablePath, bool &recovered);

// The journal's check sum (64-bit FNV-1a).
uint64_t journalSum(const uint8_t *p, size_t n, uint64_t seed = 1469598103934665603ULL);

} // namespace vdz::dbf
