/*
 * Tests the INI profile functions at two levels. findValue and setValue work on text: names match
 * without regard to case, only the first matching section and key count, one pair of quotes is
 * stripped, and a rewrite changes only the target line. read, write, lookup, update and problem
 * work on files. They store a single-byte Windows code page with CRLF line ends and find the file
 * name without regard to case. They lock through a ".lck" file beside the target and rewrite
 * without leaving a temporary file. Forked processes check that concurrent writers and counters
 * lose nothing.
 */
#include "platform/profile.h"
#include "support/files.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace vdz;
namespace fs = std::filesystem;

namespace {

// Mixes CRLF and LF line ends, a second [Directories] section, a header without "]" and a last
// line with no line end, so that this one text covers every read rule in the table below.
const char *const kSample = "; impostazioni\r\n"
                            "orfano=prima di ogni sezione\r\n"
                            "[Directories]\r\n"
                            "Dati = /srv/presenze/ \r\n"
                            "Calc=\"07/03/16\"\r\n"
                            "Virg='x'\r\n"
                            "Mezza=\"aperta\r\n"
                            "Vuota=\r\n"
                            "dati=seconda\r\n"
                            "; Lic=999\r\n"
                            "senza uguale\r\n"
                            "=senza chiave\r\n"
                            "\r\n"
                            "[ srv ]\n"
                            "TotLo=5ROSSI\n"
                            "[Directories]\r\n"
                            "Lic=000123\r\n"
                            "[Rotta\r\n"
                            "K=v";

TEST(ProfileText, ReadsWithPrivateProfileRules) {
  struct Case {
    const char *section;
    const char *key;
    const char *value; // nullptr: absent
  };
  // Lic exists only in the second [Directories], after "; Lic=999" in the first, so its absence
  // shows that the second section is never searched; "orfano" stands before any header, and "Srv"
  // finds "[ srv ]" because blanks in headers are trimmed.
  const Case cases[] = {
      {"Directories", "Dati", "/srv/presenze/"}, // trimmed, first duplicate wins
      {"DIRECTORIES", "dAtI", "/srv/presenze/"}, // names are case-blind
      {"Directories", "Calc", "07/03/16"},       // one pair of quotes removed
      {"Directories", "Virg", "x"},
      {"Directories", "Mezza", "\"aperta"},      // an unmatched quote stays
      {"Directories", "Vuota", ""},
      {"Directories", "Lic", nullptr},           // comment; and only the first section counts
      {"Directories", "senza uguale", nullptr},
      {"Directories", "orfano", nullptr},
      {"Srv", "TotLo", "5ROSSI"},                // LF line ends, blanks around the name
      {"Rotta", "K", "v"},                       // header without "]", last line without end
      {"Manca", "Dati", nullptr},
      {"Directories", "", nullptr},
      {"", "Dati", nullptr},
  };
  for (const auto &c : cases) {
    const auto v = profile::findValue(kSample, c.section, c.key);
    // value_or("<absent>") lets a missing key show in the failure message instead of dereferencing
    // an empty optional.
    if (c.value)
      EXPECT_EQ(v.value_or("<absent>"), c.value) << c.section << "/" << c.key;
    else
      EXPECT_FALSE(v.has_value()) << c.section << "/" << c.key << " = " << v.value_or("");
  }
}

TEST(ProfileText, WritesInPlaceAndKeepsTheRest) {
  // A 120-character value checks that setValue does not shorten long values.
  const std::string longValue(120, 'v');
  struct Case {
    const char *name;
    std::string before, section, key, value;
    std::string after;    // empty: not checked
    std::string readBack; // what a read of the key gives afterwards
  };
  // In the first case "  TOTLO = 5ROSSI" becomes "  TOTLO=", keeping indent and spelling, and an
  // empty value still reads back as present; in the line-break case CR and LF each become a space,
  // so "a\r\n[Srv]" reads back as "a  [Srv]"; "  S  " is written whole but read back trimmed to
  // "S".
  const Case cases[] = {
      {"replace keeps spelling, comments, order and other line ends",
       "; c\r\n[srv]\r\n  TOTLO = 5ROSSI\r\nUp=1\n", "Srv", "TotLo", "",
       "; c\r\n[srv]\r\n  TOTLO=\r\nUp=1\n", ""},
      {"only the first duplicate key changes", "[A]\r\nk=1\r\nk=2\r\n", "A", "K", "3",
       "[A]\r\nk=3\r\nk=2\r\n", "3"},
      {"new key after the section's last line, before the blank separator",
       "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "9",
       "[A]\r\nx=1\r\nz=9\r\n\r\n[B]\r\ny=2\r\n", "9"},
      {"new key in a last section without final line end", "[A]\r\nx=1", "A", "y", "2",
       "[A]\r\nx=1\r\ny=2\r\n", "2"},
      {"new section after a blank line", "[A]\r\nx=1\r\n", "Srv", "Up", "1",
       "[A]\r\nx=1\r\n\r\n[Srv]\r\nUp=1\r\n", "1"},
      {"new file", "", "Srv", "Up", "1", "[Srv]\r\nUp=1\r\n", "1"},
      {"blanks around a value are written, not read", "", "S", "k", "  S  ",
       "[S]\r\nk=  S  \r\n", "S"},
      {"line breaks in a value cannot add lines", "", "S", "k", "a\r\n[Srv]\r\nTotLo=x",
       "[S]\r\nk=a  [Srv]  TotLo=x\r\n", "a  [Srv]  TotLo=x"},
      {"long values stay whole", "[S]\r\nk=1\r\n", "S", "k", longValue, "", longValue},
  };
  for (const auto &c : cases) {
    const auto out = profile::setValue(c.before, c.section, c.key, c.value);
    ASSERT_TRUE(out.has_value()) << c.name;
    if (!c.after.empty()) {
      EXPECT_EQ(*out, c.after) << c.name;
    }
    // Reading each result back through findValue checks that the writer and the reader agree on
    // where the key lives.
    EXPECT_EQ(profile::findValue(*out, c.section, c.key).value_or("<absent>"), c.readBack)
        << c.name;
  }

  // Names that would parse otherwise on reading are refused with nullopt: "]" ends a header early,
  // "=" splits the key, a leading "[" or ";" reads as a header or a comment, and line breaks start
  // new lines.
  for (const auto &[section, key] : {std::pair{"", "k"}, {"S", ""}, {"a]b", "k"}, {"S", "a=b"},
                                     {"S", "[k"}, {"S", ";k"}, {"S\n", "k"}, {"S", "k\r"}})
    EXPECT_FALSE(profile::setValue("", section, key, "v").has_value()) << section << "/" << key;
}

class ProfileFile : public ::testing::Test {
protected:
  void SetUp() override {
    // An empty result means no folder could be made.
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-profile");
    ASSERT_FALSE(tmpl.empty());
    // The trailing slash lets tests join file names by plain concatenation.
    dir = tmpl + "/";
  }
  // remove_all deletes links themselves, not their targets, so the link to /dev/null made below is
  // safe to clear.
  void TearDown() override { fs::remove_all(dir); }
  std::string bytes(const std::string &name) const { return vdz::testing::readAll(dir + name); }
  // Binary mode puts CRLF and high bytes on disk unchanged.
  void put(const std::string &name, const std::string &data) const {
    std::ofstream(dir + name, std::ios::binary) << data;
  }
  std::string dir;
};

TEST_F(ProfileFile, WindowsCodePageAndCrLfOnDisk) {
  // A missing file reads as an empty value, not an error.
  EXPECT_EQ(profile::read(dir + "rovu.ini", "Srv", "TotLo"), ""); // no file yet
  ASSERT_TRUE(profile::write(dir + "rovu.ini", "ExpPar", "CoDit", "Società €"));
  // On disk the line ends in CRLF, "à" is the byte 0xE0 and "€" the byte 0x80.
  EXPECT_EQ(bytes("rovu.ini"), "[ExpPar]\r\nCoDit=Societ\xe0 \x80\r\n");
  // Reading converts back and matches section and key without regard to case.
  EXPECT_EQ(profile::read(dir + "rovu.ini", "expPAR", "codit"), "Società €");

  // Bytes the code page leaves undefined survive a rewrite of another key.
  put("term.ini", "[Term]\r\nN=1\r\n1=\x81\x8d\xff\r\n");
  // Only the N line is rebuilt; the 1= line is copied byte for byte instead of passing through the
  // code page.
  ASSERT_TRUE(profile::write(dir + "term.ini", "Term", "N", "2"));
  EXPECT_EQ(bytes("term.ini"), "[Term]\r\nN=2\r\n1=\x81\x8d\xff\r\n");
}

TEST_F(ProfileFile, FileNameIsMatchedWithoutRegardToCase) {
  put("ROVU.INI", "[Srv]\r\nTotLo=6BIANCHI\r\n");
  EXPECT_EQ(profile::read(dir + "rovu.ini", "Srv", "TotLo"), "6BIANCHI");
  // The write goes to the existing "ROVU.INI" instead of creating a second file named "rovu.ini".
  ASSERT_TRUE(profile::write(dir + "rovu.ini", "Srv", "TotLo", ""));
  EXPECT_FALSE(fs::exists(dir + "rovu.ini"));
  EXPECT_EQ(bytes("ROVU.INI"), "[Srv]\r\nTotLo=\r\n");
}

TEST_F(ProfileFile, RewriteKeepsModeAndLinksAndLeavesNoTemporaryFile) {
  put("vero.ini", "[S]\r\nk=1\r\n");
  ASSERT_EQ(chmod((dir + "vero.ini").c_str(), 0640), 0);
  fs::create_symlink(dir + "vero.ini", dir + "link.ini");
  // Writing through the link rewrites its target: the link stays a link and the target keeps its
  // 0640 mode.
  ASSERT_TRUE(profile::write(dir + "link.ini", "S", "k", "2"));
  EXPECT_TRUE(fs::is_symlink(dir + "link.ini"));
  EXPECT_EQ(bytes("vero.ini"), "[S]\r\nk=2\r\n");
  EXPECT_EQ(fs::status(dir + "vero.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Beside the two names only the lock file of the target is left.
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The lock file is named after the target, not the link.
  EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "vero.ini", "vero.ini.lck"}));
}

