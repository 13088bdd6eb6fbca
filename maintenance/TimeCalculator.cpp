/*
 * Keeps the tape, running total and last operator of a duration adding machine. CALCT turns each
 * key into tape lines through WRIGA and adds or subtracts entries with SUMORE2.
 */
#include "maintenance/TimeCalculator.h"

#include "platform/xbase.h"
#include "shell/services/HourTexts.h"

namespace vdz {
namespace {

// "5" becomes "05" and "" becomes "00"; longer text is kept as it is.
std::string padded(std::string_view field) {
  std::string t = AllTrim(field);
  while (t.size() < 2)
    t.insert(t.begin(), '0');
  return t;
}

} // namespace

TimeCalculator::TimeCalculator() : tape_(kLines) {}

std::string TimeCalculator::entry(std::string_view hours, std::string_view minutes, std::string_view seconds) {
  return padded(hours) + ":" + padded(minutes) + ":" + padded(seconds);
}

void TimeCalculator::WRIGA(std::string_view line) {
  if (line.substr(0, 8) == "00:00:00")
    return;
  // The last line is padded or cut to 13 columns, and the character fills column 14.
  if (line.size() == 1) {
    std::string &last = tape_.back();
    last.resize(kWidth - 1, ' ');
    last += line;
    return;
  }
  std::string text(line);
  if (text.size() < kWidth)
    text.insert(0, kWidth - text.size(), ' ');
  tape_.push_back(std::move(text));
  // The tape stays twelve lines long while blank lines remain at its top.
  if (tape_.front().empty() || tape_.front().find_first_not_of(' ') == std::string::npos)
    tape_.erase(tape_.begin());
}

void TimeCalculator::CALCT(std::string_view entry, std::string_view op) {
  if (op == "D") {
    tape_.assign(kLines, std::string());
    total_.clear();
    lastOp_.clear();
    return;
  }
  // After "=", a second "=" prints a ">" line and starts a new total.
  if (lastOp_ == "=") {
    if (op == "=") {
      WRIGA(">" + std::string(kWidth - 1, ' '));
      total_.clear();
      lastOp_.clear();
    } else {
      // The total just printed becomes the first operand; the typed entry
      // is not used.
      WRIGA(op);
      lastOp_ = std::string(op);
    }
    return;
  }
  // The sign applied comes from the previous key. After "01:00:00 +" and then "00:30:00 -", both
  // entries are added, and only the next entry is subtracted.
  total_ = SUMORE2(total_, entry, lastOp_ != "-");
  WRIGA(std::string(entry) + " " + std::string(op));
  if (op == "=" && !total_.empty()) {
    WRIGA("=");
    WRIGA(std::string(kWidth, '-'));
    WRIGA(total_ + "  ");
  }
  lastOp_ = std::string(op);
}

} // namespace vdz
