#pragma once
// A progress window for tests with processes: when the run shows a chosen
// message it tells the test over one pipe and waits for a word on another,
// so a test knows two runs overlap, or kills a run at a known point.
#include "shell/Progress.h"

#include <string>
#include <unistd.h>

namespace vdz::testsupport {

class StopAtMessage : public PROGWIN {
public:
  StopAtMessage(std::string at, int up, int down) : at_(std::move(at)), up_(up), down_(down) {}
  void Show() override {}
  void SetCaption(std::string_view) override {}
  void SetMessage(std::string_view text) override {
    if (text != at_)
      return;
    char c = 'i';
    if (::write(up_, &c, 1) != 1 || ::read(down_, &c, 1) != 1)
      ::_exit(3); // the test went away: nothing to wait for
  }

private:
  std::string at_;
  int up_, down_;
};

} // namespace vdz::testsupport
