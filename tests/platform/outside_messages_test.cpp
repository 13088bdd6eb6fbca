/*
 * Checks that a scoped recorder keeps warnings, confirmations and errors in call order, and that
 * one scripted true answers the first confirmation while the next gets false.
 */
#include "platform/outside/messages.h"
#include "support/message_recorder.h"

#include <gtest/gtest.h>

using namespace vdz::outside;

TEST(OutsideMessages, RecorderKeepsTextsAndAnswersFromScript) {
  ScopedRecorder rec;
  rec.answer(true);
  Warning(nullptr, "a");
  EXPECT_TRUE(Conferma(nullptr, "q1"));
  EXPECT_FALSE(Conferma(nullptr, "q2"));
  Error(nullptr, "e");
  ASSERT_EQ(rec.entries().size(), 4u);
  EXPECT_EQ(rec.texts(MessageRecorder::Kind::Conferma), (std::vector<std::string>{"q1", "q2"}));
  EXPECT_EQ(rec.texts(MessageRecorder::Kind::Error), std::vector<std::string>{"e"});
}
