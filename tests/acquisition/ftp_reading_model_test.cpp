// FTP terminals whose file grows, lags behind its listing, is a link, or
// whose transfer ends in an error, scan after scan, against a model of the
// terminal's file: whatever each scan meets, no punch is stored twice, none
// that left the terminal is missing, the file goes exactly when its reading
// saw its end, and the line in the list says why it stays. A last healthy
// scan stores every punch the terminal ever wrote.
#include "ftp_scan_fixture.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <random>
#include <set>

namespace ftp_model {

using namespace scan_test;

// The rows of the complete lines of a terminal file (the model's numbering
// is found back from the line's text).
std::multiset<std::string> rowsIn(const std::string &content, int upTo) {
  std::multiset<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = content.substr(start, end - start);
    for (int i = 0; i < upTo; ++i)
      if (punchLine(i) == line)
        out.insert(punchRow(i));
  }
  return out;
}

enum class Fault { None, Refused451, Dropped, CutShort };
enum class Growth { None, AtSize, AtRetr, AfterDownload };

// What one scan meets.
struct Plan {
  bool refuseSize = false;
  long listShort = 0;
  Fault fault = Fault::None;
  Growth growth = Growth::None;
  bool midLine = false; // the listing finds a line being written; the growth ends it
  int before = 0;       // lines the terminal adds before the scan
  int added = 0;        // lines the growth adds after the line it ends
};

std::string describe(const Plan &p) {
  static const char *faults[] = {"none", "451", "drop", "cut short"};
  static const char *growths[] = {"none", "SIZE", "RETR", "after download"};
  return std::string("SIZE ") + (p.refuseSize ? "refused" : "answered") + ", listing short by " +
         std::to_string(p.listShort) + ", fault " + faults[static_cast<int>(p.fault)] + ", growth " +
         growths[static_cast<int>(p.growth)] + (p.midLine ? " ending a line" : "") + ", " +
         std::to_string(p.before) + " lines before, " + std::to_string(p.added) + " added";
}

class FtpReadingModel : public FtpScan {
protected:
  // The terminal: its file as it stands, and the punches it has written.
  std::string content_;
  int next_ = 0;
  bool link_ = false;

