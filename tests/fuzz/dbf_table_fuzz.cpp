// Any bytes as a table file: the open refuses or the table reads, walks and
// takes a write without reading or writing outside what it owns.
#include "dbf_fuzz_common.h"

#include "platform/dbf/table.h"

using namespace vdz::dbf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = fuzz::scratch("t.qmx");
  if (!fuzz::writeFile(path, data, size))
    return 0;
  auto o = Table::open(path, OpenMode::Shared);
  if (!o.ok())
    return 0;
  Table &t = *o.table;
  size_t steps = 0;
  for (t.goTop(); !t.eof() && steps < 2000; t.skip(), ++steps) {
    for (size_t i = 0; i < t.fieldCount(); ++i) {
      (void)t.getString(static_cast<int>(i));
      (void)t.getNumber(static_cast<int>(i));
      (void)t.getDate(static_cast<int>(i));
      (void)t.getLogic(static_cast<int>(i));
    }
  }
  for (t.goBottom(); !t.eof() && !t.bof() && steps < 4000; t.skip(-1), ++steps) {
  }
  if (t.recCount() < 5000 && t.append().ok()) {
    for (size_t i = 0; i < t.fieldCount(); ++i) {
      (void)t.putString(static_cast<int>(i), "abc");
      (void)t.putNumber(static_cast<int>(i), 12.5);
    }
    (void)t.commit();
  }
  return 0;
}
