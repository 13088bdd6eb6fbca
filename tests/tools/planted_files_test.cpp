// Something other than a file planted where the programs read in the data
// folder: a named pipe, a Unix socket, a folder, and a device behind a link
// where the name's link is followed. Opening a pipe for reading waits for a
// writer, so every job runs as a separate process with a hard time limit:
// each must end on its own, refuse the name and say so.
#include "platform/profile.h"
#include "support/data_folder.h"
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

enum class Kind { Pipe, Socket, Folder, DeviceLink };

// Puts `kind` at `path`; false when it could not be made.
bool plant(Kind kind, const std::string &path) {
  switch (kind) {
  case Kind::Pipe:
    return ::mkfifo(path.c_str(), 0644) == 0;
  case Kind::Socket: {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
      return false;
    path.copy(addr.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket's name stays in the folder once its descriptor is closed.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    return (fd < 0 || ::close(fd) == 0) && bound;
  }
  case Kind::Folder:
    return ::mkdir(path.c_str(), 0755) == 0;
  case Kind::DeviceLink:
    return ::symlink("/dev/null", path.c_str()) == 0;
  }
  return false;
}

const char *kindName(Kind kind) {
  switch (kind) {
  case Kind::Pipe:
    return "pipe";
  case Kind::Socket:
    return "socket";
  case Kind::Folder:
    return "cartella";
  case Kind::DeviceLink:
    return "collegamento a /dev/null";
  }
  return "";
}

// A job of the tool and the name of the data folder it reads.
struct Job {
  std::string name;              // file name in the data folder
  std::vector<std::string> args; // "@" stands for the file's full path
  bool followsLinks;             // a link at the name is followed to its target
  std::string aside;             // the name a refused file is set aside as, if any
};

TEST(PlantedFiles, EveryJobRefusesWhatIsNoFileAndEnds) {
  vdz::testing::ScratchDataFolder folder;
  ASSERT_EQ(folder.create(false), "");
  const std::string data = folder.data();
  // The update check looks for updates over FTP.
  ASSERT_TRUE(vdz::profile::write(data + "rovu.ini", "Srv", "Ftp", "0"));

  const std::string leftOver = "term2026030930000.txt";
  const Job jobs[] = {
      {leftOver, {"scan", "A"}, false, "non_importabile_" + leftOver},
      {"ftpar.ini", {"update-check"}, true, ""},
      {"term.ini", {"terminals"}, true, ""},
      {"timbrature.txt", {"import", "@"}, true, ""},
      {"rovu.ini", {"scan", "A"}, true, ""},
  };
  for (const Job &job : jobs) {
    for (const Kind kind : {Kind::Pipe, Kind::Socket, Kind::Folder, Kind::DeviceLink}) {
      if (kind == Kind::DeviceLink && !job.followsLinks)
        continue; // a link there is refused as a link (tested with the scan)
      SCOPED_TRACE(job.args.front() + " con " + kindName(kind) + " al posto di " + job.name);
      const std::string path = data + job.name;
      const std::string saved = path + ".salvato";
      std::error_code ec;
      fs::rename(path, saved, ec); // the real file, when there is one, comes back after the case
      ASSERT_TRUE(plant(kind, path));
      const std::string marker = data + "term2026030930000.run";
      if (!job.aside.empty())
        std::ofstream{marker};

      std::vector<std::string> args = job.args;
      std::replace(args.begin(), args.end(), std::string("@"), path);
      const vdz::testing::ProgramRun r =
          vdz::testing::runTool(VDZ_TOOL, folder.prog(), args, folder.root() + "out.txt", false, kLimit);
      EXPECT_FALSE(r.timedOut) << "still waiting after " << kLimit.count() << " s";
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(path + " non è un file regolare"), std::string::npos) << r.out;

      if (!job.aside.empty()) {
        // Set aside as any file the import refuses; its marker goes.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(data + job.aside)));
        EXPECT_FALSE(fs::exists(marker));
        fs::remove_all(data + job.aside, ec);
      }
      fs::remove_all(path, ec);
      fs::remove_all(marker, ec);
      if (fs::exists(saved))
        fs::rename(saved, path);
    }
  }
}

} // namespace
