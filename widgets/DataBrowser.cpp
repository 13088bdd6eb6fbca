/*
 * A Qt table model and view over BrowseRows. BrowseModel turns fetched rows into cells, colours
 * and headings, hands edits to BrowseRows::writeField, and reacts to server events passed on by
 * its Listener: moves update the current row at once, other events mark the rows stale and a
 * queued refresh rereads them. DATABROWSER shows the model, keeps its selection on the server's
 * current record both ways, and suspends the model's refreshes while a cell editor is open so a
 * reset cannot drop it.
 */
#include "widgets/DataBrowser.h"

#include "widgets/BrowseRows.h"

#include "platform/outside/messages.h"

#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMetaMethod>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace vdz {
namespace {

QString qs(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The value typed into a cell, as the field's type takes it; nothing when it
// cannot be read as one.
std::optional<FieldValue> typedValue(const dbf::Table &t, const std::string &field, const QVariant &v) {
  // An unknown field name gives nothing, and setData then reports the value as not valid.
  const int i = t.fieldIndex(field);
  if (i < 0)
    return std::nullopt;
  switch (t.field(static_cast<size_t>(i)).type) {
  case 'N': {
    bool ok = false;
    // A number from the editor or a dot-decimal text converts here; a comma text such as "3,5"
    // fails and is retried below in the Italian form, giving 3.5.
    double d = v.toDouble(&ok);
    if (!ok)
      d = QLocale(QLocale::Italian).toDouble(v.toString().trimmed(), &ok);
    if (!ok)
      return std::nullopt;
    return d;
  }
  case 'D': {
    // A date editor hands a QDate; an invalid one becomes an empty Date rather than a failure. Any
    // other value is parsed from its text.
    if (v.typeId() == QMetaType::QDate) {
      const QDate d = v.toDate();
      return d.isValid() ? Date::fromYmd(d.year(), d.month(), d.day()) : Date();
    }
    return Date::fromText(v.toString().toStdString());
  }
  case 'L': return v.toBool();
  // Any other field type takes the text as typed.
  default: return v.toString().toStdString();
  }
}

} // namespace

QColor numberedColour(NumberedColour c) {
  switch (c) {
  case NumberedColour::Black: return QColor(0, 0, 0);
  case NumberedColour::Green: return QColor(0, 128, 0);
  case NumberedColour::Red: return QColor(255, 0, 0);
  case NumberedColour::Yellow: return QColor(255, 255, 0);
  case NumberedColour::White: return QColor(255, 255, 255);
  }
  // Reached only for a value outside the enum's names: an invalid QColor.
  return {};
}

// Passes each server event from BrowseRows on to the model that owns it.
class BrowseModel::Listener : public BrowseRows::Listener {
public:
  explicit Listener(BrowseModel &model) : model_(model) {}
  void serverEvent(dbf::TableEvent event) override { model_.serverEvent(event); }

private:
  BrowseModel &model_;
};

// listener_ is declared before rows_, so it exists before the BrowseRows is built and outlives it
// on destruction.
BrowseModel::BrowseModel(tables::TableServer &server, std::vector<BrowseColumn> columns, QObject *parent,
                         size_t block)
    : QAbstractTableModel(parent), listener_(std::make_unique<Listener>(*this)),
      rows_(std::make_unique<BrowseRows>(server, std::move(columns), block)) {
  rows_->setListener(listener_.get());
}

// Unhooks the listener before the members go, so the BrowseRows holds no pointer to the model
// while it is torn down.
BrowseModel::~BrowseModel() { rows_->setListener(nullptr); }

int BrowseModel::rowCount(const QModelIndex &parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

int BrowseModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_->columns().size());
}

QVariant BrowseModel::data(const QModelIndex &index, int role) const {
  // Out-of-range indexes give an empty value instead of reading past the vectors.
  if (!index.isValid() || size_t(index.row()) >= rows_->size() ||
      size_t(index.column()) >= rows_->columns().size())
    return {};
  const BrowseRow &row = rows_->row(size_t(index.row()));
  const size_t c = size_t(index.column());
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole: return qs(row.texts[c]);
  case Qt::TextAlignmentRole: {
    const Qt::Alignment a = columnAlignment(index.column());
    // A column with no alignment set gives no value, leaving the style's default.
    return a ? QVariant(int(a)) : QVariant();
  }
  case Qt::ForegroundRole:
  case Qt::BackgroundRole: {
    const BrowseColumn &col = rows_->columns()[c];
    if (!col.colours)
      return {};
    // Every cell starts from the column's own colours: a cell's colours do
    // not depend on which cells were drawn before it.
    CellColours colours;
    col.colours(col.name, row.values[c], colours);
    // Both roles run the rule, each keeping only its half; an unset colour again means the view's
    // default.
    const auto &chosen = role == Qt::ForegroundRole ? colours.text : colours.background;
    if (!chosen)
      return {};
    return numberedColour(*chosen);
  }
  default: return {};
  }
}

