/*
 * Wraps the MaskedEdit engine in a QLineEdit. Key presses, input-method commits, the clipboard and
 * undo reach the engine through run, which first reads the control's caret and selection into it,
 * then writes back the display, modified flag, caret and selection, and beeps for newly rejected
 * keys. codePointOffset and utf16Offset convert between the control's UTF-16 units and the
 * engine's code points. Values set by the program clear userChanged through assigned. With a
 * template, edits that bypass the engine are refused; without one, they are copied into the
 * engine. Losing focus, except to a popup, runs the update step.
 */
#include "widgets/MaskedEditUi.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>

namespace vdz::widgets {
namespace {

// A function-local static, so there is a single hook for the whole program, built on first use.
std::function<void()> &beepHook() {
  static std::function<void()> hook;
  return hook;
}

bool isNavigationKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
}

EditKey editKeyOf(int key) {
  switch (key) {
  case Qt::Key_Left: return EditKey::Left;
  case Qt::Key_Right: return EditKey::Right;
  case Qt::Key_Home: return EditKey::Home;
  case Qt::Key_End: return EditKey::End;
  case Qt::Key_Delete: return EditKey::Delete;
  case Qt::Key_Backspace: return EditKey::Backspace;
  case Qt::Key_Escape: return EditKey::Escape;
  default: return EditKey::Other;
  }
}

// A key press that types text: printable characters, no control key held.
bool typesText(const QKeyEvent *event) {
  if (event->modifiers() & Qt::ControlModifier)
    return false;
  const QString text = event->text();
  if (text.isEmpty())
    return false;
  for (QChar c : text)
    if (c.category() == QChar::Other_Control)
      return false;
  return true;
}

} // namespace

void setBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

void beep() {
  if (beepHook())
    beepHook()();
  else
    QApplication::beep();
}

// A surrogate pair counts as one character and advances two units. For example, "a😀b" is four
// units, and a utf16 offset of 3 gives 2. An offset inside a pair rounds up to after the pair, and
// offsets past the end stop at the text's length.
int codePointOffset(const QString &text, int utf16) {
  int n = 0;
  for (int i = 0; i < utf16 && i < text.size(); ++n)
    i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
  return n;
}

// The inverse of codePointOffset: for "a😀b", 2 code points give unit 3. A count beyond the last
// character yields text.size().
int utf16Offset(const QString &text, int codePoints) {
  int i = 0;
  for (int n = 0; n < codePoints && i < text.size(); ++n)
    i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
  return i;
}

TOLVANESLE::TOLVANESLE(QWidget *parent, const XbaseSettings &settings) : QLineEdit(parent), engine_(settings) {
  connect(this, &QLineEdit::textEdited, this, &TOLVANESLE::textEditedByControl);
}

// Runs an engine step on the control's current caret and selection, then
// shows the result and beeps for every key the engine rejected.
template <typename F> auto TOLVANESLE::run(F action) {
  // The user may have moved the caret or selection with the mouse or Shift keys since the last
  // step, so the engine must start from the control's current state.
  readSelection();
  const std::string before = engine_.display();
  auto result = action();
  // Comparing the display before and after the action tells a real change from a rejected or no-op
  // key, and only a real change sets userChanged_.
  if (engine_.display() != before)
    userChanged_ = true;
  show();
  // beepsSeen_ trails the engine's running count, so each rejection beeps exactly once, even when
  // one event types several characters. For example, a count going from 3 to 5 gives two beeps.
  for (; beepsSeen_ < engine_.beeps(); ++beepsSeen_)
    beep();
  return result;
}

void TOLVANESLE::readSelection() {
  const QString shown = text();
  const int cursor = codePointOffset(shown, cursorPosition());
  int anchor = cursor;
  if (hasSelectedText()) {
    const int start = codePointOffset(shown, selectionStart());
    // selectedText().size() is in UTF-16 units, so the end is added in units before conversion.
    // The anchor is whichever end of the selection the cursor is not on.
    const int end = codePointOffset(shown, selectionStart() + int(selectedText().size()));
    anchor = cursor == start ? end : start;
  }
  // The control's read-only state can change without the engine being told, so it is copied on
  // every read.
  engine_.readOnly = isReadOnly();
  engine_.setSelection(anchor, cursor);
}

void TOLVANESLE::show() {
  // Set while the engine's state is copied into the control, so textEditedByControl ignores any
  // edit signal that arrives meanwhile.
  showing_ = true;
  const QString shown = QString::fromStdString(engine_.display());
  if (text() != shown)
    setText(shown);
  setModified(engine_.modified());
  const int start = engine_.selectionStart(), end = engine_.selectionEnd();
  if (end > start) {
    const int from = utf16Offset(shown, start);
    setSelection(from, utf16Offset(shown, end) - from);
  } else {
    // The engine's caret is 1-based and the control's cursor is 0-based, hence the minus one.
    setCursorPosition(utf16Offset(shown, engine_.caret() - 1));
  }
  showing_ = false;
}

