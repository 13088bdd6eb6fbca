#pragma once
// The lock library's record and table locks on a table class: the lock names
// the table by its class name, and record 0 is the table's current record.
// Safe on a table whose open failed (no engine table behind it).
#include "platform/outside/locks.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vdz::tables {
class TableServer;
}

namespace vdz::outside {

[[nodiscard]] std::string BRec(tables::TableServer &table, std::uint32_t recno, int mode,
                               std::string_view routine, bool *took = nullptr);
[[nodiscard]] bool URec(tables::TableServer &table, std::uint32_t recno);
[[nodiscard]] bool BFile(tables::TableServer &table, int tries, int interval, std::string_view routine,
                         bool *took = nullptr);
[[nodiscard]] bool UFile(tables::TableServer &table);

} // namespace vdz::outside
