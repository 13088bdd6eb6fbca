#pragma once
// A data folder with the demonstration employees, a fixed clock, term.ini
// and install.cfg written by the test, and a run of the acquisition whose
// message lines are kept in the order added.
#include "acquisition/AcquisitionRun.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace scan_test {

using Lines = std::vector<std::string>;
using vdz::tables::TableServer;

// Punch lines of known badges (employees 1001 to 1005 of the demo folder).
inline std::string punch(int employee, const std::string &time) {
  return "01\t09/03/26\t" + time + "\tX100" + std::to_string(employee) + "\t0\tT001";
}

struct JournalRow {
  std::string tp, automatic, desprov, note;
  long numr = 0;
  bool operator==(const JournalRow &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const JournalRow &r) {
  return o << "{" << r.tp << "|" << r.automatic << "|" << r.desprov << "|" << r.numr << "|" << r.note << "}";
}

class ScanFixture : public ::testing::Test {
protected:
  // 10:00:00: the acquisition file of a run is term2026030936000.txt.
  static constexpr const char *kFile = "term2026030936000.txt";

  void SetUp() override { freshFolder(); }

  // A new data folder in place of the last one, at 10:00:00 again.
  void freshFolder() {
    clock_.set({vdz::Date::fromYmd(2026, 3, 9), 10, 0, 0});
    folder_.reset();
    folder_.emplace();
    ASSERT_EQ(folder_->create(true, &clock_), "");
    vdz::testing::actAs("ROSSI", "PC1");
    vdz::G().LIVOPER = "M";
  }

  void writeTermIni(const Lines &terminals) const {
    std::ofstream f(folder_->data() + "term.ini", std::ios::binary);
    f << "[Term]\r\nN=" << terminals.size() << "\r\n";
    for (size_t i = 0; i < terminals.size(); ++i)
      f << i + 1 << "=" << vdz::textcodec::fromUtf8(terminals[i]) << "\r\n"; // the file is Windows-1252
  }
  // The FTP terminals' port and login name, as the installation sets them.
  void ftpSettings(int port, const std::string &user) const {
    const std::string cfg = folder_->prog() + "install.cfg";
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPTermPort", std::to_string(port)));
    ASSERT_TRUE(vdz::profile::write(cfg, "Installazione", "FTPTERMUSR", user));
  }

  vdz::ScanResult run(const std::string &mode = "M",
                      std::chrono::milliseconds socketTimeout = std::chrono::milliseconds(3000)) {
    lines_.clear();
    vdz::ScanHooks hooks;
    hooks.mode = mode;
    hooks.ADDINFO = [this](const std::string &t) { lines_.push_back(t); };
    hooks.ftpOwner = ftpOwner_;
    hooks.socketTimeout = socketTimeout;
    return vdz::GETFILE(hooks);
  }

  // The message lines of the last run that do not come from the FTP client.
  Lines said() const {
    Lines out;
    for (const auto &l : lines_)
      if (!l.starts_with("[FTP] "))
        out.push_back(l);
    return out;
  }

  static std::vector<JournalRow> journal() {
    vdz::tables::REPIN t(vdz::tableFolders(), TableServer::Mode::SharedReadOnly);
    std::vector<JournalRow> rows;
    for (t.goTop(); !t.eof(); t.skip(1))
      rows.push_back({vdz::AllTrim(t.get("TP")), vdz::AllTrim(t.get("AUTO")), vdz::AllTrim(t.get("DESPROV")),
                      vdz::AllTrim(t.get("NOTE")), static_cast<long>(t.num("NUMR"))});
    return rows;
  }
  // "code date time" of every punch, sorted.
  static Lines punches() {
    vdz::tables::MOPERS t(vdz::tableFolders(), TableServer::Mode::SharedReadOnly);
    Lines out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(vdz::AllTrim(t.get("COD")) + " " + t.date("DATA").text() + " " + vdz::AllTrim(t.get("ORA")));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string data(const std::string &name) const { return vdz::testing::readAll(folder_->data() + name); }
  bool inData(const std::string &name) const { return std::filesystem::exists(folder_->data() + name); }

  vdz::clock::ScopedFixedClock clock_{{vdz::Date::fromYmd(2026, 3, 9), 10, 0, 0}};
  std::optional<vdz::testing::ScratchDataFolder> folder_;
  vdz::outside::ScopedRecorder rec_;
  std::shared_ptr<vdz::QlFtpOwner> ftpOwner_ = std::make_shared<vdz::QlFtpOwner>();
  Lines lines_;
};

} // namespace scan_test
