#pragma once
// Checks shared by the tests of the code tables: a delete under the row's
// lock, and writes made to fail.
#include "codes_fixture.h"
#include "platform/dbf/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

namespace vdz::testing {

// Writes to one table file (and its bag) fail while the object lives.
class FailingWrites {
public:
  explicit FailingWrites(std::string base) : base_(std::move(base)) {
    dbf::setFaultHook([this](dbf::IoKind kind, const std::string &path) {
      const std::string name = path.substr(path.find_last_of('/') + 1);
      const bool mine = ::strncasecmp(name.c_str(), base_.c_str(), base_.size()) == 0 && name[base_.size()] == '.';
      return mine && kind == dbf::IoKind::Write ? ENOSPC : 0;
    });
  }
  ~FailingWrites() { dbf::setFaultHook({}); }
  FailingWrites(const FailingWrites &) = delete;
  FailingWrites &operator=(const FailingWrites &) = delete;

private:
  std::string base_;
};

// A delete of the second of two rows.
struct DeleteCase {
  const char *table, *order;
  std::vector<TextFields> rows;
  std::function<bool(tables::TableServer &)> remove;
  const char *question;
  std::vector<std::string> after; // the first field of the rows left, in order
  const char *standsOn;           // the row the table stands on after the delete
};

// Held on another workstation the row is refused with its holder named and
// no question; No changes nothing; Yes deletes; no lock is ever left.
inline void checkDelete(CodesData &data, const DeleteCase &c) {
  using Kind = outside::MessageRecorder::Kind;
  tables::TableServer t(*tables::findTable(c.table), tableFolders());
  for (const TextFields &row : c.rows)
    ASSERT_EQ(addTextRow(t, row), "") << c.table;
  ASSERT_TRUE(t.selectOrder(c.order));
  t.goBottom();
  const uint32_t last = t.recNo();
  const std::string first = t.engine()->field(0).name;
  const std::vector<std::string> all = tableRows(c.table, c.order, {first.c_str()});

  data.messages.clear();
  ASSERT_EQ(CodesData::lockAsOther(t, last), "") << c.table;
  EXPECT_FALSE(c.remove(t)) << c.table;
  EXPECT_EQ(data.messages.texts(Kind::Error),
            std::vector<std::string>{"La voce è occupata dall'utente ALTRO.\rRiprovare più tardi"})
      << c.table;
  EXPECT_TRUE(data.messages.texts(Kind::Conferma).empty()) << c.table;
  EXPECT_EQ(tableRows(c.table, c.order, {first.c_str()}), all) << c.table;
  ASSERT_TRUE(CodesData::unlockAsOther(t, last));

  data.messages.clear();
  data.messages.answer(false);
  EXPECT_FALSE(c.remove(t)) << c.table;
  EXPECT_EQ(data.messages.texts(Kind::Conferma), std::vector<std::string>{c.question}) << c.table;
  EXPECT_EQ(tableRows(c.table, c.order, {first.c_str()}), all) << c.table;
  EXPECT_TRUE(CodesData::freeForOthers(t, last)) << c.table;

  data.messages.answer(true);
  t.goBottom();
  EXPECT_TRUE(c.remove(t)) << c.table;
  EXPECT_EQ(tableRows(c.table, c.order, {first.c_str()}), c.after) << c.table;
  EXPECT_EQ(RTrim(t.get(first)), c.standsOn) << c.table;
  EXPECT_TRUE(CodesData::freeForOthers(t, last)) << c.table;
}

// `act` on a table whose writes fail: one Error that begins with one of
// `starts`, the rows as before, and no lock left on the first two rows.
inline void checkFailedWrite(CodesData &data, const char *table, const char *base, const char *order,
                             const std::function<void(tables::TableServer &)> &act) {
  using Kind = outside::MessageRecorder::Kind;
  tables::TableServer t(*tables::findTable(table), tableFolders());
  ASSERT_TRUE(t.isOpen()) << table << ": " << t.openError();
  ASSERT_TRUE(t.selectOrder(order));
  t.goTop();
  std::vector<std::string> names;
  for (size_t i = 0; i < std::min<size_t>(2, t.engine()->fieldCount()); ++i)
    names.push_back(t.engine()->field(i).name);
  std::vector<const char *> fields;
  for (const std::string &n : names)
    fields.push_back(n.c_str());
  const std::vector<std::string> before = tableRows(table, order, fields);
  data.messages.clear();
  data.messages.defaultAnswer = true;
  {
    FailingWrites failing(base);
    act(t);
  }
  data.messages.defaultAnswer = false;
  const std::vector<std::string> errors = data.messages.texts(Kind::Error);
  ASSERT_EQ(errors.size(), 1u) << table;
  EXPECT_TRUE(errors[0].rfind("Salvataggio non riuscito:\r", 0) == 0 ||
              errors[0].rfind("Cancellazione non riuscita:\r", 0) == 0 ||
              errors[0].rfind("Inserimento non riuscito:\r", 0) == 0)
      << errors[0];
  EXPECT_EQ(tableRows(table, order, fields), before) << table;
  tables::TableServer fresh(*tables::findTable(table), tableFolders());
  for (uint32_t r = 1; r <= 2; ++r)
    EXPECT_TRUE(CodesData::freeForOthers(fresh, r)) << table << " record " << r;
}

} // namespace vdz::testing
