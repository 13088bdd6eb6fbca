#pragma once
// Whether an input shows that it cannot be changed: a line edit read-only,
// in the read-only palette and no stop of Tab; any other input disabled.
// And a walk over a whole form for inputs that cannot be changed but do not
// show it, or take the first focus.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QTextEdit>

namespace vdz::testing {

inline bool looksReadOnly(const QWidget *input) {
  const auto *edit = qobject_cast<const QLineEdit *>(input);
  if (!edit)
    return !input->isEnabled();
  return edit->isReadOnly() && !(edit->focusPolicy() & Qt::TabFocus) &&
         edit->palette().color(QPalette::Base) == edit->palette().color(QPalette::Window);
}

// Whether the form can store what is typed into it: `Nothing` for a user
// whose changes it would not save, or a row held on another workstation.
enum class Saving { Possible, Nothing };

// The names of the form's read-only line edits (its own, not those inside a
// list or spin box) that look or act changeable, and "focus: NAME" when the
// form's focus stands on an input that cannot be changed. A form that saves
// nothing must show every input it shows as read-only: one that still takes
// text or a choice is named too. Empty when the form is right.
inline QStringList readOnlyFaults(const QWidget *form, Saving saving = Saving::Possible) {
  QStringList faults;
  for (const QWidget *input : form->findChildren<QWidget *>()) {
    const QWidget *owner = input->parentWidget();
    if (qobject_cast<const QComboBox *>(owner) || qobject_cast<const QAbstractSpinBox *>(owner))
      continue;
    const auto *edit = qobject_cast<const QLineEdit *>(input);
    if (edit && edit->isReadOnly() && edit->isEnabled() && !looksReadOnly(edit)) {
      faults << edit->objectName();
      continue;
    }
    const bool takesInput = edit || qobject_cast<const QComboBox *>(input) ||
                            qobject_cast<const QCheckBox *>(input) || qobject_cast<const QRadioButton *>(input) ||
                            qobject_cast<const QPlainTextEdit *>(input) || qobject_cast<const QTextEdit *>(input) ||
                            qobject_cast<const QAbstractSpinBox *>(input);
    if (saving == Saving::Nothing && takesInput && input->isVisibleTo(form) && !looksReadOnly(input))
      faults << input->objectName();
  }
  const QWidget *focus = form->focusWidget();
  if (const auto *edit = qobject_cast<const QLineEdit *>(focus);
      focus && ((edit && edit->isReadOnly() && !qobject_cast<const QComboBox *>(edit->parentWidget())) ||
                !focus->isEnabled()))
    faults << QStringLiteral("focus: ") + focus->objectName();
  return faults;
}

} // namespace vdz::testing
