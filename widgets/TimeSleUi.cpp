/*
 * Keeps a QLineEdit in step with a TimeSle engine that owns the text, the caret and the modified
 * flag. Each user action follows one path: readCaret copies the widget's text and caret into the
 * engine, the engine applies the key, paste or edit, and show writes the engine's text, modified
 * flag and caret back. The showing_ flag is set while show runs, and textEditedByControl ignores
 * any edit signalled during that time. userChanged_ records edits by the user and is cleared by
 * setTextValue.
 */
#include "widgets/TimeSleUi.h"

#include "widgets/MaskedEditUi.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>

namespace vdz::widgets {
namespace {

// Only these keys reach the engine's keyDown; every other key, digits and letters included, maps
// to Other and goes to the typed-text path or to QLineEdit.
TimeKey timeKeyOf(int key) {
  switch (key) {
  case Qt::Key_Up: return TimeKey::Up;
  case Qt::Key_Down: return TimeKey::Down;
  case Qt::Key_Backspace: return TimeKey::Backspace;
  case Qt::Key_Delete: return TimeKey::Delete;
  case Qt::Key_Space: return TimeKey::Space;
  default: return TimeKey::Other;
  }
}

} // namespace

TIMESLE::TIMESLE(QWidget *parent) : QLineEdit(parent) {
  // Edits that QLineEdit carries out itself reach the engine through this slot, so the engine's
  // text follows what is shown.
  connect(this, &QLineEdit::textEdited, this, &TIMESLE::textEditedByControl);
}

void TIMESLE::setTextValue(const QString &text) {
  engine_.setText(text.toStdString());
  // Both modified flags and userChanged_ are cleared, so a text set by the program never counts as
  // a user change.
  engine_.setModified(false);
  userChanged_ = false;
  show();
  setCursorPosition(0);
}

QString TIMESLE::value() const {
  // Built from the widget's current text rather than the engine's, so it holds even before the
  // engine's next update.
  return QString::fromStdString(DURATIONVALID(text().toStdString(), engine_.hourDigits()));
}

void TIMESLE::readCaret() {
  engine_.setText(text().toStdString());
  // With a selection, its start serves as the caret. Qt positions are UTF-16 units and are turned
  // into the code-point offsets the engine uses.
  engine_.setCaret(codePointOffset(text(), hasSelectedText() ? selectionStart() : cursorPosition()));
}

void TIMESLE::show() {
  showing_ = true;
  const QString shown = QString::fromStdString(engine_.text());
  if (text() != shown)
    setText(shown);
  setModified(engine_.modified());
  // The engine's caret is in code points and is converted back to UTF-16 for Qt.
  setCursorPosition(utf16Offset(shown, engine_.caret()));
  showing_ = false;
}

void TIMESLE::selectOffsets(int start, int end) {
  const QString shown = text();
  const int from = utf16Offset(shown, start);
  // setSelection takes a start and a length, so the end offset is turned into a length after both
  // are converted.
  setSelection(from, utf16Offset(shown, end) - from);
}

void TIMESLE::textEditedByControl(const QString &shown) {
  if (showing_)
    return;
  userChanged_ = true;
  engine_.edited(shown.toStdString(), codePointOffset(shown, cursorPosition()));
  show();
}

void TIMESLE::keyPressEvent(QKeyEvent *event) {
  // A read-only edit bypasses the engine entirely, so its text never changes.
  if (isReadOnly()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const bool control = event->modifiers() & Qt::ControlModifier;
  if (control && event->key() == Qt::Key_V) {
    readCaret();
    const QString shown = text();
    const int start = hasSelectedText() ? codePointOffset(shown, selectionStart()) : engine_.caret();
    // The end is the start plus the selection's length in code points: with "12" selected from
    // offset 3, the engine replaces offsets 3 to 5.
    const int end = hasSelectedText() ? start + codePointOffset(selectedText(), int(selectedText().size())) : start;
    engine_.paste(QApplication::clipboard()->text().toStdString(), start, end);
    userChanged_ = true;
    show();
    event->accept();
    return;
  }
  // Keys held with Control never reach the engine's keyDown.
  const TimeKey key = control ? TimeKey::Other : timeKeyOf(event->key());
  if (key != TimeKey::Other) {
    readCaret();
    const std::string before = engine_.text();
    // A false result leaves the key to QLineEdit's own handling.
    if (!engine_.keyDown(key)) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    if (engine_.text() != before)
      userChanged_ = true;
    show();
    event->accept();
    return;
  }
  const QString typed = event->text();
  if (!control && !typed.isEmpty() && typed.at(0).isPrint()) {
    // Characters go to the engine one at a time, and the caret is read again before each one,
    // because show has moved it.
    for (char32_t c : typed.toStdU32String()) {
      readCaret();
      const std::string before = engine_.text();
      engine_.typeChar(c);
      if (engine_.text() != before)
        userChanged_ = true;
      show();
    }
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TIMESLE::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  const auto [start, end] = engine_.focusGained();
  selectOffsets(start, end);
}

void TIMESLE::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Losing focus to a popup leaves the text, flags and selection as they are.
  if (event->reason() == Qt::PopupFocusReason)
    return;
  engine_.setText(text().toStdString());
  // Merged so that a modification recorded only by QLineEdit survives the reset of the engine's
  // text.
  engine_.setModified(isModified() || engine_.modified());
  const auto [start, end] = engine_.focusLost();
  show();
  selectOffsets(start, end);
}

} // namespace vdz::widgets