void BrowseModel::setColumnAlignment(int column, Qt::Alignment alignment) {
  if (column < 0 || size_t(column) >= rows_->columns().size())
    return;
  // Grows lazily: columns never given an alignment stay as empty optionals.
  if (alignments_.size() <= size_t(column))
    alignments_.resize(size_t(column) + 1);
  alignments_[size_t(column)] = alignment;
  emit headerDataChanged(Qt::Horizontal, column, column);
  // With no rows there is no last index to name, so only the heading is told.
  if (rowCount() > 0)
    emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::TextAlignmentRole});
}

Qt::Alignment BrowseModel::columnAlignment(int column) const {
  if (column < 0 || size_t(column) >= alignments_.size() || !alignments_[size_t(column)])
    return {};
  return *alignments_[size_t(column)];
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // A heading sits over its cells: same side, centred in height.
  if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) {
    // Only the horizontal part of the cell alignment is kept, and vertical centring is added:
    // AlignRight|AlignTop gives AlignRight|AlignVCenter.
    const Qt::Alignment a = columnAlignment(section) & Qt::AlignHorizontal_Mask;
    if (a)
      return QVariant(int(a | Qt::AlignVCenter));
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      size_t(section) >= rows_->columns().size())
    return QAbstractTableModel::headerData(section, orientation, role);
  return qs(rows_->columns()[size_t(section)].caption);
}

Qt::ItemFlags BrowseModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // A cell is editable only when the model is, its column is marked so and the column shows a
  // field; text columns made by a function never are.
  if (index.isValid() && editable_ && size_t(index.column()) < rows_->columns().size()) {
    const BrowseColumn &col = rows_->columns()[size_t(index.column())];
    if (col.editable && !col.field.empty())
      f |= Qt::ItemIsEditable;
  }
  return f;
}

bool BrowseModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // The server's engine is needed both to type the value and to write it.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !rows_->server().engine())
    return false;
  const BrowseColumn &col = rows_->columns()[size_t(index.column())];
  const QObject *owner = QObject::parent();
  const std::optional<FieldValue> typed = typedValue(*rows_->server().engine(), col.field, value);
  if (!typed) {
    outside::Error(owner, "Valore non valido per " + col.caption);
    return false;
  }
  const WriteOutcome outcome = rows_->writeField(size_t(index.row()), size_t(index.column()), *typed);
  // Told for the whole row whatever the outcome: a refused or failed write leaves the old text to
  // show again, and text columns are made from the same record.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  if (outcome.kind == WriteOutcome::Kind::Refused)
    outside::Warning(owner, outcome.text);
  else if (!outcome.ok())
    outside::Error(owner, outcome.text);
  return outcome.ok();
}

bool BrowseModel::canFetchMore(const QModelIndex &parent) const {
  // Fetching stops once BrowseRows has reached the view's last row.
  return !parent.isValid() && !rows_->complete();
}

void BrowseModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid())
    return;
  // The hook opens the insertion just before BrowseRows adds rows; it is closed only when some
  // were added.
  if (rows_->fetchMore([this](size_t first, size_t last) { beginInsertRows({}, int(first), int(last)); }) > 0)
    endInsertRows();
  // A clean read ends here; otherwise the fetch stopped short.
  if (rows_->readFailure().empty())
    return;
  // A connected window handles the failure itself; otherwise the damage is told to the operator at
  // most once in the model's life, through damageTold_.
  if (isSignalConnected(QMetaMethod::fromSignal(&BrowseModel::readFailed))) {
    emit readFailed();
  } else if (!rows_->damageMet().empty() && !damageTold_) {
    // A window that does not tell it itself must not show a short list as whole.
    damageTold_ = true;
    outside::Error(QObject::parent(), rows_->damageMet());
  }
}

