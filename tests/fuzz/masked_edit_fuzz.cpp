// Random pictures, field specs and key sequences typed through the masked
// edit's engine, and random keys through the time edit's: never a crash, the
// caret stays inside the text, keys never change the text's length (which is
// the template's), and the time edit always shows its hh:mm layout.
#include "platform/textcodec.h"
#include "widgets/MaskedEdit.h"
#include "widgets/TimeSle.h"
#include "widgets/Transform.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vdz::widgets;

namespace {

class Bytes {
public:
  Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A short text over an alphabet.
  std::string text(std::u32string_view alphabet, size_t maxLength) {
    const size_t n = next() % (maxLength + 1);
    std::u32string out;
    for (size_t i = 0; i < n; ++i)
      out += alphabet[next() % alphabet.size()];
    return vdz::textcodec::fromCodePoints(out);
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr std::u32string_view kPictureChars = U"@@EZBXCR(!D 99##..,,AXNLY!-/ ";
constexpr std::u32string_view kTyped = U"0123456789 .,-+*aZxSNVFTyàé€/";

void check(bool ok) {
  if (!ok)
    std::abort();
}

int length(const std::string &s) { return int(vdz::textcodec::toCodePoints(s).size()); }

void checkMasked(const MaskedEdit &edit, int expectedLength) {
  const int len = length(edit.display());
  check(edit.caret() >= 1 && edit.caret() <= len + 1);
  check(edit.selectionStart() >= 0 && edit.selectionStart() <= edit.selectionEnd() && edit.selectionEnd() <= len);
  if (edit.handlesKeys()) {
    check(edit.display() == edit.editText());
    check(length(edit.editText()) == expectedLength);
  }
}

// Answers whether the text shown is the template's empty text.
bool setUp(MaskedEdit &edit, Bytes &in) {
  const char types[] = {'C', 'N', 'D', 'L'};
  const char type = types[in.next() % 4];
  edit.overwriteSetting = in.next() % 3;
  switch (in.next() % 3) {
  case 0: { // a field spec
    EditFieldSpec spec;
    spec.type = type;
    spec.length = in.next() % 20;
    spec.decimals = in.next() % 6;
    spec.picture = in.next() % 2 ? in.text(kPictureChars, 12) : std::string();
    spec.nullable = in.next() % 2;
    edit.setFieldSpec(spec);
    edit.setTextValue(in.text(kTyped, 12));
    return false;
  }
  case 1: // a type and a picture, then a value
    edit.setType(std::string(1, type));
    edit.setPicture(in.text(kPictureChars, 14));
    switch (type) {
    case 'N': edit.setUsualValue(double(int8_t(in.next())) / 4); break;
    case 'C': edit.setUsualValue(in.text(kTyped, 10)); break;
    case 'L': edit.setUsualValue(bool(in.next() % 2)); break;
    default: edit.setUsualValue(vdz::Date::fromYmd(1990 + in.next() % 60, 1 + in.next() % 12, 1 + in.next() % 28));
    }
    return false;
  default: // the empty text of the template
    edit.setType(std::string(1, type));
    edit.setPicture(in.text(kPictureChars, 14));
    edit.setUsualValue(Value());
    return true;
  }
}

void typeMasked(Bytes &in) {
  MaskedEdit edit;
  const bool emptyText = setUp(edit, in);
  int expected = length(edit.editText());
  if (emptyText)
    check(expected == edit.ITEMPLLEN());
  const EditKey keys[] = {EditKey::Left,      EditKey::Right,  EditKey::Home, EditKey::End,
                          EditKey::Delete,    EditKey::Backspace, EditKey::Escape, EditKey::Other};
  for (int steps = 0; in.more() && steps < 400; ++steps) {
    if (!edit.handlesKeys())
      break;
    const uint8_t op = in.next();
    switch (op % 12) {
    case 0:
    case 1: {
      const EditKey key = keys[in.next() % 8];
      check(edit.keyDown(key) == (key != EditKey::Other));
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5: edit.typeChar(kTyped[in.next() % kTyped.size()]); break;
    case 6: edit.setSelection(in.next() % 24, in.next() % 24); break;
    case 7: {
      const auto cut = edit.CUT();
      if (cut)
        check(length(*cut) <= expected);
      break;
    }
    case 8: {
      const std::string clip = in.text(kTyped, 8);
      check(edit.PASTE(clip) == !clip.empty());
      break;
    }
    case 9: edit.undo(); break;
    case 10: edit.setCaret(in.next() % 24); break;
    default:
      edit.update();
      expected = length(edit.editText()); // the value shown anew
      break;
    }
    checkMasked(edit, expected);
  }
}

bool isTimeLayout(const std::string &s) {
  return s.size() == 5 && s[2] == ':' && std::isdigit(static_cast<unsigned char>(s[0])) &&
         std::isdigit(static_cast<unsigned char>(s[1])) && std::isdigit(static_cast<unsigned char>(s[3])) &&
         std::isdigit(static_cast<unsigned char>(s[4]));
}

void typeTime(Bytes &in) {
  TimeSle edit;
  edit.setText(in.text(kTyped, 8));
  edit.setCaret(in.next() % 8);
  const TimeKey keys[] = {TimeKey::Up, TimeKey::Down, TimeKey::Backspace, TimeKey::Delete, TimeKey::Space,
                          TimeKey::Other};
  for (int steps = 0; in.more() && steps < 200; ++steps) {
    const uint8_t op = in.next();
    switch (op % 4) {
    case 0: {
      const TimeKey key = keys[in.next() % 6];
      check(edit.keyDown(key) == (key != TimeKey::Other));
      break;
    }
    case 1: edit.typeChar(kTyped[in.next() % kTyped.size()]); break;
    case 2: edit.paste(in.text(kTyped, 6), in.next() % 7, in.next() % 7); break;
    default: edit.setCaret(in.next() % 8); break;
    }
    // Every change the edit makes leaves the normalised layout.
    if (edit.modified())
      check(isTimeLayout(edit.text()));
    check(edit.caret() >= 0 && edit.caret() <= length(edit.text()));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in(data, size);
  if (in.next() % 2)
    typeTime(in);
  else
    typeMasked(in);
  // The readers take any text and picture.
  Bytes again(data, size);
  const std::string text = again.text(kTyped, 16);
  const std::string picture = again.text(kPictureChars, 16);
  for (const char *spec : {"N", "N0", "C", "C0", "L", "D", "D0"}) {
    const Value v = TEXTTOVALUE(text, picture, spec);
    check(Transform(v, picture).size() < 4096);
  }
  return 0;
}
