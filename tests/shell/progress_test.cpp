/*
 * Tests PROGSET and PROGMOV on windows made by NewPROGWIN. Each Step names an operation and the
 * minimum, maximum and position the bar must show after it. ScopedProgressRecorder swaps in a
 * recording window factory for its lifetime, capturing every caption, message, range and position,
 * and marking a window destroyed when its owner drops it.
 */
#include "shell/services/Progress.h"
#include "support/progress_recorder.h"

#include <gtest/gtest.h>

#include <climits>

namespace vdz {
namespace {

using Range = ProgressRecord::Range;

// Steps on one window and the bar they must leave.
struct Step {
  // Set calls PROGSET(win, a, b) and Mov calls PROGMOV(win, a). b is unused for a move.
  enum Op { Set, Mov } op;
  int a;
  int b;
  int minimum, maximum, position;
};

TEST(Progress, BarFollowsSetAndMove) {
  struct Case {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"one phase, counted to the end",
       {{Step::Set, 1, 3, 1, 3, 1},
        {Step::Mov, 1, 0, 1, 3, 2},
        {Step::Mov, 1, 0, 1, 3, 3}}},
      {"moving beyond the maximum leaves the bar full",
       {{Step::Set, 1, 5, 1, 5, 1},
        {Step::Mov, 4, 0, 1, 5, 5},
        {Step::Mov, 1, 0, 1, 5, 5},
        {Step::Mov, 100, 0, 1, 5, 5}}},
      {"a second set restarts at 1 with the new count",
       {{Step::Set, 1, 10, 1, 10, 1},
        {Step::Mov, 9, 0, 1, 10, 10},
        {Step::Set, 1, 4, 1, 4, 1},
        {Step::Mov, 2, 0, 1, 4, 3}}},
      {"nothing to count", {{Step::Set, 1, 0, 1, 1, 1}, {Step::Mov, 1, 0, 1, 1, 1}}},
      {"a negative move stops at the start",
       {{Step::Set, 1, 5, 1, 5, 1}, {Step::Mov, -3, 0, 1, 5, 1}}},
      {"huge counts do not overflow",
       {{Step::Set, 1, INT_MAX, 1, INT_MAX, 1},
        {Step::Mov, INT_MAX, 0, 1, INT_MAX, INT_MAX},
        {Step::Mov, INT_MAX, 0, 1, INT_MAX, INT_MAX},
        {Step::Mov, INT_MIN, 0, 1, INT_MAX, 1}}},
  };
  for (const auto &c : cases) {
    // A fresh window starts with the range 0..100.
    auto win = NewPROGWIN(); // the silent window keeps the bar as well
    EXPECT_EQ(win->Minimum(), 0);
    EXPECT_EQ(win->Maximum(), 100);
    int i = 0;
    for (const auto &s : c.steps) {
      if (s.op == Step::Set)
        PROGSET(*win, s.a, s.b);
      else
        EXPECT_TRUE(PROGMOV(*win, s.a));
      EXPECT_EQ(win->Minimum(), s.minimum) << c.what << ", step " << i;
      EXPECT_EQ(win->Maximum(), s.maximum) << c.what << ", step " << i;
      EXPECT_EQ(win->Position(), s.position) << c.what << ", step " << i;
      ++i;
    }
  }
}

TEST(Progress, RecorderKeepsEveryTextRangeAndPosition) {
  ScopedProgressRecorder rec;
  {
    auto win = NewPROGWIN();
    win->Show();
    win->SetCaption("Calcolo ore di presenza");
    win->SetMessage("Attendere...");
    PROGSET(*win, 1, 3);
    for (int n = 0; n < 4; ++n) {
      win->SetMessage("Record n. " + std::to_string(n));
      PROGMOV(*win, 1);
    }
    PROGSET(*win, 2, 7);
    // One window so far, still alive inside this scope.
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_FALSE(rec.last().destroyed);
  }
  const ProgressRecord &r = rec.last();
  EXPECT_TRUE(r.shown);
  EXPECT_TRUE(r.destroyed);
  EXPECT_EQ(r.captions, std::vector<std::string>{"Calcolo ore di presenza"});
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Attendere...", "Record n. 0", "Record n. 1",
                                                  "Record n. 2", "Record n. 3"}));
  // The first argument of each PROGSET is recorded as its unit size.
  EXPECT_EQ(r.unitSizes, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.ranges, (std::vector<Range>{{1, 3}, {1, 7}}));
  // Each move is recorded even when it is clamped: 2, then 3 three times at the maximum, then 1
  // from the second PROGSET.
  EXPECT_EQ(r.positions, (std::vector<int>{1, 2, 3, 3, 3, 1}));
  EXPECT_EQ(r.position, 1);
  EXPECT_EQ(r.maximum, 7);

  // Each operation gets its own window.
  auto second = NewPROGWIN();
  EXPECT_EQ(rec.count(), 2u);
  // A window that was never shown is recorded as not shown.
  EXPECT_FALSE(rec.window(1).shown);
}

TEST(Progress, SetRestartsAtOneWhateverTheOldRange) {
  ScopedProgressRecorder rec;
  auto win = NewPROGWIN();
  // SetRange records its own position, 5, the start of the range, before SetPosition(9).
  win->SetRange(5, 9);
  win->SetPosition(9);
  PROGSET(*win, 1, 20);
  // The position goes to 1 within the old range (stopping at its start),
  // then the range 1..20 comes, and the bar still restarts at 1.
  EXPECT_EQ(rec.last().positions, (std::vector<int>{5, 9, 5, 1}));
  EXPECT_EQ(rec.last().ranges, (std::vector<Range>{{5, 9}, {1, 20}}));
  EXPECT_EQ(win->Position(), 1);
}

TEST(Progress, FactoryRestoredAfterTheRecorder) {
  {
    ScopedProgressRecorder rec;
    NewPROGWIN();
    EXPECT_EQ(rec.count(), 1u);
  }
  // With the recorder gone, the default factory is back and its windows still accept moves.
  auto win = NewPROGWIN();
  win->Show();
  win->SetCaption("Manutenzione");
  EXPECT_TRUE(PROGMOV(*win, 1));
}

} // namespace
} // namespace vdz
