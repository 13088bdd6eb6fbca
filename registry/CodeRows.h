#pragma once
// What the small code-table windows share when they change their rows: the
// record lock of the row being changed or deleted, the delete behind its
// question, and a row written as one change (appended rows included), so a
// failed write leaves the table as it was.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vdz::coderows {

// Mode of the record locks of edit forms and deletions.
inline constexpr int kLockMode = 5;

// The refusal of a row that another operator holds, the holder in capitals.
std::string busyText(std::string_view holder);

// The first failure among several field writes; success when none failed.
dbf::Status firstFailure(std::initializer_list<dbf::Status> writes);
// The same as a text: empty when none failed, else the engine's text.
std::string firstFailureText(std::initializer_list<dbf::Status> writes);

// Gives back this process's record lock on a row; a refusal is logged by the
// lock library and the row turns stale when this process ends.
void releaseRow(tables::TableServer &table, std::uint32_t recno);

// The record lock of the table's current row, taken when made and released
// when the object goes, only when this object took it (a lock this process
// already held stays held).
class RowLock {
public:
  RowLock(tables::TableServer &table, std::string_view routine);
  ~RowLock();
  RowLock(const RowLock &) = delete;
  RowLock &operator=(const RowLock &) = delete;

  // Empty when the row is locked for this process, else who holds it.
  const std::string &holder() const { return holder_; }
  bool held() const { return holder_.empty(); }
  // Gives the lock back now (when this object took it).
  void release();

private:
  tables::TableServer &table_;
  std::uint32_t recno_ = 0;
  std::string holder_;
  bool took_ = false;
};

// Writes one row as one change: `append` adds a new row first (locked until
// it is saved), `fill` sets its fields. Empty on success, else the engine's
// text; on failure nothing of the change stays in the table. `recno`, when
// given, receives the row written.
using RowFill = std::function<dbf::Status(tables::TableServer &)>;
[[nodiscard]] std::string writeRow(tables::TableServer &table, bool append, const RowFill &fill,
                                   std::string_view routine, std::uint32_t *recno = nullptr);

// Deletes the current row: takes its record lock first (a row held by
// another operator is refused with its holder named), asks `question`, and
// deletes on Yes. The lock taken here is given back on every path. TRUE only
// when the row was deleted; with no current row nothing happens.
[[nodiscard]] bool deleteCurrentRow(outside::Owner owner, tables::TableServer &table, std::string_view question,
                                    std::string_view routine);

} // namespace vdz::coderows
