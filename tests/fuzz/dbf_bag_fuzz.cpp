// Any bytes as the index bag of a small good table: the bag is refused, or
// its orders are missing, or walks, seeks and key changes end without
// reading outside the file, looping or crashing.
#include "dbf_fuzz_common.h"

#include "platform/dbf/table.h"

#include <string>

using namespace vdz::dbf;

namespace {

// The table the seed bags were built for: 60 rows of COD C10, ORA C8, N N3,
// with orders "COD + ORA", "ORA" (descending) and "Str(N)+COD".
std::string goodTable() {
  static std::string bytes;
  if (!bytes.empty())
    return bytes;
  std::string path = fuzz::scratch("model.qmx");
  std::remove(path.c_str()); // left by an earlier run with this process id
  if (!createTable(path, {{"COD", 'C', 10, 0}, {"ORA", 'C', 8, 0}, {"N", 'N', 3, 0}}).ok())
    return {};
  {
    auto o = Table::open(path, OpenMode::Exclusive);
    if (!o.ok())
      return {};
    for (int i = 0; i < 60; ++i) {
      (void)o.table->append();
      (void)o.table->putString("COD", std::to_string(i % 7));
      (void)o.table->putString("ORA", std::to_string(i * 37 % 100));
      (void)o.table->putNumber("N", i);
    }
    (void)o.table->commit();
  }
  FILE *f = std::fopen(path.c_str(), "rb");
  char buf[8192];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, n);
  if (f)
    std::fclose(f);
  std::remove(path.c_str());
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string table = fuzz::scratch("t.qmx");
  static const std::string bag = fuzz::scratch("t.cdx");
  const std::string model = goodTable();
  if (model.empty() ||
      !fuzz::writeFile(table, reinterpret_cast<const uint8_t *>(model.data()), model.size()) ||
      !fuzz::writeFile(bag, data, size))
    return 0;
  auto o = Table::open(table, OpenMode::Shared);
  if (!o.ok() || !o.table->openBag(bag).ok())
    return 0;
  Table &t = *o.table;
  for (size_t n = 1; n <= t.orderCount() && n <= 4; ++n) {
    if (!t.selectOrder(n))
      continue;
    size_t steps = 0;
    for (t.goTop(); !t.eof() && steps < 500; t.skip(), ++steps) {
    }
    for (t.goBottom(); !t.eof() && !t.bof() && steps < 1000; t.skip(-1), ++steps) {
    }
    (void)t.seek("3");
    t.setScope("1", "5");
    (void)t.orderKeyCount();
    t.clearScope();
    if (t.hasBag() && t.selectOrder(n)) {
      t.goTop();
      if (!t.eof()) {
        (void)t.putString("ORA", "99");
        (void)t.putNumber("N", 7);
      }
      if (t.append().ok())
        (void)t.putString("COD", "5");
      (void)t.commit();
    }
  }
  return 0;
}
