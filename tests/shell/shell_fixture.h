#pragma once
// A scratch data folder and program folder set into the program globals for
// one test, restored afterwards.
#include "shell/Globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ShellFolders : public ::testing::Test {
protected:
  void SetUp() override {
    saved = vdz::G();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vdz-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl + "/";
    std::filesystem::create_directories(root + "dati");
    std::filesystem::create_directories(root + "prog");
    vdz::setDataFolder(vdz::G(), root + "dati");
    vdz::setProgramFolder(vdz::G(), root + "prog");
  }
  void TearDown() override {
    vdz::G() = saved;
    std::filesystem::remove_all(root);
  }
  std::string bytes(const std::string &path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string &path, const std::string &data) const {
    std::ofstream(path, std::ios::binary) << data;
  }

  std::string root;
  vdz::Globals saved;
};