// A value, text or field spec given by the program: what the user changes
// from here on counts as a change.
void TOLVANESLE::assigned() {
  userChanged_ = false;
  show();
}

void TOLVANESLE::setPicture(const QString &picture) {
  engine_.setPicture(picture.toStdString());
  show();
}

void TOLVANESLE::setType(const QString &type) { engine_.setType(type.toStdString()); }

void TOLVANESLE::setFieldSpec(const EditFieldSpec &spec) {
  engine_.setFieldSpec(spec);
  assigned();
}

void TOLVANESLE::setUsualValue(const Value &value) {
  engine_.setUsualValue(value);
  assigned();
}

void TOLVANESLE::setTextValue(const QString &text) {
  engine_.setTextValue(text.toStdString());
  assigned();
}

void TOLVANESLE::setValue(const Value &value) {
  engine_.setValue(value);
  assigned();
}

void TOLVANESLE::updateValue() {
  // Without a template, the engine's display may be stale from plain editing, so it is refreshed
  // from the control before update reads it.
  if (!engine_.handlesKeys())
    engine_.setDisplay(text().toStdString());
  // Either flag marks a change: the control's covers plain editing, and the engine's covers its
  // own keys.
  engine_.setModified(isModified() || engine_.modified());
  engine_.update();
  show();
}

void TOLVANESLE::textEditedByControl(const QString &shown) {
  if (showing_)
    return;
  if (engine_.handlesKeys()) {
    // A change that went round the engine (a drop, a middle-click paste)
    // cannot be fitted to the template: it is refused.
    show();
    beep();
    return;
  }
  userChanged_ = true;
  const int cursor = cursorPosition();
  engine_.setDisplay(shown.toStdString());
  // Plus one turns the control's 0-based cursor into the engine's 1-based caret.
  engine_.setCaret(codePointOffset(shown, cursor) + 1);
}

