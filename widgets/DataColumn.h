#pragma once
// MYDATACOLUMN, the cell editor of an editable data browser: it picks the
// edit control by the name of the column being edited (case-blind) — a
// plain line edit for free texts, TIMESLE for hours, the masked edit
// TOLVANESLE for everything else — and binds it to the column's field.
// A cell is written back only when the user changed its editor, so opening
// and leaving a cell never rewrites (or reformats) what is stored.
// The colours that a column's rules give a cell are painted as the model
// reports them.
#include <QStyledItemDelegate>

#include <optional>
#include <string>

namespace vdz::widgets {

struct EditFieldSpec;

// The kinds of edit control the column hands out.
enum class ColumnEditor { Plain, Time, Masked };
// The control a column of that name is edited with.
ColumnEditor editorForColumn(const std::string &columnName);

class MYDATACOLUMN : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // GETEDITOBJECT: the control for the cell, bound to the column's field.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

  // The name of a cell's column: the browse column's own name in a data
  // browser, else the column's heading.
  static std::string columnName(const QModelIndex &index);
  // The field a cell's column shows, when it shows one.
  static std::optional<EditFieldSpec> columnField(const QModelIndex &index);
};

} // namespace vdz::widgets
