/*
 * Gives each shell test its own scratch root with data and program subfolders and points the
 * program globals at them. TearDown restores the globals saved in SetUp, then deletes the whole
 * tree.
 */
#pragma once
// A scratch data folder and program folder set into the program globals for
// one test, restored afterwards.
#include "shell/services/Globals.h"
#include "support/files.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class ShellFolders : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before any folder setter runs, so TearDown can put back the globals exactly as the
    // previous test left them.
    saved = vdz::G();
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-shell");
    ASSERT_FALSE(tmpl.empty());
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
  std::string bytes(const std::string &path) const { return vdz::testing::readAll(path); }
  void put(const std::string &path, const std::string &data) const {
    std::ofstream(path, std::ios::binary) << data;
  }

  std::string root;
  vdz::Globals saved;
};
