// The data backup into a folder on another file system, compared file by
// file, and the two refusals.
#include "maintenance/Backup.h"
#include "maint_fixture.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "support/crash.h"
#include "support/files.h"
#include "tables/TableList.h"

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace vdz;
using namespace vdz::testing;
using outside::MessageRecorder;
namespace fs = std::filesystem;

namespace {

dev_t deviceOf(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// A fresh folder on a file system other than the data folder's; empty when
// none of the usual places is one.
std::string otherDevice(const std::string &data) {
  std::vector<std::string> places;
  if (const char *t = std::getenv("TMPDIR"))
    places.push_back(t);
  places.insert(places.end(), {"/dev/shm", "/tmp", "/var/tmp", "/run/user/" + std::to_string(::getuid())});
  for (const std::string &p : places) {
    if (deviceOf(p) == 0 || deviceOf(p) == deviceOf(data))
      continue;
    std::string tmpl = p + "/vdz-backup-XXXXXX";
    if (::mkdtemp(tmpl.data()))
      return tmpl;
  }
  return {};
}

class Backup : public MaintFolder {};

TEST_F(Backup, TheTreeIsCopiedFileByFileToAnotherFileSystem) {
  const std::string target = otherDevice(folder.data());
  if (target.empty())
    GTEST_SKIP() << "no file system other than the data folder's is at hand";
  struct Remove {
    std::string p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{target};
  std::ofstream(folder.data() + "term.ini") << "[Term]\r\nN=0\r\n";
  fs::create_directories(folder.data() + "foto");
  std::ofstream(folder.data() + "foto/rossi.jpg") << "jpeg 1";
  std::ofstream(folder.data() + "foto/BIANCHI.JPG") << "jpeg 2";
  std::ofstream(folder.data() + "foto/nota.png") << "not a photo";
  std::uint64_t lastDone = 0, lastTotal = 1;
  std::vector<std::string> lines;
  const BackupOutcome r = SBACKUP(target, {[&](const std::string &m) { lines.push_back(m); },
                                           [&](std::uint64_t d, std::uint64_t t) {
                                             lastDone = d;
                                             lastTotal = t;
                                           }});
  ASSERT_TRUE(r.ran);
  EXPECT_TRUE(r.notCopied.empty()) << r.notCopied.front();
  EXPECT_TRUE(messages.entries().empty());
  std::vector<std::string> expected = {"rovu.ini", "term.ini"};
  for (const auto &e : fs::directory_iterator(folder.data() + "foto")) {
    const std::string name = e.path().filename().string();
    if (Lower(e.path().extension().string()) == ".jpg")
      expected.push_back("foto/" + name);
  }
  ASSERT_GE(expected.size(), 4u);
  for (const tables::DEFARCHIVIO &row : tables::FILEAPP()) {
    expected.push_back("dati/" + row.name + ".qmx");
    if (row.hasIndex)
      expected.push_back("dati/" + row.name + ".cdx");
  }
  std::vector<std::string> copied;
  for (const auto &e : fs::recursive_directory_iterator(target))
    if (e.is_regular_file())
      copied.push_back(fs::relative(e.path(), target).string());
  std::sort(copied.begin(), copied.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copied, expected);
  for (const std::string &rel : copied) {
    std::string source = folder.data() + rel;
    if (!fs::exists(source)) // table files keep the case the folder gave them
      source = fsutil::resolve(fs::path(source).parent_path().string() + "/", fs::path(rel).filename().string());
    if (rel == "dati/lock.qmx") { // the locks of the tables after it came and went since
      EXPECT_EQ(testsupport::readRawTable(target + "/" + rel).live(), testsupport::readRawTable(source).live());
    } else if (rel != "dati/lock.cdx") {
      EXPECT_TRUE(readAll(target + "/" + rel) == readAll(source)) << rel;
    }
  }
  EXPECT_EQ(lastDone, lastTotal);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Copia dell'archivio rep in corso"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Copia della 'foto rossi.jpg in corso"), lines.end());
  EXPECT_EQ(token(), "");
}

TEST_F(Backup, TheSameFileSystemAndAMissingFolderAreRefused) {
  ScratchFolder sibling("vdz-backup");
  ASSERT_EQ(deviceOf(sibling.path()), deviceOf(folder.data()));
  fs::create_directories(folder.data() + "copia");
  const struct {
    std::string target;
    std::string_view refusal;
  } cases[] = {{sibling.path(), kSameDisk},
               {folder.data() + "copia", kSameDisk},
               {folder.data() + "nuova/copia", kSameDisk},
               {folder.root() + "manca/../data/nuova", kSameDisk},
               {folder.root() + "manca", kUnusableDisk},
               {"", kUnusableDisk}};
  for (const auto &c : cases) {
    const BackupOutcome r = SBACKUP(c.target);
    EXPECT_EQ(r.refusal, c.refusal) << c.target;
    EXPECT_FALSE(r.ran);
  }
  EXPECT_TRUE(fs::is_empty(sibling.path()));
  EXPECT_EQ(token(), "");
}

} // namespace
