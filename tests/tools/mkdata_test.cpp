// vudadoze-mkdata as a separate process, run as an ordinary user: folders it
// cannot write are refused before anything is created.
#include "fixtures/unprivileged.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Mkdata : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-mkdata");
    ASSERT_FALSE(tmpl.empty());
    root_ = tmpl + "/";
    fs::permissions(root_, fs::perms(0755));
    for (const auto &[folder, mode] : {std::pair{"rw/", 0777}, {"rw/prog/", 0777}, {"rw/esiste/", 0777},
                                       {"rw/esiste/dati/", 0555}, {"ro/", 0555}}) {
      fs::create_directories(root_ + folder);
      fs::permissions(root_ + folder, fs::perms(mode));
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the creator as an ordinary user; standard output and error are kept.
  vdz::testing::ChildRun mkdata(const std::string &data, const std::string &prog) const {
    std::vector<std::string> args{VDZ_MKDATA, data, "--program-dir", prog};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    return vdz::testing::runUnprivileged([&](int out) {
      if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        return 126;
      ::execv(VDZ_MKDATA, argv.data());
      return 127;
    });
  }

  // Every entry below `folder`.
  static size_t entries(const std::string &folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::recursive_directory_iterator(folder))
      ++n;
    return n;
  }

  std::string root_;
};

TEST_F(Mkdata, FoldersThatCannotBeWrittenAreRefusedBeforeAnythingIsCreated) {
  struct Case {
    const char *name;
    std::string data, prog;
    std::string says;
  };
  const Case cases[] = {
      {"program folder missing", root_ + "rw/dati1", root_ + "rw/manca",
       "Impossibile scrivere nella cartella del programma " + root_ + "rw/manca/: cartella inesistente.\n"},
      {"program folder read-only", root_ + "rw/dati2", root_ + "ro",
       "Impossibile scrivere nella cartella del programma " + root_ + "ro/: permesso di scrittura mancante.\n"},
      {"data folder inside a read-only one", root_ + "ro/dati", root_ + "rw/prog",
       "Impossibile scrivere nella cartella " + root_ + "ro/: permesso di scrittura mancante.\n"},
      {"archive folder read-only", root_ + "rw/esiste", root_ + "rw/prog",
       "Impossibile scrivere nella cartella dei dati " + root_ + "rw/esiste/dati/: permesso di scrittura mancante.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = entries(root_);
    const vdz::testing::ChildRun r = mkdata(c.data, c.prog);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.says);
    EXPECT_EQ(entries(root_), before); // nothing created anywhere
  }

  // The same user with folders it may write gets a data folder.
  const vdz::testing::ChildRun ok = mkdata(root_ + "rw/dati", root_ + "rw/prog");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(fs::exists(root_ + "rw/dati/dati/maccop.qmx"));
  EXPECT_TRUE(fs::exists(root_ + "rw/prog/rovu.ini"));
}

} // namespace
