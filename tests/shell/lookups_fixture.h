#pragma once
// A demonstration data folder from the data-folder creator, the globals
// pointing at it, today fixed, messages recorded, and a helper to add the
// rows a test needs.
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "shell/Globals.h"
#include "tables/DataFolder.h"
#include "tables/TableServer.h"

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
    dir_ = std::filesystem::temp_directory_path() /
           ("vdz-lookups-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    saved_ = vdz::G();
    vdz::tables::DataFolderOptions opt;
    opt.dataFolder = dir_.string() + "/data";
    opt.programFolder = dir_.string() + "/prog";
    std::filesystem::create_directories(opt.programFolder);
    opt.demo = true;
    ASSERT_EQ(vdz::tables::createDataFolder(opt), "");
    vdz::setDataFolder(vdz::G(), opt.dataFolder);
    vdz::setProgramFolder(vdz::G(), opt.programFolder);
    vdz::G().NOMEOPER = "TESTER";
    vdz::G().LIVOPER = "M";
    vdz::tables::setOpenCheckSleep([this](int ms) { clock_.advanceSeconds(ms / 1000.0); });
  }
  void TearDown() override {
    vdz::tables::setOpenCheckSleep(nullptr);
    vdz::G() = saved_;
    std::filesystem::remove_all(dir_);
  }

  // Appends one row to an open table and writes the given fields.
  static uint32_t add(vdz::tables::TableServer &t, Row fields) {
    EXPECT_TRUE(t.append().ok());
    for (const auto &[name, value] : fields) {
      const vdz::dbf::Status s = std::visit(
          [&](const auto &v) {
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
    T t;
    return add(t, fields);
  }

  std::filesystem::path dir_;
  vdz::Globals saved_;
  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 3, 2), 9, 0, 0}};
  vdz::outside::ScopedRecorder messages_;
};