  std::string nextLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += punchLine(next_++) + "\n";
    return s;
  }

  // One scan under `plan`, then the checks. Answers whether the file went.
  bool scan(Plan plan, std::mt19937 &rng) {
    content_ += nextLines(plan.before);
    std::string rest; // of the line being written
    if (plan.midLine) {
      const std::string line = punchLine(next_++);
      const std::size_t cut = std::uniform_int_distribution<std::size_t>(1, line.size() - 1)(rng);
      content_ += line.substr(0, cut);
      rest = line.substr(cut) + "\n";
    }
    const std::string growth = rest + nextLines(plan.added);
    const bool present = !content_.empty();
    const long size = static_cast<long>(content_.size());
    // A listing that shows no byte of the file, or a transfer cut at
    // exactly the lagging listing's size without SIZE, looks to any client
    // like a whole file of that size: those are not scans a reading can
    // tell apart, so the plan leaves them out.
    plan.listShort = size > 1 ? std::min(plan.listShort, size - 1) : 0;
    const long listed = size - plan.listShort;
    long cut = 0;
    if (plan.fault == Fault::CutShort) {
      const long below = plan.refuseSize ? listed : size;
      if (present && below > 0)
        cut = std::uniform_int_distribution<long>(0, below - 1)(rng);
      else
        plan.fault = Fault::None;
    }
    SCOPED_TRACE(describe(plan));

    FtpServerOptions opt;
    opt.refuseSize = plan.refuseSize;
    if (plan.listShort)
      opt.listShort = plan.listShort;
    if (plan.fault == Fault::Refused451)
      opt.failAfter = size;
    if (plan.fault == Fault::Dropped)
      opt.dropAfter = size;
    if (plan.fault == Fault::CutShort)
      opt.truncateAfter = cut;
    if (plan.growth == Growth::AtSize || plan.growth == Growth::AtRetr)
      opt.append = {{plan.growth == Growth::AtSize ? "SIZE" : "RETR", growth}};
    auto s = server(opt, {});
    const std::string remote = s->root + "TRANSACTIONS.TXT";
    const std::string target = link_ ? s->root + "store/TRANSACTIONS.TXT" : remote;
    std::filesystem::remove(remote);
    if (link_) {
      std::filesystem::create_directory(s->root + "store");
      std::filesystem::create_symlink("store/TRANSACTIONS.TXT", remote);
    }
    if (present)
      FtpTestServer::write(target, content_);
    writeTermIni({ftpTerminal("Ftp", *s)});
    bool grown = false;
    ftpOwner_->FTPADDINFO = [&](const std::string &line) {
      if (plan.growth == Growth::AfterDownload && !grown && line == "File downloaded") {
        grown = true;
        std::ofstream(target, std::ios::app | std::ios::binary) << growth;
      }
    };

    const vdz::ScanResult r = run();
    clock_.advanceSeconds(60);
    const bool gone = !std::filesystem::exists(std::filesystem::symlink_status(remote));
    const std::string before = content_;
    if (!gone) {
      content_ = FtpTestServer::read(target);
      EXPECT_TRUE(content_.starts_with(before)) << "the terminal's file is only ever appended to";
    } else {
      content_.clear();
    }
    const bool grew = !gone && content_ != before;
    // What the scan did not get to add (its download failed first, or it
    // found no file) the terminal writes before the next scan.
    if (!grew && !growth.empty())
      content_ += growth;

    // The file goes exactly when its reading saw its end.
    const bool endSeen =
        present && !link_ && plan.fault == Fault::None && plan.listShort == 0 && plan.growth == Growth::None;
    EXPECT_EQ(gone, endSeen || !present);
    if (link_) {
      EXPECT_FALSE(gone) << "a link is never deleted";
    }
    // Without SIZE nothing tells how long the file behind a link is: a
    // transfer cut short reads as the whole file, which stays all the same.
    const bool failing =
        present && plan.fault != Fault::None && !(plan.fault == Fault::CutShort && link_ && plan.refuseSize);
    // What the reading received: the file as RETR found it, or as much of
    // it as a transfer cut short brought. A line still being written
    // waits without a word; but a scan that brings no line at all ends as
    // every scan that brings nothing does, with the import saying so.
    std::string received = before + (plan.growth == Growth::AtSize || plan.growth == Growth::AtRetr ? growth : "");
    if (plan.fault == Fault::CutShort)
      received.resize(std::min<std::size_t>(received.size(), static_cast<std::size_t>(cut)));
    const bool brought = received.find('\n') != std::string::npos;
    EXPECT_EQ(r.clean(), present && !failing && brought) << r.note << r.importText;

    // The line that says why the file stays is true.
    const std::string stays = ": non viene cancellato e sarà letto alla prossima scansione";
    const std::string about = "Il file 'TRANSACTIONS.TXT' del terminale Ftp";
    const Lines lines = said();
    if (present && !failing && !endSeen) {
      std::string why;
      if (link_)
        why = about + " è un collegamento simbolico" + stays;
      else if (grew)
        why = about + " è cambiato durante lo scarico" + stays;
      else
        why = about + ": ricevuti " + std::to_string(size) + " byte, l'elenco dei file ne indica " +
              std::to_string(listed) + stays;
      EXPECT_THAT(lines, testing::Contains(why));
    }
    if (failing) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.starts_with("Download del file 'TRANSACTIONS.TXT' dal terminale Ftp non riuscito");
      })) << testing::PrintToString(lines);
    }
    checkStored();
    return gone;
  }

  // No punch twice; none that left the terminal missing; none invented.
  void checkStored() const {
    const Lines rows = punches();
    const std::multiset<std::string> stored(rows.begin(), rows.end());
    for (const std::string &row : stored)
      EXPECT_EQ(stored.count(row), 1u) << row << " stored more than once";
    std::set<std::string> written;
    for (int i = 0; i < next_; ++i)
      written.insert(punchRow(i));
    const std::multiset<std::string> onTerminal = rowsIn(content_, next_);
    for (const std::string &row : stored)
      EXPECT_TRUE(written.count(row)) << row << " was never punched";
    const std::size_t complete = content_.empty() || content_.back() == '\n' ? written.size() : written.size() - 1;
    for (int i = 0; i < static_cast<int>(complete); ++i)
      EXPECT_TRUE(stored.count(punchRow(i)) || onTerminal.count(punchRow(i)))
          << punchRow(i) << " left the terminal and was not stored";
  }
};

int seeds() {
  const char *v = std::getenv("VDZ_FTP_MODEL_SEEDS");
  return v ? std::max(1, std::atoi(v)) : 6;
}

TEST_F(FtpReadingModel, EveryPunchIsStoredOnceWhateverTheScansMeet) {
  const AnsweredBoxes answered;
  for (int seed = 1; seed <= seeds(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<unsigned>(seed));
    const auto chance = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    freshFolder();
    content_.clear();
    next_ = 0;
    link_ = chance(20);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("scan " + std::to_string(round + 1));
      Plan p;
      p.refuseSize = chance(50);
      p.listShort = chance(30) ? 1 + pick(40) : 0;
      p.fault = chance(40) ? static_cast<Fault>(1 + pick(3)) : Fault::None;
      p.growth = chance(50) ? static_cast<Growth>(1 + pick(3)) : Growth::None;
      p.midLine = p.growth != Growth::None && chance(50);
      p.before = round == 0 ? 1 + pick(30) : pick(3);
      p.added = p.growth == Growth::None ? 0 : (p.midLine ? pick(2) : 1 + pick(2));
      scan(p, rng);
    }
    // A healthy terminal at last: every punch it wrote is stored.
    SCOPED_TRACE("the last scan, on a healthy terminal");
    Plan healthy;
    healthy.before = content_.empty() ? 1 : 0;
    scan(healthy, rng);
    Lines all;
    for (int i = 0; i < next_; ++i)
      all.push_back(punchRow(i));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(punches(), all);
  }
}

} // namespace ftp_model
