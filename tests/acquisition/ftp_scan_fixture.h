#pragma once
// The acquisition run against loopback FTP terminals: a server serving
// TRANSACTIONS.TXT, set up as the installation's FTP terminal port, and the
// terminal lines that name it. The connection attempts move the fixed clock
// instead of sleeping.
#include "acquisition/FtpTerminal.h"

#include "scan_fixture.h"
#include "shell/services/QlHelpers.h"
#include "support/ftp_server.h"

#include <functional>
#include <memory>

namespace scan_test {

using vdz::test::FtpServerOptions;
using vdz::test::FtpTestServer;

inline const Lines kThree = {punch(1, "08:00"), punch(2, "08:05"), punch(3, "08:10:30")};

inline std::string joined(const Lines &lines, const char *end) {
  std::string s;
  for (const auto &l : lines)
    s += l + end;
  return s;
}

// Punch number i of a terminal, a minute after the one before, badges 1 to
// 5 in turn: its line in the terminal's file, and the row it is stored as.
inline std::string punchLine(int i) {
  return punch(1 + i % 5, vdz::StrZero(i / 60, 2) + ":" + vdz::StrZero(i % 60, 2));
}
inline std::string punchRow(int i) {
  return "100" + std::to_string(1 + i % 5) + " 09/03/26 " + vdz::StrZero(i / 60, 2) + ":" + vdz::StrZero(i % 60, 2);
}
// The first `n` of them: the lines, and the rows sorted as punches() lists them.
struct PunchFile {
  Lines lines;
  Lines rows;
};
inline PunchFile punchFile(int n) {
  PunchFile f;
  for (int i = 0; i < n; ++i) {
    f.lines.push_back(punchLine(i));
    f.rows.push_back(punchRow(i));
  }
  std::sort(f.rows.begin(), f.rows.end());
  return f;
}

// Options of a table's row with SIZE answered or refused.
template <class Set> FtpServerOptions withSize(bool refuseSize, Set set) {
  return vdz::test::withOptions([&](FtpServerOptions &o) {
    o.refuseSize = refuseSize;
    set(o);
  });
}
inline std::string sizeName(bool refuseSize) { return refuseSize ? ", SIZE refused" : ", SIZE answered"; }

// Answers every warning box with OK while it lives, telling `seen` the
// box's text first, as the client's boxes would wait for an operator.
class AnsweredBoxes {
public:
  explicit AnsweredBoxes(std::function<void(const std::string &)> seen = {}) {
    vdz::setTextBoxHandler([seen = std::move(seen)](vdz::QlBoxKind, const std::string &text, vdz::QlOwner) {
      if (seen)
        seen(text);
      return 1;
    });
  }
  ~AnsweredBoxes() { vdz::setTextBoxHandler({}); }
  AnsweredBoxes(const AnsweredBoxes &) = delete;
  AnsweredBoxes &operator=(const AnsweredBoxes &) = delete;
};

class FtpScan : public ScanFixture {
protected:
  void SetUp() override {
    ScanFixture::SetUp();
    vdz::setFtpRetryWait([this](std::chrono::milliseconds pause) {
      waits_.push_back(clock_.current().secondsOfDay() - 36000);
      clock_.advanceSeconds(pause.count() / 1000.0);
    });
  }
  void TearDown() override { vdz::setFtpRetryWait({}); }

  // The server with TRANSACTIONS.TXT holding `lines` (LF ends, as the
  // terminals write them), set up as the installation's FTP terminal port.
  std::unique_ptr<FtpTestServer> server(const FtpServerOptions &opt = {}, const Lines &lines = kThree) {
    auto s = std::make_unique<FtpTestServer>(opt);
    FtpTestServer::write(s->root + "TRANSACTIONS.TXT", joined(lines, "\n"));
    ftpSettings(s->port, s->user);
    return s;
  }
  // A terminal line; the port written after ":" is not the server's.
  static std::string ftpTerminal(const std::string &name, const FtpTestServer &s,
                                 const std::string &host = "127.0.0.1:21") {
    return name + ",F," + host + ",1," + s.password + ",1";
  }

  Lines rawCopies() const {
    Lines out;
    for (const auto &e : std::filesystem::directory_iterator(folder_->data()))
      if (e.path().filename().string().ends_with("F.txt"))
        out.push_back(e.path().filename().string());
    return out;
  }

  std::vector<double> waits_;
};

} // namespace scan_test
