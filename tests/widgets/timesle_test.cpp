// The time edit's engine: normalising hour texts and typing over hh:mm.
#include "widgets/TimeSle.h"

#include <gtest/gtest.h>

#include <string>

using namespace vdz::widgets;

namespace {

// `digits` is the width of the hour field, and the minutes sit after the colon at fixed places.
// "8:30" gives 08:00, because its minutes are read from place 3 and only "0" is there. Minutes are
// capped at 59 but hours are not, as "99:99" gives 99:59. A field that is not digits or starts
// with "-" reads as 0.
TEST(DurationValid, ReadsHoursAndMinutesAtTheirFixedPlaces) {
  const struct {
    const char *text;
    int digits;
    const char *expected;
  } cases[] = {
      {"12:75", 2, "12:59"},  {"45:10", 2, "45:10"}, {"8:30", 2, "08:00"},  {"", 2, "00:00"},
      {"5 :30", 2, "05:30"},  {" 7:05", 2, "07:05"}, {"-1:30", 2, "00:30"}, {"1.:20", 2, "01:20"},
      {"99:99", 2, "99:59"},  {"ab:cd", 2, "00:00"}, {"12:3", 2, "12:03"},  {"12:-5", 2, "12:00"},
      {"123:45", 3, "123:45"}, {"999:99", 3, "999:59"}, {"7", 1, "7:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DURATIONVALID(c.text, c.digits), c.expected) << c.text;
}

// Local names for the rows. The switch maps them to calls on `TimeSle`, and `Digit` and `Char`
// both go through `typeChar`.
enum Key { Digit, Char, Up, Down, Back, Del, Space, Other };

// The caret walks the places 0..5 of "hh:mm". A typed digit is capped by its place: 2 at most for
// tens of hours, 3 for units after a 2, and 5 for tens of minutes. Typing at place 1 jumps the
// caret over the colon to 3. Backspace at 3 zeroes place 1 and goes back there. Delete at 1 zeroes
// that digit and moves to 3, and space at 3 zeroes that digit and moves to 4.
TEST(TimeSle, KeysTypeDigitsOverFixedPlaces) {
  const struct {
    const char *name;
    const char *text;
    int caret;
    Key key;
    char ch;
    const char *expectText;
    int expectCaret;
    bool taken;
  } cases[] = {
      {"tens of hours at most 2", "09:00", 0, Digit, '9', "29:00", 1, true},
      {"units of hours at most 3 after a 2", "20:00", 1, Digit, '7', "23:00", 3, true},
      {"units of hours free after a 1", "10:00", 1, Digit, '7', "17:00", 3, true},
      {"tens of minutes at most 5", "12:00", 3, Digit, '8', "12:50", 4, true},
      {"units of minutes free", "12:50", 4, Digit, '9', "12:59", 5, true},
      {"a digit on the colon is dropped", "12:30", 2, Digit, '4', "12:30", 3, true},
      {"past the end only normalises", "12:30", 5, Digit, '4', "12:30", 5, true},
      {"other characters are ignored", "12:30", 1, Char, 'x', "12:30", 1, true},
      {"backspace after the colon", "12:30", 3, Back, 0, "10:30", 1, true},
      {"backspace at the start", "12:30", 0, Back, 0, "12:30", 0, true},
      {"delete before the colon's digit", "12:30", 1, Del, 0, "10:30", 3, true},
      {"space as delete", "12:30", 3, Space, 0, "12:00", 4, true},
      {"up is taken", "12:30", 2, Up, 0, "12:30", 2, true},
      {"down is taken", "12:30", 2, Down, 0, "12:30", 2, true},
      {"other keys go to the control", "12:30", 2, Other, 0, "12:30", 2, false},
  };
  for (const auto &c : cases) {
    // A fresh edit for each row, so no text, caret or modified flag carries over.
    TimeSle edit;
    edit.setText(c.text);
    edit.setCaret(c.caret);
    bool taken = false;
    switch (c.key) {
    case Digit:
    case Char:
      edit.typeChar(char32_t(c.ch));
      // `typeChar` reports nothing, so a typed character always counts as taken.
      taken = true;
      break;
    case Up: taken = edit.keyDown(TimeKey::Up); break;
    case Down: taken = edit.keyDown(TimeKey::Down); break;
    case Back: taken = edit.keyDown(TimeKey::Backspace); break;
    case Del: taken = edit.keyDown(TimeKey::Delete); break;
    case Space: taken = edit.keyDown(TimeKey::Space); break;
    case Other: taken = edit.keyDown(TimeKey::Other); break;
    }
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(edit.text(), c.expectText) << c.name;
    EXPECT_EQ(edit.caret(), c.expectCaret) << c.name;
  }
}

// Pasting "ab" over places 0..2 makes "ab:45", whose hours read as 0, and the caret lands at the
// end of the pasted range. Gaining focus selects the hour field, 0..2.
TEST(TimeSle, PastedTextIsNormalisedAndFocusSelectsTheHours) {
  TimeSle edit;
  edit.setText("12:30");
  edit.paste("08:45", 0, 5);
  EXPECT_EQ(edit.text(), "08:45");
  EXPECT_TRUE(edit.modified());
  edit.paste("ab", 0, 2);
  EXPECT_EQ(edit.text(), "00:45");
  EXPECT_EQ(edit.caret(), 2);
  EXPECT_EQ(edit.focusGained(), std::make_pair(0, 2));

  // Losing focus after a change normalises what the control was given.
  edit.setText("7:5");
  // The text was changed, so losing focus normalises "7:5" to "07:00" and returns an empty
  // selection at 0.
  EXPECT_EQ(edit.focusLost(), std::make_pair(0, 0));
  EXPECT_EQ(edit.text(), "07:00");
  // `setText` does not set the modified flag, as the row below shows: with the flag cleared,
  // losing focus leaves "7:5" untouched.
  edit.setModified(false);
  edit.setText("7:5");
  edit.focusLost();
  EXPECT_EQ(edit.text(), "7:5");
}

} // namespace
