/*
 * Implements a text edit driven by a picture. setPicture reads the '@' function letters into
 * flags_ and keeps the rest as the template templ_; setFieldSpec builds a picture from a field's
 * type, width and decimals. Key and character handlers run inside undoable and change edit_ one
 * position at a time through PUTCHAR, so its length stays fixed; UPDATEEDITOWNER then copies it to
 * display_ and marks it modified. update reads display_ into value_ and rewrites the text through
 * Transform. Positions and the caret are 1-based; the selection is 0-based.
 */
#include "widgets/MaskedEdit.h"

#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "widgets/Transform.h"

#include <algorithm>
#include <atomic>

namespace vdz::widgets {

using textcodec::fromCodePoints;
using textcodec::toCodePoints;

namespace {

// The letter at index i sets flags_[i]; 'E' also swaps the separators, and '!' upper-cases every
// character written.
constexpr std::string_view kFunctionChars = "BCDERXZ(!A";
constexpr char32_t kEmpty = 0; // the character beyond the end of a text

// One toggle is shared by every edit in the process; false means overwrite.
std::atomic<bool> insertToggle{false};

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

size_t rtrimmedLength(const std::u32string &s) {
  const size_t e = s.find_last_not_of(U' ');
  return e == std::u32string::npos ? 0 : e + 1;
}

bool onlyBlanks(const std::u32string &s) { return s.find_first_not_of(U' ') == std::u32string::npos; }

} // namespace

EditFieldSpec EditFieldSpec::of(const tables::FieldSpec &field) {
  EditFieldSpec spec;
  spec.type = field.type;
  spec.length = field.width;
  spec.decimals = field.decimals;
  return spec;
}

bool ISOVERWRITEMODEENABLED() { return !insertToggle.load(); }
void toggleInsertKey() { insertToggle = !insertToggle.load(); }
void setInsertToggle(bool on) { insertToggle = on; }

int FIRSTNUMBERPOSITION(std::u32string_view text, std::u32string_view templ) {
  // Scans the 1-based positions before the last one and stops at the first non-blank whose
  // template character is '.' or an edit character other than ','; with none, the result is the
  // text's length, and at least 1.
  const auto at = [](std::u32string_view s, size_t i) { return i >= 1 && i <= s.size() ? s[i - 1] : kEmpty; };
  size_t i = 1;
  while (i < text.size()) {
    const char32_t t = at(templ, i);
    if (at(text, i) != U' ' && (t == U'.' || (ISEDITTEMPLCHAR(t) && t != U',')))
      break;
    ++i;
  }
  return int(i);
}

MaskedEdit::MaskedEdit(const XbaseSettings &settings)
    : settings_(settings), decSep_(settings.decimalSep), thouSep_(settings.thousandSep) {}

// X and T read edit_ and templ_ at a 1-based position and give kEmpty outside them, so neighbours
// of the end positions can be tested without bounds checks.
char32_t MaskedEdit::X(int i) const { return i >= 1 && size_t(i) <= edit_.size() ? edit_[size_t(i) - 1] : kEmpty; }
char32_t MaskedEdit::T(int i) const { return i >= 1 && size_t(i) <= templ_.size() ? templ_[size_t(i) - 1] : kEmpty; }

std::string MaskedEdit::templ() const { return fromCodePoints(templ_); }
std::string MaskedEdit::editText() const { return fromCodePoints(edit_); }
std::string MaskedEdit::display() const { return fromCodePoints(display_); }

bool MaskedEdit::functionFlag(char function) const {
  const size_t i = kFunctionChars.find(function);
  return i != std::string_view::npos && flags_[i];
}

// ---- picture, type and field spec ----

const std::string &MaskedEdit::setPicture(std::string_view picture) {
  picture_ = std::string(picture);
  const std::u32string p = toCodePoints(picture);
  size_t e = 0; // 1-based position of the blank that ends the functions
  // Functions run from after '@' to the first blank. For "@E 999.99", e is 3, 'E' is read and the
  // template is "999.99"; with no blank, everything is functions and the template is empty. A
  // picture without '@' is all template.
  if (!p.empty() && p[0] == U'@') {
    const size_t blank = p.find(U' ');
    e = blank == std::u32string::npos ? p.size() + 1 : blank + 1;
    for (size_t i = 2; i < e; ++i) {
      const char32_t c = p[i - 1];
      const size_t f = c < 128 ? kFunctionChars.find(char(c)) : std::string_view::npos;
      if (f == std::string_view::npos)
        continue;
      flags_[f] = true;
      if (c == U'E') {
        decSep_ = U',';
        thouSep_ = U'.';
      }
    }
  }
  templ_ = e < p.size() ? p.substr(e) : std::u32string();
  // For dates, each D, M or Y of the current format becomes '9', so "DD/MM/YYYY" gives the
  // template "99/99/9999".
  if (isType('D')) {
    picture_ = "@D";
    templ_.clear();
    for (char32_t c : toCodePoints(settings_.currentDateFormat()))
      templ_ += c == U'D' || c == U'M' || c == U'Y' ? U'9' : c;
  }
  if (isType('N'))
    noDecimals_ = templ_.find(U'.') == std::u32string::npos;
  // An edit that shows nothing yet shows its empty text: the separators are
  // in place before the first key, which then lands on its edit position.
  if (display_.empty() && !templ_.empty()) {
    edit_ = toCodePoints(EMPTYVALUE());
    showRaw(edit_);
  }
  return picture_;
}

void MaskedEdit::setFieldSpec(const EditFieldSpec &spec) {
  fieldSpec_ = spec;
  const int len = std::max(spec.length, 0);
  std::string generated;
  switch (spec.type) {
  case 'C': generated = std::string(size_t(len), 'X'); break;
  case 'D': generated = "@D"; break;
  case 'L': generated = "L"; break;
  // Width 8 with 2 decimals gives "#####.##" (8 − 2 − 1 integer places); width 5 with none gives
  // "#####".
  case 'N':
    if (spec.decimals > 0)
      generated = std::string(size_t(std::max(len - spec.decimals - 1, 0)), '#') + "." +
                  std::string(size_t(spec.decimals), '#');
    else
      generated = std::string(size_t(len), '#');
    break;
  default: break;
  }
  const std::string picture = spec.picture.empty() ? generated : spec.picture;
  if (!picture.empty()) {
    templ_ = toCodePoints(generated);
    type_ = std::string(1, spec.type);
    setPicture(picture);
  }
  // modified_ is cleared after these starting values, so they never count as the user's edit.
  if (spec.type == 'L')
    setValue(false);
  else if (spec.type == 'N')
    setValue(0.0);
  modified_ = false;
}

// The 1-based place of '.' in the template, e.g. 6 for "#####.##". A number without decimals gives
// one past the template, making every position integer part; dates and other templates without '.'
// give 0.
int MaskedEdit::DECIMALPOS() const {
  if (isType('D'))
    return 0;
  if (noDecimals_ && isType('N'))
    return ITEMPLLEN() + 1;
  const size_t dot = templ_.find(U'.');
  return dot == std::u32string::npos ? 0 : int(dot) + 1;
}

// Edit characters become blanks and literals stay, with '.' and ',' in numbers shown as the
// current separators; "99/99/9999" gives "  /  /    ".
std::string MaskedEdit::EMPTYVALUE() const {
  std::u32string out;
  for (char32_t c : templ_) {
    if (ISEDITTEMPLCHAR(c))
      out += U' ';
    else if (isType('N') && c == U'.')
      out += decSep_;
    else if (isType('N') && c == U',')
      out += thouSep_;
    else
      out += c;
  }
  return fromCodePoints(out);
}

// ---- values ----

std::string MaskedEdit::typeSpec() const {
  return fieldSpec_ && fieldSpec_->nullable ? type_ + "0" : type_;
}

Value MaskedEdit::fieldSpecValue(std::string_view text) const {
  const EditFieldSpec &spec = *fieldSpec_;
  return TEXTTOVALUE(text, "", std::string(1, spec.type) + (spec.nullable ? "0" : ""), settings_);
}

void MaskedEdit::showRaw(std::u32string text) {
  display_ = std::move(text);
  // The text now comes from a value, not from editing: taking back an edit
  // made on the text before would bring back a text of another value, and
  // of another length when the value is shown shorter than the template.
  undo_.reset();
  setCaret(1);
}

void MaskedEdit::setUsualValue(const Value &value) {
  Value v = value;
  if (const char t = valueType(v))
    type_ = std::string(1, t);
  // A character value shorter than the template is padded to the template's length; a value whose
  // valueType is 0 shows the empty text.
  if (auto *s = std::get_if<std::string>(&v); s && isType('C') && CharLen(*s) < templ_.size())
    *s = PadR(*s, templ_.size());
  edit_ = toCodePoints(valueType(v) ? Transform(v, picture_, settings_) : EMPTYVALUE());
  showRaw(edit_);
}

std::string MaskedEdit::setTextValue(std::string_view text) {
  const std::string old = valueText(value_);
  showRaw(toCodePoints(text));
  value_ = fieldSpec_ ? fieldSpecValue(text) : Value(std::string(text));
  // The change is judged on the field-spec reading; value_ is then read again by picture and type,
  // and setUsualValue rewrites the shown text from it.
  valueChanged_ = old != valueText(value_);
  if (fieldSpec_ && fieldSpec_->nullable)
    value_ = TEXTTOVALUE(text, picture_, type_ + "0", settings_);
  else if (isType('N'))
    value_ = readPlainNumber(text, settings_);
  else
    value_ = TEXTTOVALUE(text, picture_, type_, settings_);
  setUsualValue(value_);
  return std::string(text);
}

void MaskedEdit::setValue(const Value &value) {
  setUsualValue(value);
  value_ = value;
  // With modified_ false, a following update returns at once; valueChanged_ is set whatever the
  // value.
  modified_ = false;
  valueChanged_ = true;
}

void MaskedEdit::update() {
  if (!modified_)
    return;
  const std::string old = valueText(value_);
  if (picture_.empty()) {
    // The plain edit's own step: the shown text read by the field spec.
    const std::string s = display();
    value_ = fieldSpec_ ? fieldSpecValue(s) : Value(s);
  } else {
    std::string s = display();
    if (isType('N') && noDecimals_)
      textcodec::appendUtf8(s, decSep_);
    value_ = TEXTTOVALUE(s, picture_, typeSpec(), settings_);
    const std::string shown = Transform(value_, picture_, settings_);
    if (shown != s) {
      if (isType('N')) {
        // Rounded to the picture's decimals as a number: reading a written
        // number back as text would misread the separators.
        if (const double *n = std::get_if<double>(&value_)) {
          // "#####.##" has length 8 and decimal point 6, so 2 decimals; a template without
          // decimals gives a negative count, which is clamped to 0.
          const int decimals = std::max(ITEMPLLEN() - DECIMALPOS(), 0);
          value_ = Val(Str(*n, 60, decimals));
        }
        setUsualValue(value_);
      } else {
        setTextValue(shown);
      }
    }
  }
  modified_ = false;
  valueChanged_ = old != valueText(value_);
}

void MaskedEdit::setEditText(std::string_view text) {
  edit_ = toCodePoints(text);
  showRaw(edit_);
}

void MaskedEdit::setDisplay(std::string_view text) {
  display_ = toCodePoints(text);
  modified_ = true;
  setCaret(caret_);
}

// ---- caret and selection ----

void MaskedEdit::setCaret(int position) {
  // For a text of 5 characters, setCaret(9) gives caret 6 and an empty selection at 5..5.
  caret_ = std::clamp(position, 1, int(display_.size()) + 1);
  selStart_ = selEnd_ = caret_ - 1;
}

void MaskedEdit::setSelection(int anchor, int cursor) {
  const int len = int(display_.size());
  anchor = std::clamp(anchor, 0, len);
  cursor = std::clamp(cursor, 0, len);
  selStart_ = std::min(anchor, cursor);
  selEnd_ = std::max(anchor, cursor);
  caret_ = cursor + 1;
}

bool MaskedEdit::overwriteMode() const {
  return overwriteSetting == kOverwrite || (overwriteSetting == kFollowInsertKey && ISOVERWRITEMODEENABLED());
}

std::optional<std::pair<int, int>> MaskedEdit::focusSelection(bool insideBrowser) const {
  // Inside a browser, an edit gets a selection only if it already holds one. An empty field puts
  // the caret at its first edit position; any other field selects up to its last non-blank.
  if (templ_.empty() || isType('N'))
    return std::nullopt;
  if (insideBrowser && selEnd_ - selStart_ <= 0)
    return std::nullopt;
  if (const std::optional<int> start = emptyFieldStart())
    return std::make_pair(*start, *start);
  return std::make_pair(0, int(rtrimmedLength(edit_)));
}

std::optional<int> MaskedEdit::emptyFieldStart() const {
  if (templ_.empty() || isType('N'))
    return std::nullopt;
  // Any non-blank at an edit position means the field is not empty; the result is the first edit
  // position, 0-based.
  for (int i = 1; i <= ITEMPLLEN() && size_t(i) <= edit_.size(); ++i)
    if (ISEDITPOS(i) && edit_[size_t(i) - 1] != U' ')
      return std::nullopt;
  return NEXTEDITPOS(1) - 1;
}

// ---- positions ----

bool MaskedEdit::ISEDITPOS(int position) const { return ISEDITTEMPLCHAR(T(position)); }

int MaskedEdit::NEXTEDITPOS(int from) const {
  for (int i = std::max(from, 1); i <= ITEMPLLEN(); ++i)
    if (ISEDITPOS(i))
      return i;
  return from;
}

int MaskedEdit::PREVEDITPOS(int from) const {
  for (int i = std::min(from, ITEMPLLEN()); i >= 1; --i)
    if (ISEDITPOS(i))
      return i;
  return 0;
}

int MaskedEdit::firstDigitSlot() const {
  // A '9' wins over an earlier '#': in "##9.99" the first digit slot is 3.
  size_t f = templ_.find(U'9');
  if (f == std::u32string::npos)
    f = templ_.find(U'#');
  return f == std::u32string::npos ? 0 : int(f) + 1;
}

void MaskedEdit::correctCaret() {
  if (!isType('N') && !isType('D'))
    return;
  const int dp = DECIMALPOS();
  // A caret on a literal moves to the next edit position, except on a number's decimal point; with
  // no decimal point, a caret past the template's end stays.
  if (((dp != 0 && caret_ != dp) || (dp == 0 && caret_ <= ITEMPLLEN())) && !ISEDITPOS(caret_))
    setCaret(NEXTEDITPOS());
}

// ---- characters ----

bool MaskedEdit::MATCHESTEMPLCHAR(char32_t ch, char32_t t, bool blankAllowed) const {
  // kEmpty never matches, which ends every shift at the text's end.
  if (!ISEDITTEMPLCHAR(t) || ch == kEmpty)
    return false;
  if (blankAllowed && ch == U' ')
    return true;
  const std::u32string yesNo = toCodePoints(settings_.yesNoLetters);
  const auto inYesNo = [&] { return yesNo.find(UpperChar(ch)) != std::u32string::npos; };
  std::string upper;
  textcodec::appendUtf8(upper, UpperChar(ch));
  switch (t) {
  case U'A': return IsLetter(ch);
  case U'N': return IsLetter(ch) || isDigit(ch);
  case U'X':
  case U'!': return true;
  case U'9': return isDigit(ch) || (isType('N') && (ch == U' ' || ch == U'+' || ch == U'-'));
  case U'#': return isDigit(ch) || ch == U' ' || ch == U'+' || ch == U'-';
  case U'Y': return inYesNo();
  case U'L': return inYesNo() || upper == settings_.trueLetter || upper == settings_.falseLetter;
  default: return false;
  }
}

bool MaskedEdit::ISVALIDCHAR(char32_t ch, int position, bool blankAllowed) const {
  return MATCHESTEMPLCHAR(ch, T(position), blankAllowed);
}

void MaskedEdit::PUTCHAR(char32_t ch, int position) {
  if (position < 1 || size_t(position) > edit_.size())
    return;
  // The character beyond the end of the text, moved in by a shift, leaves a
  // blank: the text never changes its length.
  if (ch == kEmpty)
    ch = U' ';
  edit_[size_t(position) - 1] = flags_[kFunctionChars.find('!')] ? UpperChar(ch) : ch;
}

void MaskedEdit::UPDATEEDITOWNER() {
  const int saved = caret_;
  display_ = edit_;
  modified_ = true;
  setCaret(saved);
}

void MaskedEdit::INSERTCHAR(char32_t ch, int p) {
  // Worked example, template "#####.##" and text "   12.  " with dp 6: typing '3' at 6 moves each
  // integer character one place left and puts '3' at 5, giving "  123.  " with the caret at 5.
  // Separators with a digit on their left take the thousands separator again.
  if (p <= DECIMALPOS()) {
    // The integer part of a number grows to the left.
    const int f = firstDigitSlot();
    if (X(f) == U' ' && p > f) {
      for (int i = f; i <= p - 1; ++i) {
        if (ISEDITTEMPLCHAR(T(i)))
          PUTCHAR(X(NEXTEDITPOS(i + 1)), i);
        else if (T(i) == U',' && X(PREVEDITPOS(i)) != U' ')
          PUTCHAR(thouSep_, i);
      }
      PUTCHAR(ch, T(p - 1) == U',' ? p - 2 : p - 1);
      setCaret(p - 1);
    } else {
      PUTCHAR(ch, p);
    }
    return;
  }
  // The characters on the right shift right; one that its new place does
  // not accept ends the shift and is lost.
  int n = NEXTEDITPOS(p + 1);
  // Past the decimal point, the character displaced at p is carried to each next edit position in
  // turn, until one that does not fit its new place is dropped; past the template's end T gives
  // kEmpty, which stops the shift.
  char32_t carry = X(p);
  PUTCHAR(ch, p);
  while (p > 0 && n > 0) {
    if (!ISVALIDCHAR(carry, n))
      break;
    const char32_t next = X(n);
    PUTCHAR(carry, n);
    carry = next;
    p = n;
    n = NEXTEDITPOS(p + 1);
  }
}

void MaskedEdit::DELETECHAR(int p) {
  if (!ISEDITPOS(p)) {
    INVALIDACTION();
    return;
  }
  int n = NEXTEDITPOS(p + 1);
  const int dp = DECIMALPOS();
  if (p < dp) {
    // The digits on the left move one place right.
    const int f = firstDigitSlot();
    setCaret(p + 1);
    // In the integer part, the digits left of p move one place right down to the first digit slot,
    // so the number stays right-aligned against the decimal point.
    while (p > f) {
      --p;
      if (ISEDITTEMPLCHAR(T(p)))
        PUTCHAR(X(p), NEXTEDITPOS(p + 1));
      else if (T(p) == U',' && (X(PREVEDITPOS(PREVEDITPOS(p) - 1)) == U' ' || PREVEDITPOS(p) == f))
        PUTCHAR(U' ', p); // a separator with no digit left of it
    }
  } else if (!isType('D')) {
    // The characters on the right move one place left.
    while (p > 0 && n > 0) {
      const char32_t w = X(n);
      if (!ISVALIDCHAR(w, p, true) && !(w == U'*' && isType('N')))
        break;
      if (ISEDITPOS(n)) {
        PUTCHAR(w, p);
        PUTCHAR(U' ', n);
      } else {
        PUTCHAR(U' ', p);
      }
      p = n;
      n = NEXTEDITPOS(p + 1);
    }
  }
  if (ISEDITPOS(p))
    PUTCHAR(U' ', p);
  if (p < dp) {
    // k is the 0-based index of the first thousands separator, so X(k) is the character just
    // before it; if that is blank, the separator at k + 1 is blanked too.
    const size_t k = edit_.find(thouSep_);
    if (k != std::u32string::npos && X(int(k)) == U' ')
      PUTCHAR(U' ', int(k) + 1);
  }
  UPDATEEDITOWNER();
}

void MaskedEdit::DELETESELECTION(int s, int e) {
  const int e0 = e;
  // s and e arrive 1-based with e exclusive; an empty range still deletes position s, which is how
  // Delete removes a single character.
  e = e <= s ? s : e - 1; // now the last position
  const int dp = DECIMALPOS();
  const int len = int(edit_.size());
  if (s < dp && e < dp) {
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i))
        DELETECHAR(i);
    if (overwriteMode())
      setCaret(noDecimals_ && s != e && e == len ? s : e + 1);
    else
      setCaret(s == e ? s + 1 : e + 1);
  } else if (s < dp) {
    // Across the decimal point, the integer part is deleted in place, then dp + 1 is deleted once
    // for each decimal edit position so the decimals shift into it.
    for (int i = s; i <= dp; ++i)
      if (ISEDITPOS(i))
        DELETECHAR(i);
    for (int i = dp + 1; i <= e; ++i)
      if (ISEDITPOS(i))
        DELETECHAR(dp + 1);
    setCaret(overwriteMode() ? s : dp);
  } else if (isType('D')) {
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i))
        DELETECHAR(i);
    setCaret(s == e0 ? s + 1 : s);
  } else if (isType('N')) {
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i))
        DELETECHAR(s);
    setCaret(s);
  } else {
    // Other types copy the characters after the range onto s and onward while each fits, blanking
    // where the source is a literal or past the end.
    for (int i = 1; i <= len - s + 1; ++i) {
      if (ISEDITPOS(e + i)) {
        if (!ISVALIDCHAR(X(e + i), s + i - 1, true))
          break;
        PUTCHAR(X(e + i), s + i - 1);
      } else {
        PUTCHAR(U' ', s + i - 1);
      }
    }
    UPDATEEDITOWNER();
    setCaret(s);
  }
}

