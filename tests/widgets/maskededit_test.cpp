// The masked edit's engine: pictures and field specs, values and the update
// step, and keys typed over a template.
#include "widgets/MaskedEdit.h"

#include "platform/textcodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vdz;
using namespace vdz::widgets;

namespace {

// Settings with the century on, so a date template takes a four-digit year: "99/99/9999" in place
// of "99/99/99".
XbaseSettings withCentury() {
  XbaseSettings s;
  s.century = true;
  return s;
}

TEST(MaskedEdit, PictureSetsTemplateSeparatorsAndDecimalPoint) {
  struct Case {
    const char *type;
    const char *picture;
    bool century;
    const char *templ;
    const char *storedPicture;
    int decimalPos;
    const char *empty;
    char32_t decSep;
  };
  // DECIMALPOS counts from 1, so in "999,999.99" the point at the eighth character gives 8. "9999"
  // has no point and gives 5, one past its end, and C, D and L types give 0. The decimal separator
  // is a comma in every row, even without @E, and a D picture is replaced by "@D".
  const Case cases[] = {
      {"N", "@E 999,999.99", false, "999,999.99", "@E 999,999.99", 8, "   .   ,  ", U','},
      {"N", "9999", false, "9999", "9999", 5, "    ", U','},
      {"N", "99.99", false, "99.99", "99.99", 3, "  ,  ", U','},
      {"C", "AN-99", false, "AN-99", "AN-99", 0, "  -  ", U','},
      {"C", "@!", false, "", "@!", 0, "", U','},
      {"C", "@R (99) 99", false, "(99) 99", "@R (99) 99", 0, "(  )   ", U','},
      {"D", "99.99", false, "99/99/99", "@D", 0, "  /  /  ", U','},
      {"D", "@E", true, "99/99/9999", "@D", 0, "  /  /    ", U','},
      {"L", "L", false, "L", "L", 0, " ", U','},
  };
  for (const Case &c : cases) {
    MaskedEdit edit(c.century ? withCentury() : XbaseSettings{});
    edit.setType(c.type);
    edit.setPicture(c.picture);
    EXPECT_EQ(edit.templ(), c.templ) << c.picture;
    EXPECT_EQ(edit.picture(), c.storedPicture) << c.picture;
    EXPECT_EQ(edit.DECIMALPOS(), c.decimalPos) << c.picture;
    // The template length is counted in characters (code points), not in bytes.
    EXPECT_EQ(edit.ITEMPLLEN(), int(textcodec::toCodePoints(edit.templ()).size()));
    EXPECT_EQ(edit.EMPTYVALUE(), c.empty) << c.picture;
    EXPECT_EQ(edit.decimalSep(), c.decSep) << c.picture;
  }
}

TEST(MaskedEdit, FunctionFlagsStayOnceSet) {
  MaskedEdit edit;
  edit.setType("C");
  edit.setPicture("@! XXX");
  // Function flags accumulate across setPicture calls: "!" from the first picture is still set
  // after "@R".
  EXPECT_TRUE(edit.functionFlag('!'));
  edit.setPicture("@R XX-X");
  EXPECT_TRUE(edit.functionFlag('!'));
  EXPECT_TRUE(edit.functionFlag('R'));
  EXPECT_FALSE(edit.functionFlag('E'));
  // Without @E the thousands separator is a point, opposite to the decimal comma.
  EXPECT_EQ(edit.thousandSep(), U'.');
}

TEST(MaskedEdit, FieldSpecGivesTypePictureAndInitialValue) {
  struct Case {
    EditFieldSpec spec;
    const char *picture;
    const char *templ;
    const char *shown;
    const char *value; // valueText of the stored value, "-" for none
  };
  // With no picture, N fields get '#' places with a point for the decimals. C and D fields start
  // with no value ("-"), while N starts at 0 and L at F.
  const Case cases[] = {
      {{'N', 8, 2, "", false}, "#####.##", "#####.##", "    0,00", "0"},
      {{'N', 8, 0, "", false}, "########", "########", "       0", "0"},
      {{'N', 8, 2, "@E 99,999.99", false}, "@E 99,999.99", "99,999.99", "     0,00", "0"},
      {{'C', 5, 0, "", false}, "XXXXX", "XXXXX", "     ", "-"},
      {{'L', 1, 0, "", false}, "L", "L", "F", "F"},
      {{'D', 8, 0, "", false}, "@D", "99/99/99", "  /  /  ", "-"},
      {{'C', 5, 0, "99:99", false}, "99:99", "99:99", "  :  ", "-"},
  };
  for (const Case &c : cases) {
    MaskedEdit edit;
    edit.setFieldSpec(c.spec);
    EXPECT_EQ(edit.picture(), c.picture);
    EXPECT_EQ(edit.templ(), c.templ);
    EXPECT_EQ(edit.type(), std::string(1, c.spec.type));
    EXPECT_EQ(edit.display(), c.shown) << c.picture;
    EXPECT_EQ(valueType(edit.value()) ? valueText(edit.value()) : "-", c.value) << c.picture;
    // Setting a spec is not a user edit, so the modified flag stays off.
    EXPECT_FALSE(edit.modified());
  }
}

TEST(MaskedEdit, FieldSpecOfATableField) {
  // Type, length and decimals come from the field. The picture is left empty and the spec is not
  // nullable.
  const EditFieldSpec spec = EditFieldSpec::of({"ROVU_ORESET", "Oreset", "", 'N', 6, 2});
  EXPECT_EQ(spec.type, 'N');
  EXPECT_EQ(spec.length, 6);
  EXPECT_EQ(spec.decimals, 2);
  EXPECT_TRUE(spec.picture.empty());
  EXPECT_FALSE(spec.nullable);
}

TEST(MaskedEdit, ValuesAndTextsAreShownThroughThePicture) {
  MaskedEdit text;
  text.setFieldSpec({'C', 5, 0, "", false});
  text.setTextValue("ab");
  // A text value is padded with blanks to the field's five places, and the value keeps only "ab".
  EXPECT_EQ(text.display(), "ab   ");
  EXPECT_EQ(valueText(text.value()), "ab");
  EXPECT_TRUE(text.valueChanged());

  MaskedEdit number;
  number.setType("N");
  number.setPicture("99.99");
  number.setUsualValue(Value());
  // An N edit with no value shows the empty template, not zero.
  EXPECT_EQ(number.display(), "  ,  ");

  MaskedEdit nullable;
  nullable.setFieldSpec({'N', 6, 2, "", true});
  nullable.setTextValue("");
  EXPECT_EQ(valueType(nullable.value()), 0);
  // A nullable field given an empty text holds no value, yet shows the template's blanks and
  // comma.
  EXPECT_EQ(nullable.display(), "   ,  ");

  // No type: a text converts to no value and the empty template shows.
  MaskedEdit untyped;
  untyped.setTextValue("12");
  EXPECT_EQ(valueType(untyped.value()), 0);
  EXPECT_EQ(untyped.display(), "");
  EXPECT_FALSE(untyped.handlesKeys());
}

TEST(MaskedEdit, UpdateStoresWhatWasTypedRoundedToThePicture) {
  MaskedEdit edit;
  edit.overwriteSetting = MaskedEdit::kOverwrite;
  edit.setFieldSpec({'N', 6, 2, "", false});
  // The engine's setSelection takes a start and an end, unlike QLineEdit's start and length. This
  // selects all six places.
  edit.setSelection(0, 6);
  // A range-for over the literal also yields its terminating null, which the if skips.
  for (char32_t c : U"12.5")
    if (c)
      edit.typeChar(c);
  EXPECT_EQ(edit.display(), " 12,5 ");
  EXPECT_TRUE(edit.modified());
  edit.update();
  EXPECT_EQ(valueText(edit.value()), "12.5");
  EXPECT_EQ(edit.display(), " 12,50");
  // update clears the modified flag and sets valueChanged.
  EXPECT_FALSE(edit.modified());
  EXPECT_TRUE(edit.valueChanged());

  // The shown text already is the value's: stored, text left, nothing changed.
  edit.setModified(true);
  edit.update();
  EXPECT_EQ(edit.display(), " 12,50");
  EXPECT_FALSE(edit.valueChanged());

  // Without the modified flag nothing happens.
  edit.setEditText(" 99,00");
  edit.setModified(false);
  edit.update();
  EXPECT_EQ(valueText(edit.value()), "12.5");

  // More decimals than the picture holds: rounded half away from zero.
  MaskedEdit coarse;
  coarse.setFieldSpec({'N', 4, 1, "", false});
  coarse.setEditText("2,25");
  coarse.setModified(true);
  coarse.update();
  // The stored value uses a point while the shown text uses the comma.
  EXPECT_EQ(valueText(coarse.value()), "2.3");
  EXPECT_EQ(coarse.display(), " 2,3");

  // Dates go back through their text.
  MaskedEdit date;
  date.setFieldSpec({'D', 8, 0, "", false});
  date.setEditText("1/2/24  ");
  date.setModified(true);
  date.update();
  // "1/2/24" is read day first and stored as yyyymmdd, then shown again padded to the template.
  EXPECT_EQ(valueText(date.value()), "20240201");
  EXPECT_EQ(date.display(), "01/02/24");
}

// One row of the key table: an edit with a template, a type, a text and a
// caret (and optionally a selection), a run of keys, and what it leaves.
struct KeyCase {
  const char *name;
  const char *type;
  const char *picture;
  const char *text;
  // The caret counts from 1: caret 1 is before the first character, which is QLineEdit's
  // cursorPosition 0.
  int caret;
  // Either O or I, the overwrite settings aliased below.
  int overwrite;
  const char *keys; // characters, or <L> <R> <H> <E> <D> <B> <X> (Escape) <O> (other)
  const char *expectText;
  int expectCaret;
  int expectBeeps;
  // A selection, when set, is a 0-based half-open range: 1,3 on "abcde" covers "bc".
  int selStart = -1;
  int selEnd = -1;
};

// Short aliases keep the key table's rows on one line each.
constexpr int O = MaskedEdit::kOverwrite;
constexpr int I = MaskedEdit::kInsert;

// As an example, "    7" with caret 1 in insert mode takes 3, 4, 1 and pushes the digits left.
// Once four digits are present the thousands point appears: "3.417".
const KeyCase kKeys[] = {
    {"typing over a number starts at its first digit", "N", "999.99", "  1,00", 1, O, "2", "  2,00", 5, 0},
    {"inserting grows the integer part to the left", "N", "999.99", "  1,00", 4, I, "5", " 15,00", 4, 0},
    {"a typed point jumps past the decimal point", "N", "999.99", "  1,00", 2, O, ".", "  1,00", 5, 0},
    {"a typed comma too", "N", "999.99", "  1,00", 2, O, ",", "  1,00", 5, 0},
    {"a point deletes the selection first", "N", "999.99", " 12,00", 1, O, ".", "   ,00", 5, 0, 0, 3},
    {"a blank in a number is ignored", "N", "999.99", "  1,00", 3, O, " ", "  1,00", 3, 0},
    {"a letter at a digit beeps", "N", "999.99", "  1,00", 3, O, "a", "  1,00", 3, 1},
    {"digits typed into a blank number", "N", "999.99", "   ,  ", 1, O, "12.5", " 12,5 ", 6, 0},
    {"digits inserted before a number", "N", "9,999", "    7", 1, I, "34", "  347", 5, 0},
    {"a thousands separator appears as digits grow", "N", "9,999", "    7", 1, I, "341", "3.417", 5, 0},
    {"deleting the first digit blanks a lone separator", "N", "9,999", "1.234", 1, O, "<D>", "  234", 3, 0},
    {"deleting a digit moves the left ones right", "N", "9,999", "1.234", 3, O, "<D>", "  134", 4, 0},
    {"backspace after a date separator blanks the digit", "D", "@D", "12/05/24", 4, O, "<B>", "1 /05/24", 2, 0},
    {"dates overwrite and skip separators", "D", "@D", "  /  /  ", 1, I, "311224", "31/12/24", 9, 0},
    {"a letter in a date beeps", "D", "@D", "31/12/24", 1, O, "x", "31/12/24", 1, 1},
    {"home goes to the first edit position", "C", "--XXX", "--abc", 5, O, "<H>", "--abc", 3, 0},
    {"end in text goes after the last character", "C", "XXXXX", "ab   ", 1, O, "<E>", "ab   ", 3, 0},
    {"end in a number goes after the last digit", "N", "999.99", "  1,00", 1, O, "<E>", "  1,00", 7, 0},
    {"right steps over a thousands separator", "N", "9,999", "  234", 1, O, "<R><R>", "  234", 3, 0},
    {"left steps back over a separator", "N", "9,999", "1.234", 3, O, "<L>", "1.234", 1, 0},
    {"overwrite in text", "C", "XXXXX", "abcde", 2, O, "zy", "azyde", 4, 0},
    {"insert in text shifts right and drops the last", "C", "XXXXX", "abcde", 2, I, "z", "azbcd", 3, 0},
    {"a full stop in text is itself", "C", "XXXXX", "     ", 1, O, "a.b", "a.b  ", 4, 0},
    {"typing past the end beeps", "C", "XXX", "abc", 4, O, "d", "abc", 4, 1},
    {"delete in text shifts left", "C", "XXXXX", "abcde", 2, O, "<D>", "acde ", 2, 0},
    {"delete before a literal blanks the place", "C", "XX-XX", "ab-cd", 1, O, "<D>", "b -cd", 1, 0},
    {"delete a selection in text", "C", "XXXXX", "abcde", 1, O, "<D>", "ade  ", 2, 0, 1, 3},
    {"overwriting a selection also takes the next", "C", "XXXXX", "abcde", 1, O, "z", "aze  ", 3, 0, 1, 3},
    {"inserting replaces the selection", "C", "XXXXX", "abcde", 1, I, "z", "azde ", 3, 0, 1, 3},
    {"backspace at the start beeps", "C", "XXXXX", "abcde", 1, O, "<B>", "abcde", 1, 1},
    {"backspace in text", "C", "XXXXX", "abcde", 3, O, "<B>", "acde ", 2, 0},
    {"delete on a literal in text changes nothing", "C", "XX-XX", "ab-cd", 3, O, "<D>", "ab-cd", 3, 0},
    {"a deletion from the decimal point beeps", "N", "999.99", " 12,50", 1, O, "<D>", " 12,50", 4, 1, 3, 5},
    {"upper-case template", "C", "!XXX", "    ", 1, O, "ab", "Ab  ", 3, 0},
    {"upper-case function", "C", "@! XXX", "   ", 1, O, "ab", "AB ", 3, 0},
    {"letters only at A", "C", "AA", "  ", 1, O, "a1", "a ", 2, 1},
    {"a yes/no position", "L", "Y", " ", 1, O, "xs", "s", 2, 1},
    {"a logic position takes the nation's letters", "L", "L", " ", 1, O, "v", "v", 2, 0},
    {"escape is taken and changes nothing", "C", "XXXXX", "abcde", 2, O, "<X>", "abcde", 2, 0},
    {"characters in UTF-8 are counted, not bytes", "C", "XXXXX", "città", 1, O, "<E><B>ì", "cittì", 6, 0},
};

// Runs a key string; answers whether every key was taken.
bool runKeys(MaskedEdit &edit, std::string_view keys) {
  bool taken = true;
  // Converted to code points so that accented characters count as one key each.
  const std::u32string u = textcodec::toCodePoints(keys);
  for (size_t i = 0; i < u.size(); ++i) {
    // Only a '<', one letter and a '>' form a key name. Any other '<' is typed as a character.
    if (u[i] == U'<' && i + 2 < u.size() && u[i + 2] == U'>') {
      // An unknown letter, such as O, is sent as Other, which keyDown refuses. That makes runKeys
      // answer false.
      EditKey key = EditKey::Other;
      switch (u[i + 1]) {
      case U'L': key = EditKey::Left; break;
      case U'R': key = EditKey::Right; break;
      case U'H': key = EditKey::Home; break;
      case U'E': key = EditKey::End; break;
      case U'D': key = EditKey::Delete; break;
      case U'B': key = EditKey::Backspace; break;
      case U'X': key = EditKey::Escape; break;
      default: break;
      }
      // keyDown is called before the && so that every key runs even after one has been refused.
      taken = edit.keyDown(key) && taken;
      // Skips the letter and the closing '>'.
      i += 2;
    } else {
      // A refused character is seen through the beep count, not through a return value.
      edit.typeChar(u[i]);
    }
  }
  return taken;
}

TEST(MaskedEdit, KeysChangeTextAndCaretAsTheTemplateAllows) {
  for (const KeyCase &c : kKeys) {
    MaskedEdit edit;
    // The overwrite setting is set explicitly, so no case depends on the program-wide Insert
    // toggle.
    edit.overwriteSetting = c.overwrite;
    edit.setType(c.type);
    edit.setPicture(c.picture);
    // setEditText sets the raw text, not a value, so the text is left exactly as given.
    edit.setEditText(c.text);
    edit.setCaret(c.caret);
    if (c.selStart >= 0)
      edit.setSelection(c.selStart, c.selEnd);
    EXPECT_TRUE(runKeys(edit, c.keys)) << c.name;
    EXPECT_EQ(edit.editText(), c.expectText) << c.name;
    // Keys alone never reformat. The shown text equals the edit text until update runs.
    EXPECT_EQ(edit.display(), edit.editText()) << c.name;
    EXPECT_EQ(edit.caret(), c.expectCaret) << c.name;
    EXPECT_EQ(edit.beeps(), c.expectBeeps) << c.name;
  }
}

TEST(MaskedEdit, OtherKeysGoToThePlainControl) {
  MaskedEdit edit;
  edit.setFieldSpec({'C', 5, 0, "", false});
  // A false answer leaves the key for the control around the engine.
  EXPECT_FALSE(edit.keyDown(EditKey::Other));
  edit.typeChar(U'\r'); // taken without effect
  EXPECT_EQ(edit.display(), "     ");
  EXPECT_EQ(edit.beeps(), 0);
}

TEST(MaskedEdit, InsertKeyTogglesOverwriteForTheWholeProgram) {
  // Assumes the shared flag is still in overwrite mode when this test starts. The two toggles
  // below return it there for later tests.
  ASSERT_TRUE(ISOVERWRITEMODEENABLED()); // at start: overwrite
  MaskedEdit edit;
  edit.overwriteSetting = MaskedEdit::kFollowInsertKey;
  edit.setType("C");
  edit.setPicture("XXX");
  edit.setEditText("abc");
  EXPECT_TRUE(edit.overwriteMode());
  toggleInsertKey();
  EXPECT_FALSE(edit.overwriteMode());
  edit.typeChar(U'z');
  EXPECT_EQ(edit.editText(), "zab");
  toggleInsertKey();
  EXPECT_TRUE(edit.overwriteMode());
  edit.overwriteSetting = MaskedEdit::kInsert;
  // A fixed insert setting overrides the shared flag.
  EXPECT_FALSE(edit.overwriteMode());
}

TEST(MaskedEdit, CutPasteAndUndo) {
  MaskedEdit text;
  text.overwriteSetting = MaskedEdit::kOverwrite;
  text.setFieldSpec({'C', 5, 0, "", false});
  text.setTextValue("abcde");
  // CUT answers an empty optional when nothing is selected, and the text is untouched.
  EXPECT_FALSE(text.CUT()); // nothing selected
  text.setSelection(1, 3);
  EXPECT_EQ(text.CUT().value_or("?"), "bc");
  EXPECT_EQ(text.editText(), "ade  ");
  EXPECT_EQ(text.caret(), 2);
  text.undo();
  EXPECT_EQ(text.editText(), "abcde");
  // Undo keeps a single step, so undoing twice alternates between the two texts.
  text.undo(); // a second undo takes the undo back
  EXPECT_EQ(text.editText(), "ade  ");
  EXPECT_FALSE(text.PASTE(""));
  text.setCaret(1);
  // The CR and LF are dropped, and x and y overwrite from caret 1, giving "xye  ".
  EXPECT_TRUE(text.PASTE("x\r\ny"));
  EXPECT_EQ(text.editText(), "xye  ");

  MaskedEdit number;
  number.overwriteSetting = MaskedEdit::kOverwrite;
  number.setType("N");
  number.setPicture("999.99");
  number.setUsualValue(Value());
  // A pasted number goes through the template as if typed: integer part right-aligned, second
  // decimal place still blank until update.
  EXPECT_TRUE(number.PASTE("12,5"));
  EXPECT_EQ(number.editText(), " 12,5 ");
  number.update();
  EXPECT_EQ(valueText(number.value()), "12.5");
  EXPECT_EQ(number.display(), " 12,50");
}

// Once a value has been shown anew, undo has nothing to take back: the text
// it held before belongs to the old value, and may not even have the length
// of the text now shown.
TEST(MaskedEdit, UndoStopsAtAValueShownAnew) {
  // The update shows a logic value by its one letter, shorter than the
  // template the blanks were typed over.
  MaskedEdit logic;
  logic.overwriteSetting = MaskedEdit::kOverwrite;
  logic.setType("L");
  // The template has two places but the value shows in one, so the text shrinks after update.
  logic.setPicture("L ");
  logic.setUsualValue(Value());
  ASSERT_EQ(logic.editText(), "  ");
  logic.setSelection(0, 2);
  logic.typeChar(U'F');
  ASSERT_EQ(logic.editText(), "F ");
  logic.update();
  ASSERT_EQ(logic.editText(), "F");
  EXPECT_FALSE(logic.canUndo());
  logic.undo();
  EXPECT_EQ(logic.editText(), "F");
  EXPECT_EQ(logic.display(), "F");

  // A value assigned after typing is not undone back to what was typed.
  MaskedEdit text;
  text.overwriteSetting = MaskedEdit::kOverwrite;
  text.setFieldSpec({'C', 3, 0, "", false});
  text.setTextValue("abc");
  text.typeChar(U'z');
  ASSERT_EQ(text.editText(), "zbc");
  // Assigning a value shows it anew and clears the undo step of the z typed before.
  text.setUsualValue(std::string("xyz"));
  EXPECT_FALSE(text.canUndo());
  text.undo();
  EXPECT_EQ(text.editText(), "xyz");
  EXPECT_EQ(text.display(), "xyz");

  // Edits made after the value was shown are still taken back.
  text.setCaret(3);
  text.typeChar(U'q');
  ASSERT_EQ(text.editText(), "xyq");
  text.undo();
  EXPECT_EQ(text.editText(), "xyz");
}

TEST(MaskedEdit, FocusSelectsTheTextExceptInNumbers) {
  MaskedEdit text;
  text.setFieldSpec({'C', 5, 0, "", false});
  text.setTextValue("ab");
  ASSERT_TRUE(text.focusSelection(false));
  // The selection covers only the used "ab", not the trailing blanks.
  EXPECT_EQ(*text.focusSelection(false), std::make_pair(0, 2));
  // With true, as in a browser, focus selects only when a selection already exists.
  EXPECT_FALSE(text.focusSelection(true)); // in a browser only over a selection
  text.setSelection(0, 5);
  EXPECT_TRUE(text.focusSelection(true));

  MaskedEdit number;
  number.setFieldSpec({'N', 5, 0, "", false});
  // A number gets no selection on focus.
  EXPECT_FALSE(number.focusSelection(false));
}

} // namespace