TEST_F(ProfileFile, FailedWritesAreReported) {
  // A missing folder, a folder at the file's name and an empty path all make write return false.
  EXPECT_FALSE(profile::write(dir + "manca/rovu.ini", "S", "k", "v"));
  fs::create_directory(dir + "cartella.ini");
  EXPECT_FALSE(profile::write(dir + "cartella.ini", "S", "k", "v"));
  EXPECT_FALSE(profile::write("", "S", "k", "v"));
  EXPECT_EQ(profile::read(dir + "cartella.ini", "S", "k"), "");

  if (geteuid() != 0) { // permissions do not stop root
    put("sola.ini", "[S]\r\nk=1\r\n");
    chmod((dir + "sola.ini").c_str(), 0444);
    EXPECT_FALSE(profile::write(dir + "sola.ini", "S", "k", "2"));
    EXPECT_EQ(profile::read(dir + "sola.ini", "S", "k"), "1");
    // With the folder's mode at 0 even a read fails, and it gives an empty value.
    chmod(dir.c_str(), 0);
    EXPECT_EQ(profile::read(dir + "sola.ini", "S", "k"), "");
    // Restores the mode so that TearDown can remove the folder.
    chmod(dir.c_str(), 0700);
  }
}

// Two processes write different keys of one file at the same time: with the
// lock and the rename, neither loses a key to the other's rewrite.
TEST_F(ProfileFile, ConcurrentWritersOfDifferentKeysLoseNothing) {
  constexpr int kWrites = 200;
  const std::string path = dir + "rovu.ini";
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        // Half in a section of its own, half in one both share.
        const std::string section = i % 2 ? "Comune" : "P" + std::to_string(p);
        // The call stands before "&& ok" so that one failed write does not short-circuit the later
        // ones.
        ok = profile::write(path, section, "k" + std::to_string(p) + "_" + std::to_string(i),
                            "v" + std::to_string(i)) && ok;
      }
      // _exit keeps the child from returning into the test framework, which would run TearDown and
      // delete the shared folder.
      _exit(ok ? 0 : 1);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int found = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kWrites; ++i) {
      const std::string section = i % 2 ? "Comune" : "P" + std::to_string(p);
      found += profile::read(path, section, "k" + std::to_string(p) + "_" + std::to_string(i)) ==
               "v" + std::to_string(i);
    }
  // Both processes' 200 keys must all be present, 400 in all.
  EXPECT_EQ(found, 2 * kWrites);
}

