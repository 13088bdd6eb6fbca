#pragma once
// The rows a data browser shows, read from a table server without moving it:
// a second, read-only opening of the same table (the view) walks the
// server's order, scope and filter and hands rows over in blocks. Only the
// rows fetched so far are known; nothing counts the whole table. The
// server's current record is the browse's current row, both ways.
#include "platform/date.h"
#include "platform/dbf/table.h"
#include "tables/TableServer.h"
#include "widgets/ColourRules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vdz {

// One column: a field of the table or a text made from the row.
struct BrowseColumn {
  std::string name;    // the column's own name; the colour rules see it
  std::string caption; // its heading
  std::string field;   // the field shown; "" when `text` makes the text
  std::function<std::string(const dbf::Table &row)> text;
  int width = 10;        // in characters
  bool editable = false; // a field the user may change in an editable browse
  ColourRule colours;    // none: the column's own colours
};

// One fetched row: its record and each column's text, and the value of each
// column that has a colour rule (nothing for the others).
struct BrowseRow {
  uint32_t recno = 0;
  std::vector<std::string> texts;
  std::vector<CellValue> values;
};

// A value written into a field by an editable browse.
using FieldValue = std::variant<std::string, double, Date, bool>;

struct WriteOutcome {
  enum class Kind { Done, Refused, Failed };
  Kind kind = Kind::Done;
  std::string text; // what the operator is told when not done
  bool ok() const { return kind == Kind::Done; }
};

class BrowseRows : private dbf::TableObserver {
public:
  // Told about every change and move of the server, as the engine tells it.
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void serverEvent(dbf::TableEvent event) = 0;
  };

  BrowseRows(tables::TableServer &server, std::vector<BrowseColumn> columns, size_t block = 50);
  ~BrowseRows() override;
  BrowseRows(const BrowseRows &) = delete;
  BrowseRows &operator=(const BrowseRows &) = delete;

  // Why the view could not be opened ("" when it was): the browse then has no rows.
  const std::string &openError() const { return openError_; }
  tables::TableServer &server() { return server_; }
  const std::vector<BrowseColumn> &columns() const { return columns_; }
  size_t blockSize() const { return block_; }
  void setListener(Listener *listener) { listener_ = listener; }

  size_t size() const { return rows_.size(); }
  const BrowseRow &row(size_t i) const { return rows_[i]; }
  std::optional<size_t> rowOf(uint32_t recno) const;
  // Whether the view has reached the last row.
  bool complete() const { return complete_; }
  // Why rows may be missing: the index bag of the server or of the view
  // cannot be used, and the walks in its orders ended ("" when they can).
  std::string readFailure() const;
  // What the operator is told of damage a read of this browse met ("" when
  // none): the reads stop there rather than throw through the view.
  const std::string &damageMet() const { return damage_; }

  // Reads the next block from the view. `aboutToAdd(first, last)` hears the
  // new rows' places before they are added. The number of rows added.
  using AddHook = std::function<void(size_t first, size_t last)>;
  size_t fetchMore(const AddHook &aboutToAdd = {});
  // The row of the server's current record, fetching up to it; nothing when
  // the server stands on no row of the browse.
  std::optional<size_t> currentRow(const AddHook &aboutToAdd = {});
  // Makes a row the server's current record.
  bool makeCurrent(size_t row);

  // Forgets every row: the next fetch starts from the top.
  void reset();
  // Reads again from the top as many rows as were fetched, and on to the
  // server's current record.
  void reload();
  // Copies the server's current record into its row, so that a change made
  // through the server shows before it is saved. The row, if fetched.
  std::optional<size_t> rereadCurrent();

  // Order, scope and filter of the browse, set on the server and the view
  // alike; the rows start again from the top, and the server stands on the
  // first of them.
  bool selectOrder(std::string_view tag);
  void setScope(std::optional<std::string> top, std::optional<std::string> bottom);
  void clearScope();
  void setFilter(std::function<bool(const dbf::Table &)> pred);
  void clearFilter();

  // Writes one field of a row through the server, holding the record's lock
  // (taken here unless this process holds it already) and saving at once.
  [[nodiscard]] WriteOutcome writeField(size_t row, size_t column, const FieldValue &value);

private:
  void tableNotify(dbf::Table &table, dbf::TableEvent event) override;
  BrowseRow readRow(const dbf::Table &t) const;
  void bindFields();
  void add(std::vector<BrowseRow> &&rows, const AddHook &aboutToAdd);
  void restart();

  tables::TableServer &server_;
  std::vector<BrowseColumn> columns_;
  std::vector<int> fieldIndex_; // per column: the field's index, -1 for text columns
  size_t block_;
  std::unique_ptr<tables::TableServer> view_;
  std::string openError_;
  std::vector<BrowseRow> rows_;
  std::unordered_map<uint32_t, size_t> index_; // record -> row
  bool complete_ = false;
  bool viewOnLast_ = false; // the view stands on the last fetched row
  std::string damage_;      // see damageMet()
  Listener *listener_ = nullptr;
};

} // namespace vdz
