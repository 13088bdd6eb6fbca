/*
 * Edits the cells of an item view with a control chosen per column. createEditor asks
 * editorForColumn for the kind of control, using the name from columnName, and binds a masked edit
 * to the field layout that columnField reads from the table file. setEditorData loads the cell's
 * text without trailing blanks. setModelData writes back only when the control reports a user
 * change, converting a masked edit's value with modelValue by the field's type.
 */
#include "widgets/DataColumn.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"
#include "widgets/TimeSleUi.h"

#include <QAbstractItemView>
#include <QDate>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <cctype>

namespace vdz::widgets {
namespace {

std::string upper(std::string s) {
  // The cast keeps bytes above 127 from reaching std::toupper as negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// Free texts and codes typed as they are: no picture would help them.
constexpr std::array<const char *, 5> kPlainColumns = {"CONTO", "DESCRIZ", "DA", "COD_IVA", "SCONTO"};

QString trimmedRight(QString text) {
  // Only trailing spaces go: "  AB  " becomes "  AB", and an all-blank text becomes empty.
  qsizetype n = text.size();
  while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
    --n;
  text.truncate(n);
  return text;
}

// A masked edit's value as the model takes it. No value stands for the
// field's empty value, so that clearing a cell stores a blank, not an error.
QVariant modelValue(const Value &value, char fieldType) {
  return std::visit(
      [fieldType](const auto &v) -> QVariant {
        using T = std::decay_t<decltype(v)>;
        // Types N, D and L get 0.0, a null QDate and false; every other type, 'C' included, gets
        // an empty string.
        if constexpr (std::is_same_v<T, std::monostate>) {
          switch (fieldType) {
          case 'N': return 0.0;
          case 'D': return QDate();
          case 'L': return false;
          default: return QString();
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          return QString::fromStdString(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          return v.empty() ? QDate() : QDate(v.year(), v.month(), v.day());
        } else {
          return v;
        }
      },
      value);
}

} // namespace

ColumnEditor editorForColumn(const std::string &columnName) {
  // Upper-cased first, so "ora" picks the same control as "ORA"; any name not listed, the empty
  // one included, gets the masked edit.
  const std::string name = upper(columnName);
  if (std::find(kPlainColumns.begin(), kPlainColumns.end(), name) != kPlainColumns.end())
    return ColumnEditor::Plain;
  if (name == "ORA")
    return ColumnEditor::Time;
  return ColumnEditor::Masked;
}

std::string MYDATACOLUMN::columnName(const QModelIndex &index) {
  if (const auto *browse = qobject_cast<const BrowseModel *>(index.model())) {
    const auto &columns = browse->rows().columns();
    // An index past the browse's columns yields an empty name, which editorForColumn maps to the
    // masked edit.
    if (size_t(index.column()) < columns.size())
      return columns[size_t(index.column())].name;
    return {};
  }
  return index.model()->headerData(index.column(), Qt::Horizontal).toString().toStdString();
}

std::optional<EditFieldSpec> MYDATACOLUMN::columnField(const QModelIndex &index) {
  const auto *browse = qobject_cast<const BrowseModel *>(index.model());
  if (!browse)
    return std::nullopt;
  const auto &columns = browse->rows().columns();
  if (size_t(index.column()) >= columns.size())
    return std::nullopt;
  const std::string &field = columns[size_t(index.column())].field;
  if (field.empty())
    return std::nullopt;
  // The file's own layout: an installed table may declare a field wider
  // than this system would create it.
  // Only read: the model hands out its server through a non-const path.
  if (const dbf::Table *t = const_cast<BrowseModel *>(browse)->rows().server().engine()) {
    // The field is looked up by name in the open table; a name the table lacks gives no spec, as
    // does a model with no open engine.
    const int i = t->fieldIndex(field);
    if (i < 0)
      return std::nullopt;
    const auto &f = t->field(size_t(i));
    // The picture is left empty, so setFieldSpec builds one from type, width and decimals alone.
    return EditFieldSpec{f.type, f.width, f.decimals, "", false};
  }
  return std::nullopt;
}

QWidget *MYDATACOLUMN::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const {
  const std::optional<EditFieldSpec> field = columnField(index);
  QLineEdit *edit = nullptr;
  switch (editorForColumn(columnName(index))) {
  case ColumnEditor::Plain: {
    edit = new QLineEdit(parent);
    // Only character fields with a positive width limit typing; on any other field the plain
    // editor takes text of any length.
    if (field && field->type == 'C' && field->length > 0)
      edit->setMaxLength(field->length);
    break;
  }
  case ColumnEditor::Time: edit = new TIMESLE(parent); break;
  case ColumnEditor::Masked: {
    auto *masked = new TOLVANESLE(parent);
    if (field)
      masked->setFieldSpec(*field);
    masked->setOverwriteSetting(MaskedEdit::kFollowInsertKey);
    edit = masked;
    break;
  }
  }
  edit->setFrame(false);
  // A delegate's editor is normally parented to the view's viewport, so the view whose font is
  // copied is the parent's parent.
  if (const auto *view = qobject_cast<const QAbstractItemView *>(parent ? parent->parentWidget() : nullptr))
    edit->setFont(view->font());
  return edit;
}

void MYDATACOLUMN::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QString text = trimmedRight(index.data(Qt::EditRole).toString());
  // TIMESLE and TOLVANESLE are tested before QLineEdit because both are line edits (createEditor
  // stores them as one), and the plain branch would catch them too.
  if (auto *time = qobject_cast<TIMESLE *>(editor))
    time->setTextValue(text);
  else if (auto *masked = qobject_cast<TOLVANESLE *>(editor))
    masked->setTextValue(text);
  else if (auto *plain = qobject_cast<QLineEdit *>(editor)) {
    plain->setText(text);
    // Clearing the flag makes the loaded text count as unchanged, so setModelData writes nothing
    // unless the user types.
    plain->setModified(false);
  }
}

void MYDATACOLUMN::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
  std::optional<QVariant> value;
  if (auto *time = qobject_cast<TIMESLE *>(editor)) {
    if (time->userChanged())
      value = time->value();
  } else if (auto *masked = qobject_cast<TOLVANESLE *>(editor)) {
    // updateValue runs first so that text typed but not yet read becomes the value that
    // userChanged and value then report.
    masked->updateValue();
    if (masked->userChanged()) {
      const std::optional<EditFieldSpec> field = columnField(index);
      // Without a field the type falls back to 'C', so a cleared cell stores an empty string.
      value = modelValue(masked->value(), field ? field->type : 'C');
    }
  } else if (auto *plain = qobject_cast<QLineEdit *>(editor); plain && plain->isModified()) {
    value = plain->text();
  }
  if (!value)
    return;
  // A refused write has been told the operator by the model, and the cell
  // shows the stored value again: the answer needs nothing more here.
  static_cast<void>(model->setData(index, *value));
}

} // namespace vdz::widgets