TEST_F(ProfileFile, LookupTellsAMissingKeyFromAFileThatCannotBeRead) {
  put("rovu.ini", "[Srv]\r\nTotLo=6ROSSI\r\nVuota=\r\n");
  fs::create_directory(dir + "cartella.ini");
  struct Case {
    const char *file, *key;
    profile::Lookup::Result result;
    const char *value;
  };
  // A missing key and a missing file both give Missing; only a folder gives Unreadable, and an
  // empty value still counts as Found.
  const Case cases[] = {
      {"rovu.ini", "TotLo", profile::Lookup::Result::Found, "6ROSSI"},
      {"rovu.ini", "Vuota", profile::Lookup::Result::Found, ""},
      {"rovu.ini", "Manca", profile::Lookup::Result::Missing, ""},
      {"manca.ini", "TotLo", profile::Lookup::Result::Missing, ""},
      {"cartella.ini", "TotLo", profile::Lookup::Result::Unreadable, ""},
  };
  for (const Case &c : cases) {
    const profile::Lookup l = profile::lookup(dir + c.file, "Srv", c.key);
    EXPECT_EQ(l.result, c.result) << c.file << " " << c.key;
    EXPECT_EQ(l.value, c.value) << c.file << " " << c.key;
  }
}

// A pipe at an INI file's name, or a link to one or to a device, would hold
// a plain open until some writer came: every call refuses it at once, says
// why, and leaves it as it was. A missing file still reads as empty.
TEST_F(ProfileFile, WhatIsNoFileIsRefusedAtOnceAndAMissingFileReadsEmpty) {
  ASSERT_EQ(::mkfifo((dir + "tubo").c_str(), 0644), 0);
  fs::create_symlink(dir + "tubo", dir + "collegato.ini");
  fs::create_symlink("/dev/null", dir + "nulla.ini");
  put("vero.ini", "[S]\r\nk=1\r\n");
  fs::create_symlink(dir + "vero.ini", dir + "buono.ini");
  // Covers a pipe, a link to a pipe and a link to a device.
  for (const char *name : {"tubo", "collegato.ini", "nulla.ini"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(profile::read(path, "S", "k"), "");
    EXPECT_EQ(profile::lookup(path, "S", "k").result, profile::Lookup::Result::Unreadable);
    EXPECT_FALSE(profile::write(path, "S", "k", "2"));
    // Under one second shows that no call blocked waiting for a writer to open the pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no wait for a file to come";
    // problem gives this message for any non-regular target and an empty string for regular files,
    // links to them and missing files.
    EXPECT_EQ(profile::problem(path), path + " non è un file regolare");
    EXPECT_TRUE(fs::is_symlink(path) || fs::is_fifo(path));
  }
  EXPECT_TRUE(fs::is_fifo(dir + "tubo"));
  // No lock file was made beside a target that is no file, here or in /dev.
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"buono.ini", "collegato.ini", "nulla.ini", "tubo", "vero.ini"}));
  // The lock file goes beside the link's target, so a link into /dev would place it there.
  EXPECT_FALSE(fs::exists("/dev/null.lck"));
  EXPECT_EQ(profile::problem(dir + "buono.ini"), "");
  EXPECT_EQ(profile::read(dir + "buono.ini", "S", "k"), "1");
  EXPECT_EQ(profile::problem(dir + "manca.ini"), "");
  EXPECT_EQ(profile::lookup(dir + "manca.ini", "S", "k").result, profile::Lookup::Result::Missing);
}

