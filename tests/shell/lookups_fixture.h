#pragma once
// A demonstration data folder from the data-folder creator, the globals
// pointing at it, today fixed, messages recorded, and a helper to add the
// rows a test needs.
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <variant>

class DemoDataFolder : public ::testing::Test {
protected:
  using Value = std::variant<const char *, std::string, double, int, bool, vdz::Date>;
  using Row = std::initializer_list<std::pair<const char *, Value>>;

  void SetUp() override {
    ASSERT_EQ(folder_.create(true, &clock_), "");
    vdz::G().NOMEOPER = "TESTER";
    vdz::G().LIVOPER = "M";
  }

  // Appends one row to an open table and writes the given fields.
  static uint32_t add(vdz::tables::TableServer &t, Row fields) {
    EXPECT_TRUE(t.append().ok());
    for (const auto &[name, value] : fields) {
      // clang 14 cannot capture a structured binding itself: name it again.
      const vdz::dbf::Status s = std::visit(
          [&t, &name = name](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, const char *>)
              return t.put(name, std::string_view(v));
            else
              return t.put(name, v);
          },
          value);
      EXPECT_TRUE(s.ok()) << name;
    }
    EXPECT_TRUE(t.commit().ok());
    return t.recNo();
  }
  template <typename T> static uint32_t add(Row fields) {
    T t(vdz::tableFolders());
    return add(t, fields);
  }

  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 3, 2), 9, 0, 0}};
  vdz::testing::ScratchDataFolder folder_;
  vdz::outside::ScopedRecorder messages_;
};