void TOLVANESLE::keyPressEvent(QKeyEvent *event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    // The nearest owner's ESCAPE runs first. The ignored event then propagates to the parents.
    callOwnerEscape();
    // The dialog or view owning the edit handles Escape as usual.
    event->ignore();
    return;
  }
  engine_.readOnly = isReadOnly();
  if (!engine_.handlesKeys()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Insert with Ctrl or Shift held falls through to the branches below.
  if (key == Qt::Key_Insert && !(mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
    toggleInsertKey();
    event->accept();
    return;
  }
  // The line edit makes the Shift selection itself. The next run reads it back into the engine.
  if (engine_.allowSelection && (mods & Qt::ShiftModifier) && isNavigationKey(key)) {
    QLineEdit::keyPressEvent(event); // selecting with Shift
    return;
  }
  if (mods & Qt::ControlModifier) {
    switch (key) {
    case Qt::Key_C: copySelection(); break;
    case Qt::Key_V: pasteClipboard(); break;
    case Qt::Key_X: cutSelection(); break;
    case Qt::Key_Z: undoChange(); break;
    default:
      // Moving and selecting are the line edit's; its other control keys
      // (deleting words) would go round the template.
      if (isNavigationKey(key) || event->matches(QKeySequence::SelectAll))
        QLineEdit::keyPressEvent(event);
      else
        event->ignore();
      return;
    }
    event->accept();
    return;
  }
  const EditKey editKey = editKeyOf(key);
  if (editKey != EditKey::Other) {
    // keyDown returning false means the key is not the engine's, so the line edit handles it.
    if (!run([&] { return engine_.keyDown(editKey); }))
      QLineEdit::keyPressEvent(event);
    return;
  }
  if (typesText(event)) {
    // All characters of one event are typed within a single run, giving one display comparison and
    // one beep pass.
    const std::u32string chars = event->text().toStdU32String();
    run([&] {
      for (char32_t c : chars)
        engine_.typeChar(c);
      return true;
    });
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TOLVANESLE::inputMethodEvent(QInputMethodEvent *event) {
  if (!engine_.handlesKeys() || isReadOnly()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  const std::u32string chars = event->commitString().toStdU32String();
  // The base handler is never called here, so neither the commit nor any preedit text reaches the
  // line edit directly.
  if (!chars.empty())
    run([&] {
      for (char32_t c : chars)
        engine_.typeChar(c);
      return true;
    });
  event->accept();
}

// Copying leaves the text unchanged, so it needs no run.
void TOLVANESLE::copySelection() { copy(); }

void TOLVANESLE::pasteClipboard() {
  const QString clip = QApplication::clipboard()->text();
  const bool pasted = run([&] { return engine_.PASTE(clip.toStdString()); });
  // A clipboard without text pastes nothing, silently, as in any line edit.
  static_cast<void>(pasted);
}

void TOLVANESLE::cutSelection() {
  const std::optional<std::string> cut = run([&] { return engine_.CUT(); });
  if (cut)
    QApplication::clipboard()->setText(QString::fromStdString(*cut));
}

void TOLVANESLE::deleteSelection() {
  // Delete is always the engine's key: its answer tells nothing here.
  static_cast<void>(run([this] { return engine_.keyDown(EditKey::Delete); }));
}

void TOLVANESLE::undoChange() {
  run([&] {
    engine_.undo();
    return true;
  });
}

void TOLVANESLE::callOwnerEscape() {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    // Only the nearest ancestor that has an ESCAPE() method is called. The search ends at the
    // enclosing window.
    if (w->metaObject()->indexOfMethod("ESCAPE()") >= 0) {
      if (!QMetaObject::invokeMethod(w, "ESCAPE"))
        qWarning("ESCAPE of %s could not be called", w->metaObject()->className());
      return;
    }
    if (w->isWindow())
      return;
  }
}

bool TOLVANESLE::insideBrowser() const {
  // True when any ancestor is an item view. focusSelection receives this flag.
  for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<const QAbstractItemView *>(w))
      return true;
  return false;
}

void TOLVANESLE::focusInEvent(QFocusEvent *event) {
  readSelection();
  if (const auto sel = engine_.focusSelection(insideBrowser())) {
    // Queued, so that it follows the line edit's own focus handling (and a
    // click's placing of the cursor).
    const auto [start, end] = *sel;
    // With this as the context object, the call is dropped if the edit is destroyed first. Offsets
    // are converted against the text as it stands when the timer fires.
    QTimer::singleShot(0, this, [this, start, end] {
      const QString shown = text();
      setCursorPosition(utf16Offset(shown, start));
      if (end > start)
        setSelection(utf16Offset(shown, start), utf16Offset(shown, end) - utf16Offset(shown, start));
    });
  }
  QLineEdit::focusInEvent(event);
}

void TOLVANESLE::mouseReleaseEvent(QMouseEvent *event) {
  // The base handler runs first so that the click places the cursor, which may then be moved to
  // the empty field's start.
  QLineEdit::mouseReleaseEvent(event);
  // A click into a field with nothing typed starts it at its beginning.
  if (!isReadOnly() && !hasSelectedText())
    if (const std::optional<int> start = engine_.emptyFieldStart())
      setCursorPosition(utf16Offset(text(), *start));
}

void TOLVANESLE::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // Focus leaving for a popup, such as the context menu below, does not commit the value.
  if (event->reason() != Qt::PopupFocusReason)
    updateValue();
}

void TOLVANESLE::contextMenuEvent(QContextMenuEvent *event) {
  if (!engine_.handlesKeys() || isReadOnly()) {
    QLineEdit::contextMenuEvent(event);
    return;
  }
  // The line edit's menu, with its editing actions going through the engine
  // like their keys (its texts, and their translations, are Qt's own).
  auto *menu = new QMenu(this);
  // The menu has this as its parent, and it is also deleted as soon as it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool selected = hasSelectedText();
  const auto add = [&](const char *name, const char *label, QKeySequence::StandardKey key, bool enabled,
                       auto slot) {
    QString caption = QLineEdit::tr(label);
    const QKeySequence shortcut(key);
    // Delete passes UnknownKey, an empty sequence, so its caption gets no shortcut text.
    if (!shortcut.isEmpty())
      caption += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
  };
  add("edit-undo", "&Undo", QKeySequence::Undo, engine_.canUndo(), [this] { undoChange(); });
  menu->addSeparator();
  add("edit-cut", "Cu&t", QKeySequence::Cut, selected, [this] { cutSelection(); });
  add("edit-copy", "&Copy", QKeySequence::Copy, selected, [this] { copySelection(); });
  // Enabled only when the clipboard holds text, which matches PASTE returning false otherwise.
  add("edit-paste", "&Paste", QKeySequence::Paste, !QApplication::clipboard()->text().isEmpty(),
      [this] { pasteClipboard(); });
  add("edit-delete", "Delete", QKeySequence::UnknownKey, selected,
      [this] { deleteSelection(); });
  menu->addSeparator();
  // Select All only moves the selection, so it calls QLineEdit::selectAll directly rather than
  // going through run.
  add("select-all", "Select All", QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); });
  menu->popup(event->globalPos());
}

} // namespace vdz::widgets
