#include "platform/fsutil.h"

#include "fixtures/unprivileged.h"
#include "support/files.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace vdz;
namespace fs = std::filesystem;

namespace {

class FsUtil : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-fsutil");
    ASSERT_FALSE(tmpl.empty());
    dir = tmpl + "/";
    for (const char *name : {"commesse.qmx", "ROVU.QMX", "Mixed.Txt", "a.txt", "A.TXT", "caffè.txt"})
      std::ofstream(dir + name) << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(FsUtil, ResolvesNamesWithoutRegardToCase) {
  struct Case {
    const char *asked;
    const char *found;
  };
  const Case cases[] = {
      {"COMMESSE.QMX", "commesse.qmx"},
      {"rovu.qmx", "ROVU.QMX"},
      {"mixed.txt", "Mixed.Txt"},
      {"a.txt", "a.txt"}, // an exact match wins over a case-blind one
      {"A.TXT", "A.TXT"},
      {"A.txt", "A.TXT"}, // several case-blind matches: the first in byte order
      {"CAFFÈ.TXT", "caffè.txt"},
      {"nuovo.ini", "nuovo.ini"}, // nothing matches: the name as given
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fsutil::resolve(dir, c.asked), dir + c.found) << c.asked;

  // The folder may come without its final "/"; a full path resolves its last part.
  EXPECT_EQ(fsutil::resolve(dir.substr(0, dir.size() - 1), "Commesse.Qmx"), dir + "commesse.qmx");
  EXPECT_EQ(fsutil::resolvePath(dir + "MIXED.TXT"), dir + "Mixed.Txt");
}

TEST_F(FsUtil, MissingOrUnreadableFolderGivesTheNameAsGiven) {
  EXPECT_EQ(fsutil::resolve(dir + "manca/", "ROVU.QMX"), dir + "manca/ROVU.QMX");
  EXPECT_EQ(fsutil::resolve(dir + "ROVU.QMX/", "x"), dir + "ROVU.QMX/x"); // a file, not a folder
}

TEST(FsUtilNames, FolderValuesEndInSlash) {
  EXPECT_EQ(fsutil::asFolder("/data/dati"), "/data/dati/");
  EXPECT_EQ(fsutil::asFolder("/data/dati/"), "/data/dati/");
  EXPECT_EQ(fsutil::asFolder(""), "");
}

TEST(FsUtilNames, NamesFromDataStayInsideTheirFolder) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"foto01.jpg", true},    {"Rossi Mario.jpg", true}, {"perché.jpg", true},
      {"upp000123.uuu", true}, {"", false},               {"..", false},
      {"../rovu.ini", false},  {"a/b.jpg", false},        {"a\\b.jpg", false},
      {"/etc/passwd", false},  {"a..b", false},           {"riga\nnuova", false},
      {std::string("nul\0x", 5), false},                  {"tab\there", false},
      {"del\x7f", false},      {"c1\xc2\x85", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(fsutil::isSafeName(c.name), c.safe) << c.name;
}

} // namespace

namespace {

TEST_F(FsUtil, ReplaceFileWritesWholeOrNothing) {
  ASSERT_TRUE(fsutil::replaceFile(dir + "nuovo.txt", "uno\r\ndue\r\n"));
  std::string back;
  ASSERT_TRUE(fsutil::readFile(dir + "nuovo.txt", back));
  EXPECT_EQ(back, "uno\r\ndue\r\n");
  EXPECT_TRUE(fsutil::replaceFile(dir + "nuovo.txt", ""));
  ASSERT_TRUE(fsutil::readFile(dir + "nuovo.txt", back));
  EXPECT_EQ(back, "");

  EXPECT_FALSE(fsutil::replaceFile(dir + "manca/x.txt", "x"));
  fs::create_directory(dir + "cartella");
  EXPECT_FALSE(fsutil::replaceFile(dir + "cartella", "x")); // a folder is not replaced
  EXPECT_TRUE(fs::is_directory(dir + "cartella"));
  EXPECT_FALSE(fsutil::readFile(dir + "manca.txt", back));

  int entries = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir))
    ++entries;
  EXPECT_EQ(entries, 8); // the six files of the fixture, nuovo.txt, cartella
}

} // namespace

