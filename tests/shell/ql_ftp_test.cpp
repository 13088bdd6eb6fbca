// The FTP client against a real FTP server on the loopback.
#include "shell/ftp/QL_FTP.h"
#include "shell/services/QlHelpers.h"

#include "support/ftp_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <filesystem>
#include <optional>

namespace vdz {
namespace {

namespace fs = std::filesystem;
using test::FtpServerOptions;
using test::FtpTestServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// An owner window that offers every call-back and keeps what it was told.
struct OwnerWindow : QlProgressBar, QlCaption {
  std::vector<std::string> infos;
  std::vector<std::string> bar;
  std::vector<std::string> captions;
  int steps = 0;
  int stopAfterSteps = -1; // FTPSTOP turns TRUE after this many steps

  void setRange(int lo, int hi) override { bar.push_back("range " + std::to_string(lo) + ".." + std::to_string(hi)); }
  void show() override { bar.push_back("show"); }
  void advance(int n) override {
    steps += n;
    bar.push_back("step");
  }
  void setPosition(int p) override { bar.push_back("position " + std::to_string(p)); }
  void setCaption(const std::string &t) override { captions.push_back(t); }

  std::shared_ptr<QlFtpOwner> callbacks() {
    auto o = std::make_shared<QlFtpOwner>();
    o->FTPADDINFO = [this](const std::string &t) { infos.push_back(t); };
    o->FTPPROGRESS = [this]() -> QlProgressBar * { return this; };
    o->FTPPROGRESSBYTES = [this]() -> QlCaption * { return this; };
    o->FTPSTOP = [this] { return stopAfterSteps >= 0 && steps >= stopAfterSteps; };
    return o;
  }
};

class QlFtpTest : public ::testing::Test {
protected:
  void SetUp() override { setTextBoxHandler([this](QlBoxKind, const std::string &t, QlOwner) {
      boxes.push_back(t);
      return 1;
    }); }
  void TearDown() override {
    setTextBoxHandler({});
    setEventPump({});
  }

  void start(const FtpServerOptions &opt = {}) {
    server = std::make_unique<FtpTestServer>(opt);
    owner = window.callbacks();
    ftp = std::make_unique<QL_FTP>(owner, "ZEV Murro FTP");
    ftp->session().setTimeouts({5, 10, 10});
  }
  void connect() {
    ftp->AccessType(0);
    ASSERT_TRUE(ftp->ConnectRemote("127.0.0.1", server->user, server->password, server->port)) << ftp->ErrorMsg();
    ASSERT_TRUE(ftp->Connected());
  }
  std::string remote(const std::string &name) const { return server->root + name; }
  std::string local(const std::string &name) const { return server->local + name; }

