#pragma once
// Whether an input shows that it cannot be changed: a line edit read-only,
// in the read-only palette and no stop of Tab; any other input disabled.
// And a walk over a whole form for inputs that cannot be changed but do not
// show it, or take the first focus.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QStringList>

namespace vdz::testing {

inline bool looksReadOnly(const QWidget *input) {
  const auto *edit = qobject_cast<const QLineEdit *>(input);
  if (!edit)
    return !input->isEnabled();
  return edit->isReadOnly() && !(edit->focusPolicy() & Qt::TabFocus) &&
         edit->palette().color(QPalette::Base) == edit->palette().color(QPalette::Window);
}

// The names of the form's read-only line edits (its own, not those inside a
// list or spin box) that look or act changeable, and "focus: NAME" when the
// form's focus stands on an input that cannot be changed. Empty when the
// form is right.
inline QStringList readOnlyFaults(const QWidget *form) {
  QStringList faults;
  for (const QLineEdit *edit : form->findChildren<QLineEdit *>()) {
    const QWidget *owner = edit->parentWidget();
    if (qobject_cast<const QComboBox *>(owner) || qobject_cast<const QAbstractSpinBox *>(owner))
      continue;
    if (edit->isReadOnly() && edit->isEnabled() && !looksReadOnly(edit))
      faults << edit->objectName();
  }
  const QWidget *focus = form->focusWidget();
  if (const auto *edit = qobject_cast<const QLineEdit *>(focus);
      focus && ((edit && edit->isReadOnly() && !qobject_cast<const QComboBox *>(edit->parentWidget())) ||
                !focus->isEnabled()))
    faults << QStringLiteral("focus: ") + focus->objectName();
  return faults;
}

} // namespace vdz::testing