void MaskedEdit::PROCESSCHAR(char32_t ch) {
  if (ch == U' ' && isType('N'))
    return;
  int p = caret_;
  const int dp = DECIMALPOS();
  const int len = int(edit_.size());
  // On a blank in a number, typing moves: in the integer part to FIRSTNUMBERPOSITION (the caret
  // follows only when overwriting), in the decimals to just after the last non-blank.
  if (isType('N') && p != dp) {
    if (p < dp && X(p) == U' ') {
      p = FIRSTNUMBERPOSITION(edit_, templ_);
      if (overwriteMode())
        setCaret(p);
    } else if (p > dp && p <= len && X(p) == U' ') {
      p = int(rtrimmedLength(edit_)) + 1;
      setCaret(p);
    }
  }
  char32_t u = T(p);
  // On the decimal point, and past the end of a number without decimals that is not yet full, the
  // character is checked against the template character before.
  if (u == U'.' || (noDecimals_ && isType('N') && p > ITEMPLLEN() && CharLen(LTrim(editText())) < templ_.size()))
    u = T(p - 1);
  if (!MATCHESTEMPLCHAR(ch, u)) {
    INVALIDACTION();
    return;
  }
  if (u == U'!')
    ch = UpperChar(ch);
  if (overwriteMode() || isType('D')) {
    // Typing at the decimal point of a number whose first position is blank pushes the integer
    // part left, as in insert mode.
    if (isType('N') && caret_ == dp && X(1) == U' ') {
      INSERTCHAR(ch, p);
    } else {
      if (caret_ > len && onlyBlanks(edit_))
        setCaret(1);
      int q = caret_;
      if (T(caret_) == U'.') {
        ++q;
        setCaret(q);
      }
      PUTCHAR(ch, q);
      if (T(caret_ + 1) == U',' || T(caret_ + 1) == U'.')
        setCaret(caret_ + 1);
    }
  } else {
    INSERTCHAR(ch, p);
  }
  UPDATEEDITOWNER();
  const int f = firstDigitSlot();
  // While the first digit slot is blank and the caret is in the integer part, the caret moves on
  // by one; otherwise it goes to the next edit position.
  if (X(f) == U' ' && caret_ < dp)
    setCaret(caret_ + 1);
  else
    setCaret(NEXTEDITPOS());
}