  std::unique_ptr<FtpTestServer> server;
  OwnerWindow window;
  std::shared_ptr<QlFtpOwner> owner;
  std::unique_ptr<QL_FTP> ftp;
  std::vector<std::string> boxes;
};

TEST_F(QlFtpTest, ConnectAndCloseTellTheOwnerEachStep) {
  start();
  connect();
  EXPECT_THAT(window.infos, ElementsAre("Ricerca sito FTP..... ", "Trovato sito FTP", "Collegamento al server.....",
                                        "Server connesso"));
  EXPECT_EQ(ftp->Agent(), "ZEV Murro FTP");
  EXPECT_EQ(ftp->GetCurDir(), "/");
  window.infos.clear();
  ftp->CloseRemote();
  EXPECT_FALSE(ftp->Connected());
  EXPECT_THAT(window.infos, ElementsAre("Chiusura collegamento.....", "Collegamento chiuso", "Chiusura handle....."));
}

TEST_F(QlFtpTest, DownloadsInBlocksWithProgress) {
  struct Case {
    std::size_t size;
    bool listed;
    const char *range;
    int steps;
    const char *lastCaption;
  } cases[] = {
      {7500, true, "range 1..5", 4, "7/7Kb"},  // 2500 x 3 and a last empty read
      {1000, true, "range 1..2", 1, "0/0Kb"},
      {0, true, "range 1..2", 1, "0/0Kb"},
      {6000, false, "range 1..2", 3, "5/0Kb"}, // not in the listing: size 0, still fetched whole
  };
  start();
  connect();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    std::string data = FtpTestServer::bytes(c.size, static_cast<unsigned>(c.size));
    if (c.listed)
      FtpTestServer::write(remote("TRANSACTIONS.TXT"), data);
    else
      fs::remove(remote("TRANSACTIONS.TXT"));
    ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
    if (!c.listed)
      FtpTestServer::write(remote("TRANSACTIONS.TXT"), data);
    window = OwnerWindow{};
    ASSERT_TRUE(ftp->GETLOWLEVEL("TRANSACTIONS.TXT", local("TRANSACTIONS.TXT"))) << ftp->ErrorMsg();
    EXPECT_EQ(FtpTestServer::read(local("TRANSACTIONS.TXT")), data);
    EXPECT_EQ(ftp->Error(), 0);
    EXPECT_EQ(ftp->STATUS(), "File downloaded");
    std::vector<std::string> expectBar = {c.range, "show"};
    expectBar.insert(expectBar.end(), static_cast<std::size_t>(c.steps), "step");
    expectBar.push_back("position 0");
    EXPECT_EQ(window.bar, expectBar);
    ASSERT_EQ(window.captions.size(), static_cast<std::size_t>(c.steps) + 1);
    EXPECT_EQ(window.captions[window.captions.size() - 2], c.lastCaption);
    EXPECT_EQ(window.captions.back(), ""); // emptied at the end
    // The transfer's own texts come after the request went out (quiet), the
    // end after the file was closed.
    EXPECT_THAT(window.infos, Not(Contains("Receiving file ...")));
    EXPECT_EQ(window.infos.back(), "File downloaded");
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(QlFtpTest, UploadsInBlocksAndTheServerKeepsEverything) {
  start();
  connect();
  std::string data = FtpTestServer::bytes(6000);
  FtpTestServer::write(local("clock.txt"), data);
  ASSERT_TRUE(ftp->PUTLOWLEVEL(local("clock.txt"), "TIME.TXT")) << ftp->ErrorMsg();
  EXPECT_EQ(FtpTestServer::read(remote("TIME.TXT")), data);
  EXPECT_EQ(ftp->STATUS(), "File send!");
  EXPECT_EQ(ftp->Error(), 0);
  EXPECT_THAT(window.bar, ElementsAre("range 1..4", "show", "step", "step", "step", "position 0"));
  EXPECT_THAT(window.captions, ElementsAre("2/5Kb", "4/5Kb", "5/5Kb")); // not emptied after an upload

  // The whole-file put of the updater's run log.
  FtpTestServer::write(local("run.log"), "riga 1\r\nriga 2\r\n");
  ASSERT_TRUE(ftp->PUTFILE(local("run.log"), "Alfa_PC01_OP1_run.log"));
  EXPECT_EQ(FtpTestServer::read(remote("Alfa_PC01_OP1_run.log")), "riga 1\r\nriga 2\r\n");
}

TEST_F(QlFtpTest, ListsFoldersAndFilesAndRemembersSizes) {
  start();
  fs::create_directories(remote("up077g/p000121"));
  FtpTestServer::write(remote("up077g/upp000121.uuu"), std::string(321, 'x'));
  FtpTestServer::write(remote("up077g/upp000122.uuu"), "");
  FtpTestServer::write(remote("up077g/leggimi.txt"), "abc");
  FtpTestServer::write(remote("up077g/a\\b"), "bad");
  connect();
  ASSERT_TRUE(ftp->SetCurDir("/up077g"));
  EXPECT_EQ(ftp->GetCurDir(), "/up077g");
  const auto listed = ftp->GETDIRECTORY("*.*");
  ASSERT_TRUE(listed) << ftp->ErrorMsg();
  const auto &all = *listed;
  std::vector<std::string> names;
  for (const auto &e : all)
    names.push_back(e.name + (e.isFolder() ? "/" : ""));
  std::sort(names.begin(), names.end());
  // The name with a backslash is not offered: it could leave a local folder.
  EXPECT_THAT(names, ElementsAre("leggimi.txt", "p000121/", "upp000121.uuu", "upp000122.uuu"));
  EXPECT_EQ(ftp->GETSIZE(std::string("upp000121.uuu")), 321);
  EXPECT_EQ(ftp->GETSIZE(std::string("missing")), 0);
  EXPECT_EQ(ftp->GETSIZE(static_cast<std::size_t>(0)), 0);
  EXPECT_EQ(ftp->GETSIZE(all.size() + 1), 0);
  EXPECT_EQ(ftp->GETSIZE(static_cast<std::size_t>(1)), all[0].size);

  const auto packages = ftp->Directory("upp*.uuu");
  ASSERT_TRUE(packages);
  EXPECT_EQ(packages->size(), 2u);
  ASSERT_TRUE(ftp->SetCurDir("p000121"));
  EXPECT_EQ(ftp->GetCurDir(), "/up077g/p000121");
  const auto none = ftp->Directory("vodrik.exe");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(ftp->SetCurDir(".."));
  EXPECT_FALSE(ftp->SetCurDir("/nowhere"));
  EXPECT_EQ(ftp->GetCurDir(), "/up077g");
}

TEST_F(QlFtpTest, DeletesAndRenamesOnOneConnection) {
  start();
  FtpTestServer::write(remote("TRANSACTIONS.TXT"), "a\r\n");
  FtpTestServer::write(remote("old.txt"), "b");
  connect();
  ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
  ASSERT_TRUE(ftp->GETLOWLEVEL("TRANSACTIONS.TXT", local("TRANSACTIONS.TXT")));
  ASSERT_TRUE(ftp->DeleteFile("TRANSACTIONS.TXT"));
  EXPECT_FALSE(fs::exists(remote("TRANSACTIONS.TXT")));
  ASSERT_TRUE(ftp->RenameFile("old.txt", "new.txt"));
  EXPECT_EQ(FtpTestServer::read(remote("new.txt")), "b");
  EXPECT_FALSE(fs::exists(remote("old.txt")));
  EXPECT_EQ(server->count("login term"), 1); // all of it on one connection

  // A refused command costs libcurl its connection; the next request logs
  // in again by itself.
  EXPECT_FALSE(ftp->DeleteFile("TRANSACTIONS.TXT"));
  EXPECT_EQ(ftp->Error(), ftp::kExtendedError);
  EXPECT_THAT(ftp->ErrorMsg(), HasSubstr("550"));
  EXPECT_FALSE(ftp->RenameFile("missing.txt", "x.txt"));
  EXPECT_NE(ftp->Error(), 0);
  const auto after = ftp->GETDIRECTORY("*.*");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 1u);
  EXPECT_EQ(ftp->Error(), 0);
}

TEST_F(QlFtpTest, RefusedOrImpossibleConnections) {
  start();
  struct Case {
    const char *what;
    std::string host;
    std::string password;
    int port;
    int error;
  } cases[] = {
      {"wrong password", "127.0.0.1", "wrong-" + server->password, server->port, ftp::kLoginFailure},
      {"nobody listening", "127.0.0.1", server->password, 1, ftp::kCannotConnect},
      {"unknown host", "no-such-host.invalid", server->password, server->port, ftp::kNameNotResolved},
      {"host that rewrites the address", "127.0.0.1/x@evil", server->password, server->port, ftp::kInvalidUrl},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    window.infos.clear();
    EXPECT_FALSE(ftp->ConnectRemote(c.host, server->user, c.password, c.port));
    EXPECT_FALSE(ftp->Connected());
    EXPECT_EQ(ftp->Error(), c.error);
    EXPECT_FALSE(ftp->ErrorMsg().empty());
    // The password shows nowhere.
    EXPECT_THAT(ftp->ErrorMsg(), Not(HasSubstr(c.password)));
    EXPECT_THAT(ftp->STATUS(), Not(HasSubstr(c.password)));
    for (const auto &t : window.infos)
      EXPECT_THAT(t, Not(HasSubstr(c.password)));
    EXPECT_FALSE(ftp->GETLOWLEVEL("TRANSACTIONS.TXT", local("TRANSACTIONS.TXT")));
  }
  EXPECT_EQ(server->awaitCount("login refused term", 1), 1);
}

// Every way a download can go wrong answers FALSE and says so.
TEST_F(QlFtpTest, FailedDownloadsAreNeverReportedAsDone) {
  struct Case {
    const char *what;
    FtpServerOptions server;
    std::string remoteName;
    std::string localPath; // empty: the usual local file
    bool growAfterListing;
    const char *status;
    bool warningBox;
  } cases[] = {
      {"missing remote file", {}, "TRANSACTIONS.TXT", "", false, "Receiving file ...", false},
      {"name leaving the folder", {}, "../TRANSACTIONS.TXT", "", false, "Receiving file ...", false},
      {"connection dropped mid-file", test::withOptions([](FtpServerOptions &o) { o.dropAfter = 6000; }), "DATA.TXT", "", false,
       "File not downloaded!", true},
      {"file cut short", test::withOptions([](FtpServerOptions &o) { o.truncateAfter = 4000; }), "DATA.TXT", "", false, "File not downloaded!", true},
      {"file grew after the listing", {}, "DATA.TXT", "", true, "File not downloaded!", false},
      {"local disk full", {}, "DATA.TXT", "full", false, "File not downloaded!", false},
      {"local name is a device", {}, "DATA.TXT", "/dev/full", false, "File 'DATA.TXT' niet received", false},
      {"local folder missing", {}, "DATA.TXT", "/nonexistent-folder/x.txt", false, "File 'DATA.TXT' niet received",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    start(c.server);
    FtpTestServer::write(remote("DATA.TXT"), FtpTestServer::bytes(20000));
    connect();
    ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
    if (c.growAfterListing)
      FtpTestServer::write(remote("DATA.TXT"), FtpTestServer::bytes(20100));
    // "full": a disk that takes only the first 8 KiB of the file.
    const bool full = c.localPath == "full";
    std::string target = c.localPath.empty() || full ? local("DATA.TXT") : c.localPath;
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto xfsz = std::signal(SIGXFSZ, full ? SIG_IGN : SIG_DFL);
    if (full) {
      rlimit small = before;
      small.rlim_cur = 8192;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    EXPECT_FALSE(ftp->GETLOWLEVEL(c.remoteName, target));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    std::signal(SIGXFSZ, xfsz);
    EXPECT_EQ(ftp->STATUS(), c.status);
    EXPECT_NE(ftp->Error(), 0);
    EXPECT_FALSE(ftp->ErrorMsg().empty());
    EXPECT_EQ(boxes.size(), c.warningBox ? 1u : 0u);
    if (c.warningBox && !boxes.empty()) {
      EXPECT_EQ(boxes[0], ftp->ErrorMsg()) << "the connection's own reason";
    }
    EXPECT_FALSE(fs::exists(server->root + "../TRANSACTIONS.TXT"));
    // The session is still usable for the next request.
    FtpTestServer::write(remote("after.txt"), "ok");
    ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
    EXPECT_TRUE(ftp->GETLOWLEVEL("after.txt", local("after.txt"))) << ftp->ErrorMsg();
    ftp.reset();
    server.reset();
  }
}

// Whether or not the server answers SIZE: a download that ends short of the
// listed size is a transfer cut short, with the warning box; a growing
// download of a file appended to after the listing (before SIZE or at RETR)
// gets the whole file as the server sends it, and tells the size the server
// gave, while a whole download refuses the longer file. The session goes on
// working after each. (A whole download of a file grown at RETR is left out:
// a client that knew the old size from SIZE may stop at it before the
// server has sent the rest.)
TEST_F(QlFtpTest, ShortAndGrownFilesAreToldTheSameWithOrWithoutSize) {
  const std::string listed = FtpTestServer::bytes(21000);
  const std::string added = "01\t09/03/26\t23:59\tX1004\t0\tT001\n";
  const std::string cutShort(ftp::kCutShortText);
  struct Case {
    const char *what;
    QL_FTP::Take take;
    std::optional<long> truncateAfter;
    const char *appendOn; // nullptr: the file stays as listed
    bool done;
  } cases[] = {
      {"as listed, growing", QL_FTP::Take::Growing, {}, nullptr, true},
      {"cut short, growing", QL_FTP::Take::Growing, 4000, nullptr, false},
      {"cut short, whole", QL_FTP::Take::Whole, 4000, nullptr, false},
      {"grown before SIZE, growing", QL_FTP::Take::Growing, {}, "SIZE", true},
      {"grown at RETR, growing", QL_FTP::Take::Growing, {}, "RETR", true},
      {"grown before SIZE, whole", QL_FTP::Take::Whole, {}, "SIZE", false},
  };
  for (const bool refuseSize : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (refuseSize ? ", SIZE refused" : ", SIZE answered"));
      boxes.clear();
      FtpServerOptions opt;
      opt.refuseSize = refuseSize;
      opt.truncateAfter = c.truncateAfter;
      if (c.appendOn)
        opt.append = {{c.appendOn, added}};
      start(opt);
      FtpTestServer::write(remote("DATA.TXT"), listed);
      connect();
      ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
      EXPECT_EQ(ftp->GETLOWLEVEL("DATA.TXT", local("DATA.TXT"), c.take), c.done) << ftp->ErrorMsg();
      if (c.done) {
        EXPECT_EQ(ftp->Error(), 0) << ftp->ErrorMsg();
        const std::string whole = listed + (c.appendOn ? added : "");
        EXPECT_EQ(FtpTestServer::read(local("DATA.TXT")), whole);
        EXPECT_EQ(ftp->received().bytes, static_cast<std::int64_t>(whole.size()));
        // SIZE comes before RETR: a punch at RETR is not in it.
        const std::size_t announced = listed.size() + (c.appendOn && c.appendOn == std::string("SIZE") ? added.size() : 0);
        EXPECT_EQ(ftp->received().announced,
                  refuseSize ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(announced)));
        EXPECT_TRUE(boxes.empty());
      } else if (c.truncateAfter) {
        EXPECT_EQ(ftp->ErrorMsg(), cutShort);
        EXPECT_EQ(boxes, std::vector<std::string>{cutShort});
      } else {
        EXPECT_NE(ftp->Error(), 0);
      }
      EXPECT_EQ(FtpTestServer::read(remote("DATA.TXT")), listed + (c.appendOn ? added : "")) << "left on the server";
      FtpTestServer::write(remote("after.txt"), "ok");
      ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
      EXPECT_TRUE(ftp->GetFile("after.txt", local("after.txt"), false)) << ftp->ErrorMsg();
      if (c.done) {
        EXPECT_EQ(server->count("login term"), 1) << "a transfer the server ended keeps its connection";
      }
      ftp.reset();
      server.reset();
    }
  }
}

// A listing that broke off or stalled is no listing at all, never an empty
// folder; a 550 answer to LIST is how some servers say "no files".
TEST_F(QlFtpTest, AListingThatFailsIsNotAnEmptyFolder) {
  const struct {
    const char *fault;
    bool listed;
    int error;
  } cases[] = {
      {"drop", false, 0},  // whichever way libcurl tells the lost connection
      {"abort", false, ftp::kSessionDropped},
      {"stall", false, ftp::kTimeout},
      {"550", true, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    start(test::withOptions([&](FtpServerOptions &o) { o.listFault = c.fault; }));
    ftp->session().setTimeouts({5, 10, 2, 1024});
    FtpTestServer::write(remote("TRANSACTIONS.TXT"), "a\r\n");
    connect();
    const auto listing = ftp->GETDIRECTORY("*.*");
    EXPECT_EQ(server->awaitCount(std::string("list ") + c.fault, 1), 1);
    EXPECT_EQ(listing.has_value(), c.listed);
    EXPECT_TRUE(ftp->directory().empty());
    EXPECT_EQ(ftp->GETSIZE(std::string("TRANSACTIONS.TXT")), 0);
    if (c.listed) {
      EXPECT_TRUE(listing->empty());
      EXPECT_EQ(ftp->Error(), 0);
    } else {
      EXPECT_NE(ftp->Error(), 0);
      if (c.error) {
        EXPECT_EQ(ftp->Error(), c.error) << ftp->ErrorMsg();
      }
      EXPECT_FALSE(ftp->ErrorMsg().empty());
    }
    ftp.reset();
    server.reset();
  }
}

// Under the low-speed bound on average over its window a download stops like
// a stalled one, however long the server would keep it going: a trickle, and
// bursts that each come within the window. These bursts are each more than 5
// seconds' worth of the limit, so a check of the last few seconds' speed is
// reset by every one; over the 8 s window they average 929 bytes a second. A
// steady transfer above the bound is not cut.
TEST_F(QlFtpTest, ADownloadUnderTheLowSpeedBoundStops) {
  const struct {
    const char *what;
    FtpServerOptions opt;
    long window; // seconds
    bool stopped;
  } cases[] = {
      {"2 bytes a second", test::withOptions([](FtpServerOptions &o) { o.trickle = 2; }), 2, true},
      {"6,500 bytes every 7 s", test::withOptions([](FtpServerOptions &o) { o.burst = {{6500, 7}}; }), 8, true},
      {"a steady 2,048 bytes a second", test::withOptions([](FtpServerOptions &o) { o.burst = {{256, 0.125}}; }), 2,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start(c.opt);
    ftp->session().setTimeouts({5, 10, c.window, 1024});
    const std::string content = FtpTestServer::bytes(c.stopped ? 40000 : 8000);
    FtpTestServer::write(remote("DATA.TXT"), content);
    connect();
    ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
    const auto start = std::chrono::steady_clock::now();
    const bool got = ftp->GETLOWLEVEL("DATA.TXT", local("DATA.TXT"));
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.stopped) {
      EXPECT_FALSE(got);
      EXPECT_LT(took, std::chrono::seconds(c.window + 3)) << "at the end of the first window";
      EXPECT_EQ(ftp->Error(), ftp::kTimeout);
      EXPECT_EQ(ftp->ErrorMsg(), "Tempo scaduto: il trasferimento si è fermato o è rimasto in media sotto 1024 byte "
                                 "al secondo per " +
                                     std::to_string(c.window) + " secondi.");
      EXPECT_EQ(ftp->STATUS(), "File not downloaded!");
    } else {
      EXPECT_TRUE(got) << ftp->ErrorMsg();
      EXPECT_GT(took, std::chrono::seconds(3)) << "the transfer really was slow";
      EXPECT_EQ(FtpTestServer::read(local("DATA.TXT")), content);
    }
    ftp.reset();
    server.reset();
  }
}

// An upload has the same bound, on the bytes it sends: a server that takes
// them below it stops the upload within the window, and one that takes
// them steadily above it is not cut, though the upload lasts several
// windows. Once every byte is on its way (a small upload goes at once into
// the sockets' buffers), only the server's confirmation is awaited, for
// the time any reply is; a server that never gets to it is told as silent.
TEST_F(QlFtpTest, AnUploadUnderTheLowSpeedBoundStops) {
  const long window = 2;
  const std::string slow = "Tempo scaduto: il trasferimento si è fermato o è rimasto in media sotto 1024 byte al "
                           "secondo per 2 secondi.";
  const struct {
    const char *what;
    long readLimit; // bytes a second
    std::size_t size;
    long reply;        // seconds a reply is awaited
    std::string error; // "" when it is sent
    long within;       // seconds it takes at most (at least, when sent)
  } cases[] = {
      {"8 MiB read at 200 bytes a second", 200, std::size_t{8} << 20, 10, slow, window + 2},
      {"20 KiB read at 200 bytes a second", 200, std::size_t{20} << 10, 2, ftp::messageFor(ftp::kTimeout), 4},
      {"2 MiB read at 256 KiB a second", 256 << 10, std::size_t{2} << 20, 20, "", 3 * window},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start(test::withOptions([&](FtpServerOptions &o) { o.readLimit = c.readLimit; }));
    connect();
    ftp->session().setTimeouts({5, c.reply, window, 1024});
    const std::string content = FtpTestServer::bytes(c.size);
    const auto start = std::chrono::steady_clock::now();
    const bool sent = ftp->PutData(content, "UP.TXT");
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << ftp->ErrorMsg();
      EXPECT_GT(took, std::chrono::seconds(c.within)) << "the transfer really was slow";
      EXPECT_TRUE(FtpTestServer::read(remote("UP.TXT")) == content) << "the server has it whole";
    } else {
      EXPECT_FALSE(sent);
      EXPECT_LT(took, std::chrono::seconds(c.within));
      EXPECT_EQ(ftp->Error(), ftp::kTimeout);
      EXPECT_EQ(ftp->ErrorMsg(), c.error);
    }
    ftp.reset();
    server.reset();
  }
}

TEST_F(QlFtpTest, OwnerStopsADownloadAndAnUpload) {
  start();
  FtpTestServer::write(remote("DATA.TXT"), FtpTestServer::bytes(20000));
  connect();
  ASSERT_TRUE(ftp->GETDIRECTORY("*.*"));
  window.stopAfterSteps = 2;
  EXPECT_FALSE(ftp->GETLOWLEVEL("DATA.TXT", local("DATA.TXT")));
  EXPECT_EQ(window.steps, 2);
  EXPECT_EQ(ftp->STATUS(), "File not downloaded!");
  EXPECT_EQ(ftp->Error(), ftp::kOperationCancelled);
  EXPECT_EQ(window.captions.back(), "");

  window = OwnerWindow{};
  window.stopAfterSteps = 2;
  FtpTestServer::write(local("big.txt"), FtpTestServer::bytes(20000));
  EXPECT_FALSE(ftp->PUTLOWLEVEL(local("big.txt"), "BIG.TXT"));
  EXPECT_EQ(ftp->STATUS(), "File not send!");
  EXPECT_EQ(ftp->Error(), ftp::kOperationCancelled);
  EXPECT_FALSE(fs::exists(remote("BIG.TXT"))); // the partial file is removed
  EXPECT_THAT(window.infos, Contains("Verwijder partiele download!"));
}

TEST_F(QlFtpTest, FailedUploads) {
  // The server runs out of space part-way: only its final answer says so.
  start(test::withOptions([](FtpServerOptions &o) { o.storeLimit = 5000; }));
  connect();
  FtpTestServer::write(local("big.txt"), FtpTestServer::bytes(12000));
  EXPECT_FALSE(ftp->PUTLOWLEVEL(local("big.txt"), "BIG.TXT"));
  EXPECT_EQ(ftp->STATUS(), "File not send!");
  EXPECT_NE(ftp->Error(), 0);
  EXPECT_FALSE(fs::exists(remote("BIG.TXT")));
  EXPECT_THAT(window.infos, Contains("Verwijder partiele download!"));

  // A local file that does not open: nothing happens at all.
  window = OwnerWindow{};
  ftp->STATUS("prima");
  EXPECT_FALSE(ftp->PUTLOWLEVEL(local("missing.txt"), "X.TXT"));
  EXPECT_EQ(ftp->STATUS(), "prima");
  EXPECT_TRUE(window.bar.empty());

  // A remote name the server refuses.
  FtpTestServer::write(local("small.txt"), "x");
  EXPECT_FALSE(ftp->PUTLOWLEVEL(local("small.txt"), "a\r\nDELE x"));
  EXPECT_EQ(ftp->Error(), 12016);
  EXPECT_EQ(ftp->STATUS(), "File not send!");
}

TEST_F(QlFtpTest, WholeFileGetKeepsAnExistingLocalFile) {
  start();
  FtpTestServer::write(remote("upp000121.uuu"), "package");
  FtpTestServer::write(local("upp000121.uuu"), "already here");
  connect();
  EXPECT_FALSE(ftp->GetFile("upp000121.uuu", local("upp000121.uuu"), true));
  EXPECT_EQ(ftp->Error(), ftp::kFileExists);
  EXPECT_EQ(FtpTestServer::read(local("upp000121.uuu")), "already here");
  EXPECT_TRUE(ftp->GetFile("upp000121.uuu", local("upp000121.uuu"), false));
  EXPECT_EQ(FtpTestServer::read(local("upp000121.uuu")), "package");
  EXPECT_FALSE(ftp->GetFile("missing.uuu", local("missing.uuu"), false));
  EXPECT_FALSE(fs::exists(local("missing.uuu")));
}

TEST_F(QlFtpTest, OwnerWithoutCallbacksOrGoneDuringTheTransfer) {
  start();
  std::string data = FtpTestServer::bytes(20000);
  FtpTestServer::write(remote("DATA.TXT"), data);

  // No call-back at all: the transfer runs, the texts are only stored.
  auto bare = std::make_shared<QlFtpOwner>();
  {
    QL_FTP client(bare);
    ASSERT_TRUE(client.ConnectRemote("127.0.0.1", server->user, server->password, server->port));
    ASSERT_TRUE(client.GETDIRECTORY("*.*"));
    EXPECT_TRUE(client.GETLOWLEVEL("DATA.TXT", local("a.txt")));
    EXPECT_EQ(client.STATUS(), "File downloaded");
  }

  // The owner window closes while window events run between two blocks.
  auto *gone = new OwnerWindow;
  auto callbacks = gone->callbacks();
  QL_FTP client(callbacks);
  ASSERT_TRUE(client.ConnectRemote("127.0.0.1", server->user, server->password, server->port));
  ASSERT_TRUE(client.GETDIRECTORY("*.*"));
  setEventPump([&] {
    if (gone && gone->steps > 0) {
      callbacks.reset();
      delete gone;
      gone = nullptr;
    }
  });
  EXPECT_TRUE(client.GETLOWLEVEL("DATA.TXT", local("b.txt")));
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(client.OWNER(), nullptr);
  EXPECT_EQ(FtpTestServer::read(local("b.txt")), data);
  EXPECT_EQ(client.STATUS(), "File downloaded");
}

} // namespace
} // namespace vdz

namespace vdz {
namespace {

// The updater's window offers only its bar, which rests at 1.
TEST_F(QlFtpTest, UpdaterBarRestsAtOne) {
  start();
  FtpTestServer::write(remote("vodrik.exe"), FtpTestServer::bytes(5000));
  auto updater = std::make_shared<QlFtpOwner>();
  updater->FTPPROGRESS = [this]() -> QlProgressBar * { return &window; };
  QL_FTP client(updater);
  client.setBarRestPosition(1);
  ASSERT_TRUE(client.ConnectRemote("127.0.0.1", server->user, server->password, server->port));
  ASSERT_TRUE(client.GETDIRECTORY("*.*"));
  ASSERT_TRUE(client.GETLOWLEVEL("vodrik.exe", local("vodrik.exe")));
  EXPECT_THAT(window.bar, ElementsAre("range 1..4", "position 1", "show", "step", "step", "step", "position 1"));
  EXPECT_TRUE(window.captions.empty());
}

} // namespace
} // namespace vdz