int BrowseModel::currentRow() {
  bool inserting = false;
  // currentRow may fetch several blocks to reach the record, calling the hook for each; Qt allows
  // one open insertion at a time, so each new block first closes the previous one and the last is
  // closed after the call. With blocks of 50 from empty: begin(0,49), end, begin(50,99), end.
  const auto r = rows_->currentRow([this, &inserting](size_t first, size_t last) {
    if (inserting)
      endInsertRows();
    beginInsertRows({}, int(first), int(last));
    inserting = true;
  });
  if (inserting)
    endInsertRows();
  return r ? int(*r) : -1;
}

// A negative row, as currentRow gives for none, is refused without touching the server.
bool BrowseModel::makeCurrent(int row) { return row >= 0 && rows_->makeCurrent(size_t(row)); }

void BrowseModel::restart() {
  // Rows are forgotten inside a model reset; then currentRow fetches down to the server's record
  // and the view is told where it stands.
  beginResetModel();
  rows_->reset();
  endResetModel();
  emit currentRowChanged(currentRow());
}

bool BrowseModel::selectOrder(std::string_view tag) {
  // The rows start again even when the tag is refused; the result only informs the caller.
  const bool ok = rows_->selectOrder(tag);
  restart();
  return ok;
}

void BrowseModel::setScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  rows_->setScope(std::move(top), std::move(bottom));
  restart();
}

void BrowseModel::clearScope() {
  rows_->clearScope();
  restart();
}

void BrowseModel::setFilter(std::function<bool(const dbf::Table &)> pred) {
  rows_->setFilter(std::move(pred));
  restart();
}

void BrowseModel::clearFilter() {
  rows_->clearFilter();
  restart();
}

void BrowseModel::refresh() {
  // Cleared first: a queued refresh that fires later finds nothing stale and does nothing.
  stale_ = false;
  beginResetModel();
  // reload reads back as many rows as were fetched, so the view keeps its extent.
  rows_->reload();
  endResetModel();
  emit currentRowChanged(currentRow());
}

void BrowseModel::suspendUpdates() { ++suspended_; }

void BrowseModel::resumeUpdates() {
  // A resume without a matching suspend is ignored instead of taking the count below zero.
  if (suspended_ == 0)
    return;
  if (--suspended_ == 0 && stale_)
    refresh();
}

void BrowseModel::scheduleRefresh() {
  stale_ = true;
  // Refreshes coalesce: many events before the timer fires cost one reread.
  if (refreshQueued_)
    return;
  refreshQueued_ = true;
  // After the caller's change is complete (an append is saved when its
  // fields are set), not in the middle of it.
  QTimer::singleShot(0, this, [this] {
    refreshQueued_ = false;
    // A refresh done meanwhile has cleared stale_; if updates are suspended, stale_ stays set and
    // resumeUpdates does the refresh.
    if (stale_ && suspended_ == 0)
      refresh();
  });
}

void BrowseModel::serverEvent(dbf::TableEvent event) {
  // While suspended no signal is sent at all, not even for a move; one refresh on resume catches
  // everything up.
  if (suspended_ > 0) {
    stale_ = true;
    return;
  }
  switch (event) {
  // A move needs no reread: the rows stay, only the selected one changes.
  case dbf::TableEvent::Moved: emit currentRowChanged(currentRow()); break;
  case dbf::TableEvent::Changed:
    // The changed record shows at once in its row, if fetched, before the queued reread.
    if (const auto r = rows_->rereadCurrent())
      emit dataChanged(index(int(*r), 0), index(int(*r), columnCount() - 1));
    scheduleRefresh(); // a changed key may move the row
    break;
  // Any other event is answered by a full reread.
  default: scheduleRefresh(); break;
  }
}

DATABROWSER::DATABROWSER(QWidget *parent, tables::TableServer &server, std::vector<BrowseColumn> columns,
                         const char *name)
    : QTableView(parent) {
  setObjectName(QLatin1String(name));
  // The model is a child of the view and goes with it.
  model_ = new BrowseModel(server, std::move(columns), this);
  setModel(model_);
  // One whole row at a time, matching the server's single current record.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setVisible(false);
  // With whole rows selected every heading would be drawn bold, and wider
  // than its column.
  horizontalHeader()->setHighlightSections(false);
  sizeColumns();

  connect(model_, &BrowseModel::currentRowChanged, this, [this](int row) { showCurrent(row); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current, const QModelIndex &) { selectionMoved(current); });
  // Selects the server's record from the start; currentRow fetches down to it if needed.
  showCurrent(model_->currentRow());
}