// ---- keys and clipboard ----

template <typename F> auto MaskedEdit::undoable(F change) {
  Snapshot before{edit_, caret_};
  auto result = change();
  // Only a change to the text replaces the single snapshot, so caret moves keep the last text
  // change undoable.
  if (edit_ != before.edit)
    undo_ = std::move(before);
  return result;
}

bool MaskedEdit::keyDown(EditKey key) {
  return undoable([&] {
    switch (key) {
    case EditKey::Left:
      // With the first position blank, the arrows step one character at a time, jumping over a
      // thousands separator; otherwise they move between edit positions.
      if (X(1) == U' ' && caret_ > 1)
        setCaret(X(caret_ - 1) == thouSep_ ? PREVEDITPOS() : caret_ - 1);
      else
        setCaret(PREVEDITPOS());
      return true;
    case EditKey::Right:
      if (X(1) == U' ' && caret_ < DECIMALPOS())
        setCaret(X(caret_ + 1) == thouSep_ ? NEXTEDITPOS() : caret_ + 1);
      else
        setCaret(NEXTEDITPOS());
      return true;
    case EditKey::Home: setCaret(NEXTEDITPOS(1)); return true;
    case EditKey::End:
      setCaret(isType('C') ? int(rtrimmedLength(edit_)) + 1 : PREVEDITPOS(ITEMPLLEN()) + 1);
      return true;
    case EditKey::Delete:
    case EditKey::Backspace: {
      const int s = selStart_, e = selEnd_;
      if (key == EditKey::Delete || s != e) {
        // The selection is 0-based, hence the + 1; Delete with no selection passes an empty range,
        // which deletes the character at the caret.
        DELETESELECTION(s + 1, e + 1);
      } else {
        const int prev = PREVEDITPOS();
        if (prev == 0) {
          // Nothing to take back before the first edit position.
          INVALIDACTION();
          return true;
        }
        setCaret(prev);
        DELETECHAR(caret_);
      }
      correctCaret();
      return true;
    }
    case EditKey::Escape: return true;
    case EditKey::Other: return false;
    }
    return false;
  });
}

