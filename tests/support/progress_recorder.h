#pragma once
// Progress windows that keep every text, range and position for assertions.
#include "shell/services/Progress.h"

#include <memory>
#include <string>
#include <vector>

namespace vdz {

// What one recorded window went through.
struct ProgressRecord {
  struct Range {
    int minimum;
    int maximum;
    bool operator==(const Range &) const = default;
  };
  bool shown = false;
  bool destroyed = false;
  std::vector<std::string> captions;
  std::vector<std::string> messages;
  std::vector<int> unitSizes;
  std::vector<Range> ranges;
  // Every position the bar took, in order.
  std::vector<int> positions;
  // The bar as it was last.
  int minimum = 0;
  int maximum = 100;
  int position = 0;
};

// Makes windows that keep every text, range and position for assertions.
class ProgressRecorder {
public:
  std::unique_ptr<PROGWIN> make();

  // The windows made so far, in order of creation.
  size_t count() const { return records_.size(); }
  const ProgressRecord &window(size_t i) const { return *records_.at(i); }
  const ProgressRecord &last() const { return *records_.back(); }

private:
  std::vector<std::shared_ptr<ProgressRecord>> records_;
};

// Installs a recorder as the window factory for a scope.
class ScopedProgressRecorder : public ProgressRecorder {
public:
  ScopedProgressRecorder();
  ~ScopedProgressRecorder();
  ScopedProgressRecorder(const ScopedProgressRecorder &) = delete;
  ScopedProgressRecorder &operator=(const ScopedProgressRecorder &) = delete;
};

namespace testing {

// A progress window for a test that runs the program's work in a child
// process: when the work shows the message `at`, it writes one byte to `up`
// and waits for one byte on `down`, so that the test knows where the child
// stands (two runs overlap, or it is killed at a known point).
class StopAtMessage : public PROGWIN {
public:
  StopAtMessage(std::string at, int up, int down) : at_(std::move(at)), up_(up), down_(down) {}
  void Show() override {}
  void SetCaption(std::string_view) override {}
  void SetMessage(std::string_view text) override;

private:
  std::string at_;
  int up_, down_;
};

} // namespace testing
} // namespace vdz