void DATABROWSER::fitColumns(const std::function<bool(int column)> &shrinkable) {
  sizeColumns();
  // Room is the viewport width less a vertical scroll bar, so the fit still holds once one
  // appears.
  const int room = maximumViewportSize().width() - verticalScrollBar()->sizeHint().width();
  const int excess = horizontalHeader()->length() - room;
  // Columns that already fit are left as sized.
  if (excess <= 0)
    return;
  std::vector<int> shrink;
  int shrinkWidth = 0;
  for (int c = 0; c < model_->columnCount(); ++c)
    if (shrinkable(c)) {
      shrink.push_back(c);
      shrinkWidth += columnWidth(c);
    }
  for (int c : shrink) {
    const int width = columnWidth(c);
    // Each column gives up its share of the excess, rounded up, so the total taken is never less
    // than the excess: an excess of 10 from widths 100 and 50 (150 together) takes 7 and 4. With
    // no shrinkable column the loop does not run, so there is no division by a zero shrinkWidth.
    setColumnWidth(c, width - (excess * width + shrinkWidth - 1) / shrinkWidth);
  }
}

void DATABROWSER::sizeColumns() {
  // Row height follows the font too: its height plus four pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // A column holds its number of characters in the view's font, between
  // the cell's margins, and never less than its heading.
  const int charWidth = fontMetrics().averageCharWidth();
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const auto &cols = model_->rows().columns();
  // Width 10, an average character of 7 pixels and a focus margin of 2 give 10*7 + 2*(2+1) = 76
  // pixels, unless the heading needs more.
  for (size_t c = 0; c < cols.size(); ++c)
    setColumnWidth(int(c), std::max(cols[c].width * charWidth + margins, horizontalHeader()->sectionSizeHint(int(c))));
}

void DATABROWSER::changeEvent(QEvent *event) {
  QTableView::changeEvent(event);
  // Widths in characters follow the font the view ends up with (a window
  // sets its font once its pages are in place).
  if (event->type() == QEvent::FontChange)
    sizeColumns();
}

DATABROWSER::~DATABROWSER() {
  // The editors outlive this part of the view: they must not call back.
  for (QObject *editor : editors_)
    disconnect(editor, nullptr, this, nullptr);
}

// While a cell editor lives, the rows are not read again: reading them
// resets the model, and the view drops its editors on a reset, together
// with a commit already queued (a Return), so the value typed or pasted
// would be lost. The rows catch up when the last editor is gone.
bool DATABROWSER::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
  if (!QTableView::edit(index, trigger, event))
    return false;
  QWidget *editor = indexWidget(index);
  // An editor already tracked is not counted twice.
  if (editor && std::find(editors_.begin(), editors_.end(), editor) == editors_.end()) {
    // Only the first open editor suspends the model, so the single resume in editorGone balances
    // it.
    if (editors_.empty())
      model_->suspendUpdates();
    editors_.push_back(editor);
    // Tracked until destroyed, not merely closed, since a queued commit still needs the rows as
    // they were.
    connect(editor, &QObject::destroyed, this, [this](QObject *gone) { editorGone(gone); });
  }
  return true;
}

void DATABROWSER::editorGone(QObject *editor) {
  const auto at = std::find(editors_.begin(), editors_.end(), editor);
  // An editor not tracked, or already removed, changes nothing.
  if (at == editors_.end())
    return;
  editors_.erase(at);
  if (editors_.empty())
    model_->resumeUpdates();
}

void DATABROWSER::showCurrent(int row) {
  // Raised while the selection is set here, so selectionMoved does not send the move back to the
  // server as the user's choice.
  following_ = true;
  if (row < 0) {
    selectionModel()->clear(); // no row selected, none current
  } else {
    // Keeps the column the cursor was in; column 0 when there was none.
    const QModelIndex at = model_->index(row, qMax(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
  }
  following_ = false;
}

void DATABROWSER::selectionMoved(const QModelIndex &current) {
  if (following_ || !current.isValid())
    return;
  // A move of the selection by the user moves the server.
  if (!model_->makeCurrent(current.row()))
    showCurrent(model_->currentRow()); // the record could not be reached: back to the server's
}

} // namespace vdz