void MaskedEdit::typeChar(char32_t ch) {
  undoable([&] {
    // A full stop stands for the decimal separator in numbers only.
    if (ch == U'.' && isType('N'))
      ch = decSep_;
    // The decimal separator only jumps the caret past the decimal point, after removing any
    // selection.
    if (ch == decSep_ && isType('N') && DECIMALPOS() > 0 && !noDecimals_) {
      if (selEnd_ - selStart_ > 0)
        DELETESELECTION(selStart_ + 1, selEnd_ + 1);
      setCaret(DECIMALPOS() + 1); // past the decimal point
      return true;
    }
    // Backspace, Tab, Escape and Enter arriving as characters are swallowed.
    if (ch == 8 || ch == 9 || ch == 27 || ch == 13)
      return true;
    if (selEnd_ - selStart_ > 0) {
      DELETESELECTION(selStart_ + 1, selEnd_ + 1);
      correctCaret();
    }
    PROCESSCHAR(ch);
    return true;
  });
}

std::optional<std::string> MaskedEdit::CUT() {
  return undoable([&]() -> std::optional<std::string> {
    if (selStart_ == selEnd_)
      return std::nullopt;
    const int s = selStart_, e = selEnd_;
    std::string text = fromCodePoints(edit_.substr(size_t(std::min<int>(s, int(edit_.size()))), size_t(e - s)));
    DELETESELECTION(s + 1, e + 1);
    return text;
  });
}

