#include "tables/Locks.h"

#include "tables/TableServer.h"

namespace vdz::outside {
namespace {

std::uint32_t recordOf(tables::TableServer &table, std::uint32_t recno) {
  return recno == 0 ? table.recNo() : recno;
}

} // namespace

std::string BRec(tables::TableServer &table, std::uint32_t recno, int mode, std::string_view routine,
                 bool *took) {
  return BRec(table.decl().name, recordOf(table, recno), mode, routine, took);
}

bool URec(tables::TableServer &table, std::uint32_t recno) {
  return URec(table.decl().name, recordOf(table, recno));
}

bool BFile(tables::TableServer &table, int tries, int interval, std::string_view routine, bool *took) {
  return BFile(table.decl().name, tries, interval, routine, took);
}

bool UFile(tables::TableServer &table) { return UFile(table.decl().name); }

} // namespace vdz::outside
