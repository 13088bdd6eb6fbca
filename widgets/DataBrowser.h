#pragma once
// DATABROWSER: a table view over a table server. The model reads its rows
// through BrowseRows (a second, read-only opening of the table), so drawing
// never moves the server; the selected row is the server's current record,
// both ways; changes made through the server show at once.
// BrowseRows' header stays out of moc's sight (its standard headers defeat
// moc's parser): include "widgets/BrowseRows.h" beside this one.
#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {
namespace dbf {
class Table;
enum class TableEvent;
} // namespace dbf
namespace tables {
class TableServer;
}
class BrowseRows;
struct BrowseColumn;
enum class NumberedColour;

class BrowseModel : public QAbstractTableModel {
  Q_OBJECT
public:
  BrowseModel(tables::TableServer &server, std::vector<BrowseColumn> columns, QObject *parent = nullptr,
              size_t block = 50);
  ~BrowseModel() override;

  BrowseRows &rows() { return *rows_; }
  const BrowseRows &rows() const { return *rows_; }
  // What the server tells the browse (the engine's observer).
  void serverEvent(dbf::TableEvent event);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;

  // How a column's cells and heading align; columns not given one align as
  // the view's style has it.
  void setColumnAlignment(int column, Qt::Alignment alignment);
  Qt::Alignment columnAlignment(int column) const;

  // Editable columns may be changed in place (written through the server).
  void setEditable(bool on) { editable_ = on; }
  bool editable() const { return editable_; }

  // The row of the server's current record (fetched up to it); -1 when none.
  int currentRow();
  // Makes a row the server's current record.
  bool makeCurrent(int row);

  // Order, scope and filter of the browse and of its server.
  bool selectOrder(std::string_view tag);
  void setScope(std::optional<std::string> top, std::optional<std::string> bottom);
  void clearScope();
  void setFilter(std::function<bool(const dbf::Table &)> pred);
  void clearFilter();

  // Reads the rows again, keeping the server's current record.
  void refresh();
  // While suspended the browse shows what it had; resuming catches up.
  void suspendUpdates();
  void resumeUpdates();
  bool updatesSuspended() const { return suspended_ > 0; }

signals:
  // The server's current record is now this row (-1: none of the browse).
  void currentRowChanged(int row);
  // A fetch ended on an index bag that cannot be used (rows().readFailure()
  // says why): rows past it are missing.
  void readFailed();

private:
  class Listener;
  void scheduleRefresh();
  void restart();

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<BrowseRows> rows_;
  std::vector<std::optional<Qt::Alignment>> alignments_;
  bool editable_ = false;
  bool damageTold_ = false; // the operator was told of damage a fetch met
  int suspended_ = 0;
  bool stale_ = false;
  bool refreshQueued_ = false;
};

class DATABROWSER : public QTableView {
  Q_OBJECT
public:
  DATABROWSER(QWidget *parent, tables::TableServer &server, std::vector<BrowseColumn> columns,
              const char *name = "DATABROWSER");
  ~DATABROWSER() override;

  BrowseModel *browseModel() const { return model_; }
  using QTableView::edit;
  // Gives each column its width in characters of the view's font (never
  // less than its heading), as the view does on a change of font.
  void sizeColumns();
  // Sizes the columns, then, when they are wider than the view, takes the
  // difference from the columns `shrinkable` names, in proportion to their
  // widths, so the others (figures, mostly) stay whole and in sight.
  void fitColumns(const std::function<bool(int column)> &shrinkable);
  void setColumnAlignment(int column, Qt::Alignment alignment) { model_->setColumnAlignment(column, alignment); }

protected:
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void showCurrent(int row);
  void selectionMoved(const QModelIndex &current);
  void editorGone(QObject *editor);

  BrowseModel *model_;
  bool following_ = false; // the selection is being set to the server's record
  std::vector<QObject *> editors_; // cell editors not yet destroyed
};

// The colour a numbered colour stands for on screen.
QColor numberedColour(NumberedColour c);

} // namespace vdz