// The lock is one byte of a file beside the INI, past any INI size: on a
// share where byte locks are mandatory, other workstations go on reading the
// INI while a writer holds it.
TEST_F(ProfileFile, TheLockLeavesTheFileReadable) {
  const std::string path = dir + "rovu.ini";
  put("rovu.ini", "[Srv]\r\nTotLo=\r\n");
  // Opens its own descriptor and asks with F_OFD_GETLK whether another open file description locks
  // the range; OFD locks conflict even within this process, so update's lock is seen, and length 0
  // means to the end of the file.
  auto heldBy = [](const std::string &file, off_t start, off_t len) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    if (fd >= 0)
      ::close(fd);
    return held;
  };
  bool called = false;
  ASSERT_TRUE(profile::update(path, [&](profile::Values &v) {
    called = true;
    // While the callback runs, the INI itself has no lock, the lock file's range below 0x7FFFFFFF
    // is free, and only the single byte at 0x7FFFFFFF is held.
    EXPECT_FALSE(heldBy(path, 0, 0));
    EXPECT_FALSE(heldBy(path + ".lck", 0, 0x7FFFFFFF));
    EXPECT_TRUE(heldBy(path + ".lck", 0x7FFFFFFF, 1));
    // A lookup from the same process still succeeds while the writer holds the lock.
    EXPECT_EQ(profile::lookup(path, "Srv", "TotLo").result, profile::Lookup::Result::Found);
    return v.set("Srv", "TotLo", "6ROSSI");
  }));
  EXPECT_TRUE(called);
  // update has released the lock by the time it returns.
  EXPECT_FALSE(heldBy(path + ".lck", 0, 0));
  EXPECT_EQ(profile::read(path, "Srv", "TotLo"), "6ROSSI");
}

