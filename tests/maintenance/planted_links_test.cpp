// Every writer of the shared data folder against a symbolic link planted at
// the names it writes (and at the next names of a series that can be
// foreseen): the file the link points to, a private file of this user, stays
// as it was, nothing of it reaches the data folder, and the user is told
// which name was refused.
#include "acquisition/scan_fixture.h"

#include "acquisition/AcquisitionRun.h"
#include "maintenance/Files.h"
#include "maintenance/Maintenance.h"
#include "platform/fsutil.h"
#include "reports/pdf/Razev.h"
#include "shell/services/FileIni.h"
#include "shell/services/Log.h"
#include "support/ftp_server.h"
#include "updater/Vodrik.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using scan_test::Lines;
using vdz::G;
using vdz::test::FtpTestServer;

constexpr const char *kSecretLine = "segreto di casa\r\n";

// The report writer with its raw output open to the test.
class RawPdf : public vdz::reports::RAZEV {
public:
  RawPdf() : RAZEV("P", "mm", G().DIRPROG, {}) {}
  using RAZEV::BUFOUT_;
};

class PlantedLinks : public scan_test::ScanFixture {
protected:
  void SetUp() override {
    ScanFixture::SetUp();
    ASSERT_FALSE(home_.path().empty());
    secret_ = home_.path() + "/profilo";
    std::string text;
    for (int i = 0; i < 600; ++i)
      text += kSecretLine;
    std::ofstream(secret_, std::ios::binary) << text;
    ASSERT_EQ(::chmod(secret_.c_str(), 0600), 0);
  }

  // Names a link to the private file at `name` of the data folder.
  void plant(const std::string &name) const {
    std::error_code ec;
    fs::remove(folder_->data() + name, ec);
    fs::create_symlink(secret_, folder_->data() + name, ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
  }

  // An FTP terminal whose server holds a file of punches.
  void ftpTerminal() {
    server_ = std::make_unique<FtpTestServer>();
    FtpTestServer::write(server_->root + "TRANSACTIONS.TXT", "01\t09/03/26\t08:00\tX1001\t0\tFtp\n");
    ftpSettings(server_->port, server_->user);
    writeTermIni({"Ftp,F,127.0.0.1,1," + server_->password + ",1"});
  }

  // Acquisition copies kept as regular files.
  size_t rawCount() const {
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(folder_->data()))
      n += e.path().filename().string().ends_with("F.txt") && fs::is_regular_file(fs::symlink_status(e.path()));
    return n;
  }

  // Everything the user can read of the run: boxes, the window's lines, the
  // data folder's log and the program folder's.
  std::string seen() const {
    std::string all;
    for (const auto &e : rec_.entries())
      all += e.text + "\n";
    for (const std::string &l : lines_)
      all += l + "\n";
    for (const std::string &s : notes_)
      all += s + "\n";
    for (const std::string &log : {folder_->data() + "rovu.log", folder_->prog() + "voerror.log"})
      if (fs::is_regular_file(fs::symlink_status(log)))
        all += vdz::testing::logText(log);
    return all;
  }

  // True when no regular file under `folder` holds a line of the private
  // file.
  bool holdsNoSecret(const std::string &folder) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && !it->is_symlink() &&
          vdz::testing::readAll(it->path().string()).find(kSecretLine) != std::string::npos) {
        ADD_FAILURE() << it->path() << " holds the private file's lines";
        return false;
      }
    return true;
  }

  vdz::testing::ScratchFolder home_{"vdz-home"};
  std::string secret_;
  std::unique_ptr<FtpTestServer> server_;
  std::vector<std::string> notes_; // what a writer answered its caller
};

// The names "<prefix><yyyymmdd><seconds from midnight + i><suffix>" for
// the next 31 seconds of the fixture's clock (10:00:00).
std::vector<std::string> nextSeconds(const std::string &prefix, const std::string &suffix) {
  std::vector<std::string> names;
  for (int i = 0; i <= 30; ++i)
    names.push_back(prefix + "20260309" + std::to_string(36000 + i) + suffix);
  return names;
}

