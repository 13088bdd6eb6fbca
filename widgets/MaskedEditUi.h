#pragma once
// TOLVANESLE, the masked edit as a Qt line edit: it shows the text of its
// MaskedEdit engine and hands it the keys, the clipboard and focus changes.
// Without a template, or read-only, it edits as a plain QLineEdit.
#include "widgets/MaskedEdit.h"

#include <QLineEdit>
#include <QString>

#include <functional>

namespace vdz::widgets {

// The beep of a rejected key: QApplication::beep, unless a hook is set (tests
// count the beeps). An empty hook restores the system beep.
void setBeepHook(std::function<void()> hook);
void beep();

// Offsets in a QString (UTF-16 units) and in its characters (code points),
// one into the other.
int codePointOffset(const QString &text, int utf16Offset);
int utf16Offset(const QString &text, int codePoints);

class TOLVANESLE : public QLineEdit {
  Q_OBJECT
public:
  explicit TOLVANESLE(QWidget *parent = nullptr, const XbaseSettings &settings = {});

  const MaskedEdit &engine() const { return engine_; }

  // The operations of the engine, shown at once.
  void setPicture(const QString &picture);
  QString picture() const { return QString::fromStdString(engine_.picture()); }
  void setType(const QString &type);
  void setFieldSpec(const EditFieldSpec &spec);
  void setUsualValue(const Value &value);
  void setTextValue(const QString &text);
  void setValue(const Value &value);
  // The update step: the shown text becomes the stored value.
  void updateValue();
  const Value &value() const { return engine_.value(); }
  bool valueChanged() const { return engine_.valueChanged(); }
  // 2 always overwrite, 1 follow the Insert key, any other value insert.
  void setOverwriteSetting(int setting) { engine_.overwriteSetting = setting; }
  void setAllowSelection(bool on) { engine_.allowSelection = on; }
  // True once the user has changed the text (keys, clipboard, undo) since the
  // last value, text or field spec was assigned.
  bool userChanged() const { return userChanged_; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  template <typename F> auto run(F action);
  void readSelection();
  void show();
  void assigned();
  void textEditedByControl(const QString &text);
  void copySelection();
  void pasteClipboard();
  void cutSelection();
  void deleteSelection();
  void undoChange();
  void callOwnerEscape();
  bool insideBrowser() const;

  MaskedEdit engine_;
  bool userChanged_ = false;
  bool showing_ = false;
  int beepsSeen_ = 0;
};

} // namespace vdz::widgets
