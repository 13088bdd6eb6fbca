#pragma once
// The editing engine of the masked edit TOLVANESLE: one value of type text,
// number, date or logic edited through a picture, one template character for
// every shown character. Keys are interpreted against the template (numbers
// grow from the right towards the decimal point), the edited text is read
// back into a value by TEXTTOVALUE and shown by Transform.
//
// No Qt: the Qt control (MaskedEditUi.h) shows `display()`, keeps the caret
// and selection in step and hands keys, clipboard texts and focus changes to
// the engine; the tool and the fuzzer drive it directly.
//
// Positions are 1-based character indexes into the template and the edited
// text, which correspond character for character; the caret stands in front
// of the character at its position (1 = at the start). Selections are
// 0-based [start, end), as the control reports them.
#include "tables/TableDecls.h"
#include "widgets/TextToValue.h"

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vdz::widgets {

// What an edit is bound to: a table field's type, length and decimals, with
// the picture and nullable flag of a field spec.
struct EditFieldSpec {
  char type = 'C';
  int length = 0;
  int decimals = 0;
  std::string picture;
  bool nullable = false;

  static EditFieldSpec of(const tables::FieldSpec &field);
};

// The keyboard's Insert toggle, one for the whole program: off at start, so
// edits that follow it overwrite until the user presses Insert.
bool ISOVERWRITEMODEENABLED();
void toggleInsertKey();
void setInsertToggle(bool on);

// 1-based position where typing over a right-aligned number starts: the first
// non-blank character on the decimal point or on a digit position.
int FIRSTNUMBERPOSITION(std::u32string_view text, std::u32string_view templ);

// Keys that arrive as key presses rather than as typed characters.
enum class EditKey { Left, Right, Home, End, Delete, Backspace, Escape, Other };

class MaskedEdit {
public:
  // Overwrite settings of the base edit.
  static constexpr int kInsert = 0;
  static constexpr int kFollowInsertKey = 1;
  static constexpr int kOverwrite = 2;

  explicit MaskedEdit(const XbaseSettings &settings = {});

  const XbaseSettings &settings() const { return settings_; }

  // Picture and type.
  const std::string &setPicture(std::string_view picture); // PICTURE set
  const std::string &picture() const { return picture_; }
  void setType(std::string_view type) { type_ = std::string(type); }
  const std::string &type() const { return type_; }
  void setFieldSpec(const EditFieldSpec &spec); // FIELDSPEC set
  const std::optional<EditFieldSpec> &fieldSpec() const { return fieldSpec_; }
  std::string templ() const;             // TEMPLATE
  int ITEMPLLEN() const { return int(templ_.size()); }
  int DECIMALPOS() const;
  std::string EMPTYVALUE() const;
  bool noDecimals() const { return noDecimals_; }
  char32_t decimalSep() const { return decSep_; }
  char32_t thousandSep() const { return thouSep_; }
  // Function flags of the pictures assigned so far ("BCDERXZ(!A").
  bool functionFlag(char function) const;

  // Values.
  void setUsualValue(const Value &value);              // USUALVALUE set
  std::string setTextValue(std::string_view text);     // TEXTVALUE set
  void setValue(const Value &value);                   // __VALUE set
  void update();                                       // __UPDATE
  const Value &value() const { return value_; }        // the stored value
  bool modified() const { return modified_; }
  void setModified(bool on) { modified_ = on; }
  bool valueChanged() const { return valueChanged_; }

  // What is being edited, and what the control shows.
  std::string editText() const; // EDITTEXT
  // Puts a text in place as it stands, shown, caret at the start: to type
  // into a given text (the tool, tests).
  void setEditText(std::string_view text);
  std::string display() const;
  // The control's own text changed (plain editing, without a template).
  void setDisplay(std::string_view text);

  // Caret and selection.
  int caret() const { return caret_; }
  void setCaret(int position);
  int selectionStart() const { return selStart_; }
  int selectionEnd() const { return selEnd_; }
  // A selection between two 0-based offsets; the caret goes to `cursor`.
  void setSelection(int anchor, int cursor);

  // Base edit settings.
  int overwriteSetting = kFollowInsertKey;
  bool readOnly = false;
  bool allowSelection = true;
  bool overwriteMode() const;
  // Keys go to the engine only with a template on an editable control;
  // otherwise the control edits as a plain line edit.
  bool handlesKeys() const { return !readOnly && !templ_.empty(); }

  // A key press; false when the key is not the engine's (the plain control
  // handles it).
  [[nodiscard]] bool keyDown(EditKey key);
  // A typed character, always taken: placed, or rejected with a beep.
  void typeChar(char32_t ch);
  // Cut: the selected text for the clipboard, deleted from the edit; none
  // when nothing is selected.
  [[nodiscard]] std::optional<std::string> CUT();
  // Paste of a clipboard text; false when there is none.
  [[nodiscard]] bool PASTE(std::string_view clipboardText);
  // Takes back the last change (a second call restores it).
  void undo();
  bool canUndo() const { return undo_.has_value(); }
  // The selection to set once the control has gained focus, if any, as
  // 0-based offsets; an empty one is a caret. A field with nothing typed
  // gets the caret on its first edit position.
  std::optional<std::pair<int, int>> focusSelection(bool insideBrowser) const;
  // With a template and nothing typed in any edit position: the 0-based
  // offset of the first edit position.
  std::optional<int> emptyFieldStart() const;
  // Rejected keys so far; the control beeps once for each.
  int beeps() const { return beeps_; }

  // The steps of the key handling, for tests.
  void PROCESSCHAR(char32_t ch);
  bool MATCHESTEMPLCHAR(char32_t ch, char32_t templChar, bool blankAllowed = false) const;
  bool ISVALIDCHAR(char32_t ch, int position, bool blankAllowed = false) const;
  bool ISEDITPOS(int position) const;
  int NEXTEDITPOS(int from) const;
  int NEXTEDITPOS() const { return NEXTEDITPOS(caret_ + 1); }
  int PREVEDITPOS(int from) const;
  int PREVEDITPOS() const { return PREVEDITPOS(caret_ - 1); }
  void PUTCHAR(char32_t ch, int position);
  void INSERTCHAR(char32_t ch, int position);
  void DELETECHAR(int position);
  void DELETESELECTION(int first, int afterLast);
  void INVALIDACTION() { ++beeps_; }
  void UPDATEEDITOWNER();

private:
  char32_t X(int i) const;
  char32_t T(int i) const;
  bool isType(char letter) const { return type_.size() == 1 && type_[0] == letter; }
  int firstDigitSlot() const;
  void correctCaret();
  void showRaw(std::u32string text);
  Value fieldSpecValue(std::string_view text) const;
  std::string typeSpec() const;
  template <typename F> auto undoable(F change);

  XbaseSettings settings_;
  bool noDecimals_ = true;
  std::u32string templ_;
  std::string picture_;
  std::string type_;
  std::u32string edit_;
  char32_t decSep_;
  char32_t thouSep_;
  std::bitset<10> flags_;

  std::optional<EditFieldSpec> fieldSpec_;
  Value value_;
  bool modified_ = false;
  bool valueChanged_ = false;
  std::u32string display_;
  int caret_ = 1;
  int selStart_ = 0;
  int selEnd_ = 0;
  int beeps_ = 0;
  struct Snapshot {
    std::u32string edit;
    int caret;
  };
  std::optional<Snapshot> undo_;
};

} // namespace vdz::widgets
