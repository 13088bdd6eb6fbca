/*
 * Tests the lock that lets one copy of the program run per name and folder. A second holder, in
 * this process or another, learns that a copy already runs. The lock file is the name plus .lock
 * inside the folder. A folder others can write is refused, a missing one is made with mode 0700,
 * and the default folder comes from XDG_RUNTIME_DIR or else a per-user folder under /tmp.
 */
#include "shell/startup/SingleInstance.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace vdz;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-lock");
    ASSERT_FALSE(tmpl.empty());
    dir = tmpl + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(SingleInstanceTest, SecondHolderIsToldAnotherCopyRuns) {
  auto first = std::make_unique<SingleInstance>("Rovu", dir);
  ASSERT_TRUE(first->held());
  EXPECT_FALSE(first->alreadyExisted());
  EXPECT_EQ(first->path(), dir + "Rovu.lock");

  auto second = std::make_unique<SingleInstance>("Rovu", dir);
  EXPECT_TRUE(second->alreadyExisted());

  // Like a mutex handle, a copy that went on keeps the lock after the first
  // one ended.
  first.reset();
  SingleInstance third("Rovu", dir);
  EXPECT_TRUE(third.alreadyExisted());

  second.reset();
  // A different name maps to a different lock file, so it is free even in the same folder.
  SingleInstance other("Altro", dir);
  EXPECT_FALSE(other.alreadyExisted());
}

TEST_F(SingleInstanceTest, AnotherProcessHoldingTheLockIsSeen) {
  // Two pipes order the processes: the child reports through ready once it has tried the lock, and
  // it waits on done until the parent has made its own check.
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance mine("Rovu", dir);
    // 'k' means the child found the lock free and took it; 'x' would mean it was already held, and
    // the parent checks for 'k'.
    const char c = mine.alreadyExisted() ? 'x' : 'k';
    (void)!write(ready[1], &c, 1);
    char wait;
    (void)!read(done[0], &wait, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'k');
  {
    SingleInstance mine("Rovu", dir);
    EXPECT_TRUE(mine.alreadyExisted());
  }
  (void)!write(done[1], "q", 1);
  int status = 0;
  waitpid(child, &status, 0);
  // With the other process gone, nobody holds it.
  SingleInstance after("Rovu", dir);
  EXPECT_FALSE(after.alreadyExisted());
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    close(fd);
}

TEST_F(SingleInstanceTest, FolderOthersCanWriteIsNotTrusted) {
  const std::string shared = dir + "aperta";
  std::filesystem::create_directories(shared);
  // With mode 0777 others can write the folder, so the lock must be neither held nor leave its
  // file there.
  chmod(shared.c_str(), 0777);
  SingleInstance lock("Rovu", shared);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.alreadyExisted());
  EXPECT_FALSE(std::filesystem::exists(shared + "/Rovu.lock"));

  // A missing folder is created private.
  const std::string fresh = dir + "nuova";
  SingleInstance created("Rovu", fresh);
  EXPECT_TRUE(created.held());
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, RuntimeFolderFollowsXdgElseTmp) {
  const char *saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(runtimeFolder(), "/run/user/1000/");
  unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the folder name carries the effective user id, so uid 1000 gives
  // /tmp/vudadoze-1000/.
  EXPECT_EQ(runtimeFolder(), "/tmp/vudadoze-" + std::to_string(geteuid()) + "/");
  if (saved)
    setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

} // namespace
