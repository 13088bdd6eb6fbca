#pragma once
// Whether an input shows that it cannot be changed: a line edit read-only,
// in the read-only palette and no stop of Tab; any other input disabled.
#include <QLineEdit>
#include <QPalette>

namespace vdz::testing {

inline bool looksReadOnly(const QWidget *input) {
  const auto *edit = qobject_cast<const QLineEdit *>(input);
  if (!edit)
    return !input->isEnabled();
  return edit->isReadOnly() && !(edit->focusPolicy() & Qt::TabFocus) &&
         edit->palette().color(QPalette::Base) == edit->palette().color(QPalette::Window);
}

} // namespace vdz::testing