namespace {

// The rights are those of the process that asks: the child meets them as an
// ordinary user even when the tests run as root.
// What another user may plant in a shared folder: a link to a file or a
// folder elsewhere, and a pipe that would hold an open. None is taken.
TEST_F(FsUtil, OpenFolderReachesNoLinkAndTakesOnlyRegularFiles) {
  fs::create_directories(dir + "sub/deeper");
  fs::create_directories(dir + "elsewhere");
  std::ofstream(dir + "elsewhere/secret") << "s";
  fs::create_symlink(dir + "elsewhere/secret", dir + "link.txt");
  fs::create_directory_symlink(dir + "elsewhere", dir + "linked");
  ASSERT_EQ(::mkfifo((dir + "pipe").c_str(), 0644), 0);

  EXPECT_FALSE(fsutil::openFolder(dir + "linked"));
  EXPECT_TRUE(fsutil::openFolder(dir + "linked", true)) << "the installation's own folders may be links";
  const fsutil::UniqueFd folder = fsutil::openFolder(dir);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fsutil::openFolderAt(folder.get(), "sub/deeper/"));
  for (const char *sub : {"linked/", "sub/../linked/", "../"})
    EXPECT_FALSE(fsutil::openFolderAt(folder.get(), sub)) << sub;

  std::string text;
  EXPECT_TRUE(fsutil::readFileAt(folder.get(), "a.txt", text));
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(fsutil::readFileAt(folder.get(), "a.txt", text, 0)) << "longer than allowed";
  for (const char *name : {"link.txt", "pipe", "sub", "missing"})
    EXPECT_FALSE(fsutil::openRegularAt(folder.get(), name)) << name;

  std::vector<fsutil::FolderEntry> entries;
  ASSERT_TRUE(fsutil::listFolder(folder.get(), entries));
  for (const auto &e : entries) {
    if (e.name == "link.txt" || e.name == "linked") {
      EXPECT_TRUE(S_ISLNK(e.mode)) << e.name;
    }
  }