TEST_F(PlantedLinks, NoWriterGoesThroughALinkAndTheUserIsTold) {
  struct Writer {
    const char *what;
    std::function<std::vector<std::string>()> names; // planted in the data folder
    std::function<void()> act;
    std::string told; // a line the user reads, "<data>" for the data folder; empty: nothing refused
  };
  const Writer writers[] = {
      {"a log line", [] { return std::vector<std::string>{"rovu.log"}; },
       [] { vdz::LOGG("e", "Sessione aperta"); },
       "Non scritto in <data>rovu.log è un collegamento simbolico: Sessione aperta"},
      {"the logs' clean-up at start", [] { return std::vector<std::string>{"presl.log"}; },
       [] { vdz::LOGCLE(); }, "Pulizia non eseguita: <data>presl.log è un collegamento simbolico"},
      {"the FTP terminal's download, any letter case", [] { return std::vector<std::string>{"transactions.txt"}; },
       [this] {
         ftpTerminal();
         run();
       },
       "Impossibile scrivere <data>transactions.txt è un collegamento simbolico !"},
      {"the acquisition file of a run", [] { return nextSeconds("term", ".txt"); },
       [this] {
         ftpTerminal();
         run();
         EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"}) << "read into a file of a free name";
       },
       ""},
      {"the mark of an acquisition file", [] {
         std::vector<std::string> names;
         for (const std::string &n : nextSeconds("term", ".txt"))
           names.push_back(vdz::acquisitionMarker(n));
         return names;
       },
       [this] {
         ftpTerminal();
         run();
         EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"}) << "read into a file of a free name";
       },
       ""},
      {"a left-over acquisition file", [] { return std::vector<std::string>{"term2026030935000.txt"}; },
       [this] {
         std::ofstream(folder_->data() + vdz::acquisitionMarker("term2026030935000.txt"));
         ftpTerminal();
         run();
         // The link is set aside, never read, and the terminal is read all the same.
         EXPECT_EQ(punches(), Lines{"1001 09/03/26 08:00"});
       },
       "Impossibile importare il file term2026030935000.txt di una scansione interrotta: "
       "<data>term2026030935000.txt è un collegamento simbolico"},
      {"the raw copy of a download", [] { return nextSeconds("term", "F.txt"); },
       [this] {
         ftpTerminal();
         run();
         EXPECT_EQ(rawCount(), 1u) << "kept under the first free name";
       },
       ""},
      {"the date and time file of the maintenance", [] {
         std::vector<std::string> names;
         for (int s = 0; s <= 30; ++s)
           names.push_back("DATETIME202603091000" + std::string(s < 10 ? "0" : "") + std::to_string(s) + ".txt");
         return names;
       },
       [this] {
         vdz::testing::actAs("amministratore", "PC1");
         G().LIVOPER = "Z";
         ftpTerminal();
         const vdz::MaintenanceOutcome out = vdz::runMaintenance({false, false, true, false});
         EXPECT_TRUE(out.errors.empty());
         EXPECT_EQ(FtpTestServer::read(server_->root + "DATETIME20260309100000.txt"), "Vudadoze ZEV Murro");
       },
       ""},
      {"a report", [] { return std::vector<std::string>{"PrRovu.pdf"}; },
       [this] {
         RawPdf pdf;
         pdf.BUFOUT_("%PDF-1.3\n");
         EXPECT_THROW(pdf.OUTPUT(folder_->data() + "PrRovu.pdf"), vdz::reports::RazevError);
       },
       "Impossibile creare il file: <data>PrRovu.pdf è un collegamento simbolico"},
      {"a backup's source", [] { return std::vector<std::string>{"term.ini"}; },
       [this] {
         notes_.push_back(vdz::maint::copyFile(folder_->data() + "term.ini", home_.path() + "/copia.ini"));
       },
       "lettura di <data>term.ini è un collegamento simbolico"},
      {"a backup's target", [] { return std::vector<std::string>{"copia.ini"}; },
       [this] {
         notes_.push_back(vdz::maint::copyFile(folder_->data() + "rovu.ini", folder_->data() + "copia.ini"));
       },
       "scrittura di <data>copia.ini è un collegamento simbolico"},
      {"the lock file of a shared INI file", [] { return std::vector<std::string>{"rovu.ini.lck"}; },
       [] {
         EXPECT_FALSE(vdz::FILEINI(G().INIDATI).WRITESTRING("Srv", "Prova", "1"));
       },
       "Impossibile scrivere <data>rovu.ini: <data>rovu.ini.lck è un collegamento simbolico"},
      {"the updater's log", [] { return std::vector<std::string>{"upmerl.log"}; },
       [this] {
         vdz::vodrik::RunParams p;
         p.UPMAIN = folder_->data();
         p.UPLOC = folder_->prog();
         vdz::vodrik::LOGG(p, "000123 [PC1:op] - OK");
       },
       "Non scritto in <data>upmerl.log è un collegamento simbolico: 000123 [PC1:op] - OK"},
  };
  for (const Writer &w : writers) {
    SCOPED_TRACE(w.what);
    freshFolder();
    lines_.clear();
    notes_.clear();
    rec_.clear();
    const std::string before = vdz::testing::readAll(secret_);
    for (const std::string &name : w.names())
      plant(name);
    w.act();
    server_.reset();

    EXPECT_EQ(vdz::testing::readAll(secret_), before);
    struct stat st {};
    ASSERT_EQ(::stat(secret_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(holdsNoSecret(folder_->root()));
    if (!w.told.empty()) {
      std::string told = w.told;
      for (size_t at; (at = told.find("<data>")) != std::string::npos;)
        told.replace(at, 6, folder_->data());
      EXPECT_NE(seen().find(told), std::string::npos) << "told: " << told << "\nseen:\n" << seen();
    }
  }
}

} // namespace
