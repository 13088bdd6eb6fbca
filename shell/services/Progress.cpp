/*
 * Bar arithmetic shared by every progress window, plus the factory hook that decides what
 * NewPROGWIN builds. PROGWIN keeps the unit size, range and position itself and reports each
 * change through BarChanged, so a subclass only has to draw. Long operations drive the bar through
 * PROGSET and PROGMOV.
 */
#include "shell/services/Progress.h"

#include <algorithm>

namespace vdz {
namespace {

// Built when no factory is installed or the factory returns null; the bar state still updates, but
// nothing is drawn.
class SilentProgWin : public PROGWIN {
public:
  void Show() override {}
  void SetCaption(std::string_view) override {}
  void SetMessage(std::string_view) override {}
};

ProgWinFactory &currentFactory() {
  static ProgWinFactory factory;
  return factory;
}

} // namespace

void PROGWIN::SetUnitSize(int unitSize) {
  unitSize_ = unitSize;
  BarChanged(BarChange::UnitSize);
}

void PROGWIN::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  BarChanged(BarChange::Range);
  // A narrower range pulls the position inside it.
  if (position_ < minimum_ || position_ > maximum_)
    moveTo(position_);
}

void PROGWIN::SetPosition(int position) { moveTo(position); }

// Widened to long long so that position_ + n cannot overflow int before the clamp: INT_MAX + 1
// clamps to maximum_.
void PROGWIN::Advance(int n) { moveTo(static_cast<long long>(position_) + n); }

void PROGWIN::moveTo(long long position) {
  position_ = static_cast<int>(std::clamp<long long>(position, minimum_, maximum_));
  BarChanged(BarChange::Position);
}

std::unique_ptr<PROGWIN> NewPROGWIN() {
  if (currentFactory())
    if (auto win = currentFactory()())
      return win;
  return std::make_unique<SilentProgWin>();
}

void setProgWinFactory(ProgWinFactory factory) { currentFactory() = std::move(factory); }

void PROGSET(PROGWIN &window, int unitSize, int maximum) {
  window.SetUnitSize(unitSize);
  // Clamped to the old range: after a phase at 50..100 this leaves 50, and SetRange(1, maximum)
  // then keeps 50 because it is inside the new range.
  window.SetPosition(1);
  window.SetRange(1, maximum);
  // A range set by other means may have kept the position above 1.
  if (window.Position() != 1)
    window.SetPosition(1);
}

bool PROGMOV(PROGWIN &window, int n) {
  window.Advance(n);
  return true;
}

} // namespace vdz
