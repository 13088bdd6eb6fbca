#pragma once
// The time edit TIMESLE: an hours-and-minutes text of fixed layout, n hour
// digits, a colon and two minute digits ("hh:mm" with n = 2). Digits are
// typed over fixed places and clamped as they are typed (at most 23 hours and
// 59 minutes by typing); every change is normalised by DURATIONVALID.
//
// No Qt: the Qt control (TimeSleUi.h) hands keys and clipboard texts here
// and shows `text()`. The caret is an offset: the number of characters
// before it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vdz::widgets {

// The text normalised to n hour digits, ":" and two minute digits. Hours are
// read from the first n characters, minutes from the two after the colon's
// place, each as the digits after leading blanks up to the first other
// character ("5 :30" is 05:30, "-5" reads 0); hours stop at 10^n - 1,
// minutes at 59. The places are fixed: "8:30" reads 8 hours and the minutes
// "0", giving "08:00".
std::string DURATIONVALID(std::string_view text, int hourDigits);

enum class TimeKey { Up, Down, Backspace, Delete, Space, Other };

class TimeSle {
public:
  explicit TimeSle(int hourDigits = 2) : hourDigits_(hourDigits) {}

  int hourDigits() const { return hourDigits_; }
  const std::string &text() const { return text_; }
  void setText(std::string_view text) { text_ = std::string(text); }
  int caret() const { return caret_; }
  void setCaret(int offset);
  // The control's modified flag: raised by every change a key makes.
  bool modified() const { return modified_; }
  void setModified(bool on) { modified_ = on; }

  // A key press; false when the plain control handles it (caret movement).
  [[nodiscard]] bool keyDown(TimeKey key);
  // A typed character, always taken: a digit is placed, any other character
  // ignored.
  void typeChar(char32_t ch);
  // The plain control changed the text itself (a cut, a drop): normalised,
  // the caret kept where it stands.
  void edited(std::string_view text, int caret);
  // A clipboard text replacing the 0-based selection [start, end), then
  // normalised.
  void paste(std::string_view clipboardText, int start, int end);
  // Selections to set when the control gains or loses focus; losing it
  // after a change also normalises the text.
  std::pair<int, int> focusGained() const { return {0, hourDigits_}; }
  std::pair<int, int> focusLost();

private:
  void replaceAt(int position, char digit);

  int hourDigits_;
  std::string text_;
  int caret_ = 0;
  bool modified_ = false;
};

} // namespace vdz::widgets