// Processes that each read a counter, raise it and write it back never lose
// a step, and a reader meanwhile always finds the key.
TEST_F(ProfileFile, UpdatesOfOneValueByManyProcessesLoseNoStep) {
  // Four processes of 100 steps each must end with the counter at 400.
  constexpr int kProcs = 4, kSteps = 100;
  const std::string path = dir + "rovu.ini";
  ASSERT_TRUE(profile::write(path, "Directories", "CalcN", "0"));
  pid_t children[kProcs];
  for (int p = 0; p < kProcs; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      for (int i = 0; i < kSteps; ++i) {
        const auto raise = [](const std::optional<std::string> &v) {
          // An absent key counts as 0 and the callback returns the next value.
          return std::optional<std::string>(std::to_string(std::atoi(v.value_or("0").c_str()) + 1));
        };
        // update reads the value, calls raise and writes the result while holding the lock, so two
        // processes never raise the same number.
        const bool ok = profile::update(path, "Directories", "CalcN", raise);
        if (!ok)
          _exit(1);
      }
      _exit(0);
    }
  }
  int missing = 0;
  for (int p = 0; p < kProcs; ++p) {
    int status = 0;
    // The parent keeps reading while children rewrite; any read that finds no key is counted as
    // missing.
    while (waitpid(children[p], &status, WNOHANG) == 0)
      missing += profile::lookup(path, "Directories", "CalcN").result != profile::Lookup::Result::Found;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(profile::read(path, "Directories", "CalcN"), std::to_string(kProcs * kSteps));
}

// A write that the file system refuses (here a file-size limit) is reported
// and leaves the file and its lock as they were.
TEST_F(ProfileFile, AWriteThatFailsLeavesTheFileAsBefore) {
  const std::string path = dir + "rovu.ini";
  const std::string before = "[Srv]\r\nTotLo=\r\n";
  put("rovu.ini", before);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Eight bytes is below the 21 bytes of "[Srv]\r\nTotLo=6ROSSI\r\n", so the rewrite cannot be
    // stored.
    struct rlimit limit {8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = profile::update(path, "Srv", "TotLo", [](const std::optional<std::string> &) {
      return std::optional<std::string>("6ROSSI");
    });
    // Exit status 0 means update reported the failure.
    _exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(bytes("rovu.ini"), before);
  const auto started = std::chrono::steady_clock::now();
  // A new write done within a second shows that the failed update released its lock.
  EXPECT_TRUE(profile::write(path, "Srv", "TotLo", "5BIANCHI"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  for (const auto &e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
}

} // namespace
