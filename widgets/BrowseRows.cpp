#include "widgets/BrowseRows.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"

#include <algorithm>

namespace vdz {
namespace {

CellValue fieldValue(const dbf::Table &t, int i) {
  switch (t.field(static_cast<size_t>(i)).type) {
  case 'N': return t.getNumber(i);
  case 'D': return t.getDate(i).text();
  case 'L': return std::string(t.getLogic(i) ? "T" : "F");
  default: return t.getString(i);
  }
}

std::string fieldText(const dbf::Table &t, int i) {
  switch (t.field(static_cast<size_t>(i)).type) {
  case 'N': return AllTrim(t.getNumberText(i));
  case 'D': return t.getDate(i).text();
  case 'L': return t.getLogic(i) ? "T" : "F";
  default: {
    std::string s = t.getString(i);
    s.erase(s.find_last_not_of(' ') + 1); // the padding (npos + 1 is 0: all blanks)
    return s;
  }
  }
}

WriteOutcome failed(std::string text) { return {WriteOutcome::Kind::Failed, std::move(text)}; }

} // namespace

BrowseRows::BrowseRows(tables::TableServer &server, std::vector<BrowseColumn> columns, size_t block)
    : server_(server), columns_(std::move(columns)), block_(std::max<size_t>(block, 1)) {
  if (!server_.isOpen()) {
    openError_ = server_.openError().empty() ? "tabella non aperta" : server_.openError();
    complete_ = true;
    return;
  }
  view_ = std::make_unique<tables::TableServer>(server_.decl(), server_.folders(),
                                                tables::TableServer::Mode::SharedReadOnly);
  if (!view_->isOpen()) {
    openError_ = view_->openError();
    view_.reset();
    complete_ = true;
    return;
  }
  const std::string order = server_.currentOrder();
  const bool ordered = order.empty() ? view_->selectOrder(size_t{0}) : view_->selectOrder(order);
  if (!ordered) {
    openError_ = view_->engine()->lastError();
    view_.reset();
    complete_ = true;
    return;
  }
  bindFields();
  server_.engine()->attach(this);
}

BrowseRows::~BrowseRows() {
  if (server_.engine())
    server_.engine()->detach(this);
}

void BrowseRows::bindFields() {
  fieldIndex_.clear();
  const dbf::Table &t = *view_->engine();
  for (const BrowseColumn &c : columns_)
    fieldIndex_.push_back(c.field.empty() ? -1 : t.fieldIndex(c.field));
}

std::optional<size_t> BrowseRows::rowOf(uint32_t recno) const {
  const auto it = index_.find(recno);
  if (it == index_.end())
    return std::nullopt;
  return it->second;
}

BrowseRow BrowseRows::readRow(const dbf::Table &t) const {
  BrowseRow r;
  r.recno = t.recNo();
  r.texts.reserve(columns_.size());
  r.values.resize(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    const int f = fieldIndex_[c];
    // The value is kept only for a colour rule, the one reader of it.
    const bool keepValue = static_cast<bool>(columns_[c].colours);
    if (f >= 0) {
      r.texts.push_back(fieldText(t, f));
      if (keepValue)
        r.values[c] = fieldValue(t, f);
    } else if (columns_[c].text) {
      r.texts.push_back(columns_[c].text(t));
      if (keepValue)
        r.values[c] = r.texts.back();
    } else {
      r.texts.emplace_back();
    }
  }
  return r;
}

void BrowseRows::add(std::vector<BrowseRow> &&rows, const AddHook &aboutToAdd) {
  if (rows.empty())
    return;
  if (aboutToAdd)
    aboutToAdd(rows_.size(), rows_.size() + rows.size() - 1);
  for (BrowseRow &r : rows) {
    index_[r.recno] = rows_.size();
    rows_.push_back(std::move(r));
  }
}

std::string BrowseRows::readFailure() const {
  if (!server_.bagFailure().empty())
    return server_.bagFailure();
  return view_ ? view_->bagFailure() : std::string();
}

size_t BrowseRows::fetchMore(const AddHook &aboutToAdd) {
  if (complete_ || !view_)
    return 0;
  dbf::Table &v = *view_->engine();
  std::vector<BrowseRow> got;
  got.reserve(block_);
  try {
    const dbf::Table::ReadTransaction reads(v);
    if (rows_.empty()) {
      v.goTop();
    } else {
      // The view is moved by nothing but this walk; when something did move
      // it, it goes back to the last row handed over.
      if (!viewOnLast_ || v.recNo() != rows_.back().recno)
        (void)v.goTo(rows_.back().recno); // a row gone since is passed by the skip from its place
      v.skip(1);
    }
    // The view stops on the block's last row: the next block starts there,
    // and no record past the block is read.
    while (!v.eof()) {
      if (index_.count(v.recNo()) == 0)
        got.push_back(readRow(v));
      if (got.size() == block_)
        break;
      v.skip(1);
    }
    viewOnLast_ = !v.eof();
    complete_ = v.eof();
  } catch (const dbf::IndexDamaged &e) {
    // The rows read before it stay; none past it can be had.
    damage_ = tables::damageToTell(e);
    viewOnLast_ = false;
    complete_ = true;
  }
  const size_t n = got.size();
  add(std::move(got), aboutToAdd);
  return n;
}

std::optional<size_t> BrowseRows::currentRow(const AddHook &aboutToAdd) {
  if (server_.eof())
    return std::nullopt;
  const uint32_t recno = server_.recNo();
  for (;;) {
    if (auto r = rowOf(recno))
      return r;
    if (complete_ || fetchMore(aboutToAdd) == 0)
      return std::nullopt;
  }
}

bool BrowseRows::makeCurrent(size_t row) {
  if (row >= rows_.size())
    return false;
  if (!server_.eof() && server_.recNo() == rows_[row].recno)
    return true;
  return server_.goTo(rows_[row].recno);
}

void BrowseRows::reset() {
  rows_.clear();
  index_.clear();
  viewOnLast_ = false;
  complete_ = !view_;
}

void BrowseRows::restart() {
  // The server stands on the first row of its new selection, so the
  // browse's current row is its first one (a record left outside would be
  // looked for through every row).
  try {
    server_.goTop();
  } catch (const dbf::IndexDamaged &e) {
    damage_ = tables::damageToTell(e); // the server stands at its end; readFailure() says why
  }
  reset();
}

void BrowseRows::reload() {
  const size_t wanted = rows_.size();
  reset();
  while (rows_.size() < wanted && fetchMore() > 0) {
  }
  currentRow(); // the rows up to the current record, or all of them
}

std::optional<size_t> BrowseRows::rereadCurrent() {
  if (server_.eof() || !server_.engine())
    return std::nullopt;
  const auto r = rowOf(server_.recNo());
  if (!r)
    return std::nullopt;
  rows_[*r] = readRow(*server_.engine());
  return r;
}

bool BrowseRows::selectOrder(std::string_view tag) {
  const bool ok = server_.selectOrder(tag) && view_ && view_->selectOrder(tag);
  restart();
  return ok;
}

void BrowseRows::setScope(std::optional<std::string> top, std::optional<std::string> bottom) {
  server_.setScope(top, bottom);
  if (view_)
    view_->setScope(std::move(top), std::move(bottom));
  restart();
}

void BrowseRows::clearScope() {
  server_.clearScope();
  if (view_)
    view_->clearScope();
  restart();
}

void BrowseRows::setFilter(std::function<bool(const dbf::Table &)> pred) {
  server_.setFilter(pred);
  if (view_)
    view_->setFilter(std::move(pred));
  restart();
}

void BrowseRows::clearFilter() {
  server_.clearFilter();
  if (view_)
    view_->clearFilter();
  restart();
}

WriteOutcome BrowseRows::writeField(size_t row, size_t column, const FieldValue &value) {
  if (row >= rows_.size() || column >= columns_.size() || columns_[column].field.empty() ||
      !columns_[column].editable)
    return failed("Colonna non modificabile");
  const uint32_t recno = rows_[row].recno;
  if ((server_.eof() || server_.recNo() != recno) && !server_.goTo(recno))
    return failed("Record non trovato");
  dbf::Table &t = *server_.engine();
  bool took = false;
  const std::string holder = outside::BRec(t, recno, 5, "DATABROWSER", &took);
  if (!holder.empty())
    return {WriteOutcome::Kind::Refused, "L'utente " + Upper(holder) +
                                             " sta visualizzando i dati selezionati !\r"
                                             "Riprovare la modifica più tardi."};
  const std::string &field = columns_[column].field;
  dbf::Status s = std::visit([&](const auto &v) { return server_.put(field, v); }, value);
  if (s)
    s = server_.commit();
  if (took) {
    // URec logs a release that fails, and the lock then goes with this
    // process; the field is written either way, so the outcome stands.
    [[maybe_unused]] const bool released = outside::URec(t, recno);
  }
  rereadCurrent(); // the row shows what the record now holds
  if (!s)
    return failed("Impossibile salvare " + columns_[column].caption + ": " + s.text());
  return {};
}

void BrowseRows::tableNotify(dbf::Table &, dbf::TableEvent event) {
  if (listener_)
    listener_->serverEvent(event);
}

} // namespace vdz
