// vudadoze-mkdata as a separate process, run as an ordinary user: folders it
// cannot write are refused before anything is created.
#include "fixtures/unprivileged.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "support/scratch.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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
  // `input` is its standard input, `env` one more variable of its
  // environment.
  vdz::testing::ChildRun mkdata(const std::string &data, const std::string &prog,
                                const std::vector<std::string> &more = {}, const std::string &input = {},
                                const std::string &env = {}) const {
    std::vector<std::string> args{VDZ_MKDATA, data, "--program-dir", prog};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
      return {};
    const bool written = vdz::fsutil::writeAll(fds[1], input);
    ::close(fds[1]);
    std::string variable = env;
    const vdz::testing::ChildRun r = vdz::testing::runUnprivileged([&](int out) {
      if (!written || ::dup2(fds[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
          (!variable.empty() && ::putenv(variable.data()) != 0))
        return 126;
      ::execv(VDZ_MKDATA, argv.data());
      return 127;
    });
    ::close(fds[0]);
    return r;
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

// Passwords kept off the command line, where every user of the computer
// sees them; the installation settings readable by their owner only.
TEST_F(Mkdata, PasswordsFromStandardInputOrTheEnvironmentAndPrivateSettings) {
  const vdz::testing::ChildRun r =
      mkdata(root_ + "rw/dati", root_ + "rw/prog",
             {"--admin-password-stdin", "--operator-stdin", "ROSSI:M", "--operator-env", "BIANCHI:C:VDZ_PW"},
             "segreta-amm\nrossi-pw\r\n", "VDZ_PW=bianchi-pw");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string cfg = root_ + "rw/prog/install.cfg";
  EXPECT_EQ(fs::status(cfg).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto settings = vdz::readInstallSettings(root_ + "rw/prog/");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(vdz::password::checkAdmin(settings->adminPassword, "segreta-amm"));
  EXPECT_EQ(vdz::profile::read(cfg, "Installazione", "FTPUPDUSR"), "pelmo42") << "the maker's default account";
  vdz::setDataFolder(vdz::G(), root_ + "rw/dati/");
  vdz::tables::OPER oper(vdz::tableFolders());
  ASSERT_TRUE(oper.isOpen());
  std::map<std::string, std::string> levels;
  for (oper.goTop(); !oper.eof(); oper.skip(1))
    levels[vdz::RTrim(oper.get("OPERATORE"))] =
        vdz::password::checkOperator(oper.get("PSW"), vdz::RTrim(oper.get("OPERATORE")) == "ROSSI" ? "rossi-pw" : "bianchi-pw",
                                     vdz::password::kDefaultIterations);
  EXPECT_EQ(levels, (std::map<std::string, std::string>{{"BIANCHI", "C"}, {"ROSSI", "M"}}));

  // A source that holds no password stops the creator before it writes.
  for (const auto &[more, says] :
       {std::pair{std::vector<std::string>{"--admin-password-stdin"}, "Password di amministratore mancante sullo standard input\n"},
        std::pair{std::vector<std::string>{"--admin-password-env", "VDZ_NONE"},
                  "Password di amministratore mancante: variabile d'ambiente VDZ_NONE non impostata\n"}}) {
    const vdz::testing::ChildRun refused = mkdata(root_ + "rw/dati3", root_ + "rw/prog", more);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, says);
    EXPECT_FALSE(fs::exists(root_ + "rw/dati3"));
  }
}

} // namespace