bool MaskedEdit::PASTE(std::string_view clipboardText) {
  if (clipboardText.empty())
    return false;
  return undoable([&] {
    if (selEnd_ - selStart_ > 0)
      DELETESELECTION(selStart_ + 1, selEnd_ + 1);
    if (isType('N') && T(caret_) == U',')
      setCaret(NEXTEDITPOS());
    if (isType('D') && !ISEDITTEMPLCHAR(T(caret_)))
      setCaret(NEXTEDITPOS());
    for (char32_t c : toCodePoints(clipboardText)) {
      // A decimal separator met at the decimal point jumps past it; any other character goes
      // through PROCESSCHAR, so one the template refuses is dropped and pasting continues.
      if (c == decSep_ && caret_ == DECIMALPOS() && !noDecimals_) {
        setCaret(NEXTEDITPOS());
        continue;
      }
      // Line ends and other control characters have no place in one line.
      if (textcodec::isControl(c))
        continue;
      PROCESSCHAR(c);
    }
    return true;
  });
}

void MaskedEdit::undo() {
  if (!undo_)
    return;
  // Current text and snapshot swap places, so a second undo restores what the first took back.
  Snapshot other{edit_, caret_};
  edit_ = std::move(undo_->edit);
  const int caret = undo_->caret;
  undo_ = std::move(other);
  UPDATEEDITOWNER();
  setCaret(caret);
}

} // namespace vdz::widgets
