#pragma once
// The adding machine for durations: entries h:mm:ss added or subtracted into
// a running total, each entry and total printed on a paper tape of 14-column
// lines, as an office calculator with a printing roll does.
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

class TimeCalculator {
public:
  static constexpr std::size_t kWidth = 14;
  static constexpr std::size_t kLines = 12;

  TimeCalculator();

  // The entry typed in the three fields: each trimmed and "0"-padded to two
  // characters, joined with ":".
  static std::string entry(std::string_view hours, std::string_view minutes, std::string_view seconds);

  // One step: `op` is "+", "-" or "=" (the key pressed after the entry), or
  // "D" to clear the tape and the total.
  void CALCT(std::string_view entry, std::string_view op);
  // Prints one line: "00:00:00" lines are dropped, a one-character line goes
  // into the last column of the tape's last line.
  void WRIGA(std::string_view line);

  const std::vector<std::string> &tape() const { return tape_; }
  const std::string &total() const { return total_; }
  const std::string &lastOperator() const { return lastOp_; }

private:
  std::vector<std::string> tape_;
  std::string total_;
  std::string lastOp_;
};

} // namespace vdz
