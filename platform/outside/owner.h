#pragma once
// Which process holds a lock row or the token, and whether it is still
// running, seen from every workstation that shares the archive folder.
//
// Every process that takes a lock holds, for as long as it runs, a write lock
// on one byte of "lock.own" in the archive folder: its owner slot. The
// operating system (and the file server, for a share) drops that lock when
// the process ends in any way, so a slot whose byte nobody holds belongs to
// a process that is gone. The byte is an fcntl lock of the open file
// description, on a descriptor that spawned programs do not inherit; never
// flock, which NFS and SMB turn into something else. Slots are picked at
// random from a space far larger than the processes that will ever share a
// folder, so a slot number also tells one process from the next one that
// happens to take the same byte.
//
// One process holds one slot for each operator and workstation it acts for
// (the program acts for one; tests act for several in turn).
//
// The slot of each lock row is kept in the same file, as a record beside the
// rows (lock.qmx keeps the layout that every reader of it knows, so nothing
// is added to it). Lock bytes lie far past these records: on SMB mounts byte
// locks are mandatory, and a lock over the records would make their reads
// fail.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vdz::outside::owner {

// This process's slot for the operator and workstation of the lock library's
// settings, taken on first use. nullopt when none can be held: lock.own
// cannot be opened, or the lock on it failed; after an I/O error on the lock
// (a share that lost it) this process never holds one again, so that
// whatever it runs ends with an error instead of going on unprotected.
std::optional<std::uint64_t> mySlot();
// TRUE once an I/O error has cost this process its slot.
bool lost();

// A line for the program's log (StdSettings::log).
void log(std::string_view text);

enum class Liveness { Alive, Gone, Unknown };
// Whether the process of `slot` is running. Unknown when it cannot be told
// (the file cannot be opened): treat as running.
Liveness liveness(std::uint64_t slot);

// Slots as text, as they are stored.
std::string slotText(std::uint64_t slot);
std::optional<std::uint64_t> parseSlot(std::string_view text);

// The records of lock rows: which slot took the row of each key. Read and
// changed only while the caller holds the lock table's guard. The file opens
// with a header whose generation every change raises, so a process reads the
// records again only when another one has changed them.
class Records {
public:
  // Brings the records up to date; false when the file cannot be read.
  [[nodiscard]] bool load();
  // The slot recorded for a row's key (F+N+U+L+I as the row stores them).
  std::optional<std::uint64_t> find(std::string_view key) const;
  [[nodiscard]] bool put(std::string_view key, std::uint64_t slot);
  [[nodiscard]] bool erase(std::string_view key);
  // The same for several keys, in one change of the file.
  [[nodiscard]] bool putAll(const std::vector<std::string> &keys, std::uint64_t slot);
  [[nodiscard]] bool eraseAll(const std::vector<std::string> &keys);
  // Drops every record whose key is not in `keys` (rows that are gone).
  [[nodiscard]] bool keepOnly(const std::vector<std::string> &keys);

private:
  [[nodiscard]] bool writeMany(std::vector<std::pair<size_t, std::string>> writes);
  [[nodiscard]] bool freeAll(const std::set<size_t> &indexes);
};

} // namespace vdz::outside::owner