  // A temporary file is new and private, whatever is planted at names.
  std::string first, second;
  const fsutil::UniqueFd a = fsutil::createTempAt(folder.get(), "x.dll", first);
  const fsutil::UniqueFd b = fsutil::createTempAt(folder.get(), "x.dll", second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("x.dll."));
  EXPECT_EQ(fs::status(dir + first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Appending reaches a regular file only, and makes one when missing.
  bool created = true;
  for (const char *name : {"link.txt", "pipe", "sub"})
    EXPECT_FALSE(fsutil::openAppendAt(folder.get(), name, created)) << name;
  {
    const fsutil::UniqueFd old = fsutil::openAppendAt(folder.get(), "a.txt", created);
    ASSERT_TRUE(old);
    EXPECT_FALSE(created);
    ASSERT_TRUE(fsutil::writeAll(old.get(), "y"));
    const fsutil::UniqueFd fresh = fsutil::openAppendAt(folder.get(), "new.txt", created);
    EXPECT_TRUE(fresh && created);
  }
  EXPECT_EQ(vdz::testing::readAll(dir + "a.txt"), "xy");
  EXPECT_EQ(vdz::testing::readAll(dir + "elsewhere/secret"), "s");

  // A rename never replaces what is there, and moves a link, not its target.
  EXPECT_FALSE(fsutil::renameNewAt(folder.get(), "new.txt", "a.txt"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(fsutil::renameNewAt(folder.get(), "link.txt", "moved.txt"));
  EXPECT_TRUE(fs::is_symlink(dir + "moved.txt"));
  EXPECT_EQ(vdz::testing::readAll(dir + "elsewhere/secret"), "s");
}

TEST_F(FsUtil, FolderWriteProblemNamesTheMissingRight) {
  struct Case {
    const char *name;
    unsigned mode; // of the folder `name`; 0 for a file or nothing
    const char *problem;
  };
  const Case cases[] = {
      {"aperta", 0777, ""},
      {"sola-lettura", 0755, "permesso di scrittura mancante"},
      {"chiusa", 0776, "permesso di accesso mancante"},
      {"manca", 0, "cartella inesistente"},
      {"a.txt", 0, "non è una cartella"},
  };
  fs::permissions(dir, fs::perms(0755));
  for (const auto &c : cases)
    if (c.mode != 0) {
      fs::create_directory(dir + c.name);
      fs::permissions(dir + c.name, fs::perms(c.mode));
    }
  const vdz::testing::ChildRun r = vdz::testing::runUnprivileged([&](int out) {
    std::string found;
    for (const auto &c : cases)
      found += fsutil::folderWriteProblem(dir + c.name + "/") + "\n";
    return fsutil::writeAll(out, found) ? 0 : 1;
  });
  ASSERT_EQ(r.status, 0);
  std::string expected;
  for (const auto &c : cases)
    expected += std::string(c.problem) + "\n";
  EXPECT_EQ(r.out, expected);
}

// The helpers by full path, with a link, a pipe and a folder planted at the
// names they are asked to use: each is refused with its reason, the link's
// target and the pipe untouched; plain files work as before.
TEST_F(FsUtil, PathHelpersRefuseWhatIsPlantedAndNameIt) {
  fs::create_directories(dir + "elsewhere");
  const std::string secret = dir + "elsewhere/secret";
  std::ofstream(secret) << "privato";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(secret, dir + "link.txt");
  ASSERT_EQ(::mkfifo((dir + "pipe").c_str(), 0644), 0);
  fs::create_directory(dir + "cartella");

  struct Planted {
    const char *name;
    const char *problem;
  };
  const Planted planted[] = {{"link.txt", " è un collegamento simbolico"},
                             {"pipe", " non è un file regolare"},
                             {"cartella", " non è un file regolare"}};
  for (const Planted &p : planted) {
    SCOPED_TRACE(p.name);
    const std::string path = dir + p.name;
    std::string text;
    EXPECT_FALSE(fsutil::readFile(path, text));
    for (const int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC}) {
      EXPECT_FALSE(fsutil::openFile(path, flags));
      EXPECT_EQ(fsutil::fileProblem(path, errno), path + p.problem);
    }
    EXPECT_FALSE(fsutil::appendFile(path, "riga\r\n"));
    EXPECT_FALSE(fsutil::replaceFile(path, "nuovo"));
    EXPECT_FALSE(fsutil::copyFile(dir + "a.txt", path));
    EXPECT_FALSE(fsutil::copyFile(path, dir + "copia.txt"));
    EXPECT_EQ(fsutil::notAFile(path), path + p.problem);
  }
  std::string text;
  EXPECT_TRUE(fsutil::readFile(secret, text));
  EXPECT_EQ(text, "privato");
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(dir + "copia.txt"));

  // Removing or renaming a link moves the link, never its target.
  ASSERT_TRUE(fsutil::renameFile(dir + "link.txt", dir + "link2.txt"));
  ASSERT_TRUE(fsutil::removeFile(dir + "link2.txt"));
  EXPECT_TRUE(fsutil::removeFile(dir + "link2.txt")) << "a name already gone is no failure";
  EXPECT_TRUE(fs::exists(secret));

  // Plain files: appended, replaced keeping their mode, copied whole.
  ASSERT_TRUE(fsutil::appendFile(dir + "log.txt", "uno\r\n"));
  ASSERT_TRUE(fsutil::appendFile(dir + "log.txt", "due\r\n"));
  fs::permissions(dir + "log.txt", fs::perms(0640));
  ASSERT_TRUE(fsutil::replaceFile(dir + "log.txt", "tre\r\n"));
  EXPECT_EQ(fs::status(dir + "log.txt").permissions() & fs::perms::all, fs::perms(0640));
  ASSERT_TRUE(fsutil::copyFile(dir + "log.txt", dir + "copia.txt"));
  ASSERT_TRUE(fsutil::readFile(dir + "copia.txt", text));
  EXPECT_EQ(text, "tre\r\n");
  const fsutil::UniqueFd truncated = fsutil::openFile(dir + "copia.txt", O_WRONLY | O_TRUNC);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(fs::file_size(dir + "copia.txt"), 0u);

  // A new file under a name nobody foresees, beside a planted one.
  std::string made;
  const fsutil::UniqueFd fd = fsutil::createTemp(dir + ".DATETIME", made);
  ASSERT_TRUE(fd);
  EXPECT_TRUE(made.starts_with(dir + ".DATETIME."));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
}

} // namespace
