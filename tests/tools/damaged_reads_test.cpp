// Reading commands over a damaged order of the punch or attendance table,
// each run as the first process to meet the damage: it either never needed
// the order (and prints and writes what it does over whole bags) or it stops
// with the index named and a failure status, never a short result or file.
// The computation too stops with the index named.
#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/scratch.h"
#include "tables/TableDecls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace vt = vdz::testing;
namespace fs = std::filesystem;
using vdz::Date;
using vt::OrderDamage;

// A reading command and the files it writes (relative to the scratch root);
// "@TAG" in its arguments stands for the damaged order's table and tag.
struct Command {
  std::vector<std::string> args;
  std::vector<std::string> files;
};

const std::vector<Command> &commands() {
  static const std::vector<Command> list = {
      {{"dump", "@TAG"}, {}},
      {{"punches", "16/06/2025"}, {}},
      {{"week", "16/06/2025"}, {}},
      {{"month", "ROSSI MARIO", "06/2025"}, {}},
      {{"report", "mensile", "06/2025", "--rows"}, {}},
      {{"report", "commesse", "06/2025", "--rows"}, {}},
      {{"report", "totali", "ditta", "", "30/06/2025", "--rows"}, {}},
      {{"report", "ingressi", "06/2025"}, {"prog/PrIng.pdf"}},
      {{"export", "06/2025", "@FOLDER"}, {"export/062025.zev", "export/062025zev.pdf"}},
  };
  return list;
}

std::string shown(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args)
    s += (s.empty() ? "" : " ") + (a.empty() ? std::string("\"\"") : a);
  return s;
}

// An office of 16 employees in two companies with a month of punches,
// imported and computed: every order of both tables has two levels at least.
class Office : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.made());
    root_ = scratch_.path() + "/";
    prog_ = root_ + "prog";
    fs::create_directories(prog_);
    fs::create_directories(root_ + "export");
    ASSERT_EQ(vt::runProgram({VDZ_MKDATA, root_ + "data", "--program-dir", prog_}, root_ + "out.txt").status, 0);
    // The reports' font widths, which the program finds beside itself.
    for (const auto &f : fs::directory_iterator(fs::path(VDZ_TOOL).parent_path()))
      if (f.path().extension() == ".ftb")
        fs::copy_file(f.path(), prog_ + "/" + f.path().filename().string());

    std::vector<std::string> contract = {"contract-save", "--desc", "Flessibile 40 ore", "--type", "1",
                                         "--weekly", "40:00"};
    for (int day = 2; day <= 6; ++day)
      contract.push_back(std::to_string(day) + "=,,,,,08:00");
    const vt::ProgramRun saved = tool(contract);
    ASSERT_EQ(saved.status, 0) << saved.out;
    const std::string codco = saved.out.substr(saved.out.find('=') + 1, 2);
    for (const char *nprot : {"101", "102"})
      ASSERT_EQ(tool({"put", "COMMESSE", "NPROT=" + vdz::PadL(nprot, 10), "DESCRIZ=Commessa " + std::string(nprot),
                      "STATO=R", "INIZIO=01/01/2020"})
                    .status,
                0);
    const char *const companies[] = {"ALFA S.R.L.", "BETA S.P.A."};
    for (const char *ditta : companies)
      ASSERT_EQ(tool({"put", "DITT", std::string("DITTA=") + ditta}).status, 0);
    const char *const surnames[] = {"ROSSI", "RUSSO", "FERRARI", "ESPOSITO", "BIANCHI", "ROMANO", "COLOMBO", "RICCI"};
    const char *const names[] = {"MARIO", "LUCIA"};
    for (int i = 0; i < 16; ++i)
      ASSERT_EQ(tool({"put", "MACCOP", "COD=" + std::to_string(5000 + i),
                      "NOME=" + std::string(surnames[i % 8]) + " " + names[i / 8],
                      std::string("DITTA=") + companies[i % 2], i / 4 % 2 ? "REPARTO=UFFICIO" : "REPARTO=PRODUZIONE",
                      "CODCO=" + codco})
                    .status,
                0);
    // Four punches a working day, times spread by employee and day; every
    // third exit booked to a job order.
    std::ofstream punches(root_ + "p.txt", std::ios::binary);
    for (int d = 1; d <= 30; ++d) {
      const Date day = Date::fromYmd(2025, 6, d);
      if (day.dayOfWeek() == 1 || day.dayOfWeek() == 7)
        continue;
      for (int i = 0; i < 16; ++i) {
        const int spread = (i * 7 + d * 3) % 40;
        const std::string job = (i + d) % 3 ? "0" : ((i + d) % 2 ? "101" : "102");
        const struct {
          const char *cat;
          int minute;
          std::string comm;
        } marks[] = {{"01", 7 * 60 + 40, "0"}, {"02", 12 * 60, job}, {"01", 13 * 60, "0"}, {"02", 16 * 60 + 50, job}};
        for (const auto &m : marks) {
          const int at = m.minute + spread;
          punches << m.cat << '\t' << day.text() << '\t' << vdz::PadL(std::to_string(at / 60), 2, '0') << ':'
                  << vdz::PadL(std::to_string(at % 60), 2, '0') << "\tX" << 5000 + i << '\t' << m.comm
                  << "\tT001\r\n";
        }
      }
    }
    punches.close();
    const vt::ProgramRun imported = tool({"import", root_ + "p.txt"});
    ASSERT_EQ(imported.status, 0) << imported.out;
    const vt::ProgramRun computed = tool({"calcore", "01/06/2025", "30/06/2025"});
    ASSERT_EQ(computed.status, 0) << computed.out;

    arc_ = root_ + "data/dati/";
    for (const char *table : {"ROVU", "MOPERS"}) {
      const std::string bag = vdz::fsutil::resolve(arc_, std::string(table) + ".cdx");
      goodBags_[bag] = vt::readAll(bag);
      ASSERT_FALSE(goodBags_[bag].empty()) << bag;
    }
  }

  vt::ProgramRun tool(std::vector<std::string> args) const {
    return vt::runTool(VDZ_TOOL, prog_, std::move(args), root_ + "out.txt");
  }

  std::string bagOf(const std::string &table) const { return vdz::fsutil::resolve(arc_, table + ".cdx"); }

  // Damages one order of a table, named by its tag.
  bool damage(const std::string &table, const std::string &tag, OrderDamage how) const {
    for (const auto &o : vdz::tables::findTable(table)->orders)
      if (o.tag == tag)
        return vt::damageOrder(bagOf(table), o.key, how);
    return false;
  }

  // Both bags whole again, and no damage recorded.
  void restore() const {
    for (const auto &[bag, bytes] : goodBags_) {
      std::ofstream(bag, std::ios::binary | std::ios::trunc) << bytes;
      fs::remove(vdz::fsutil::resolve(arc_, fs::path(bag).stem().string() + ".qmx") + ".dmg");
    }
  }

  struct Result {
    int status;
    std::string out;
    std::map<std::string, std::string> files;
  };

  Result run(const Command &c, const std::string &table, const std::string &tag) const {
    std::vector<std::string> args;
    for (const std::string &a : c.args) {
      if (a == "@TAG") {
        args.push_back(table);
        args.push_back(tag);
      } else {
        args.push_back(a == "@FOLDER" ? root_ + "export" : a);
      }
    }
    for (const std::string &f : c.files)
      fs::remove(root_ + f);
    const vt::ProgramRun r = tool(args);
    Result out{r.status, r.out, {}};
    for (const std::string &f : c.files)
      out.files[f] = vt::readAll(root_ + f);
    return out;
  }

  // An order's key expression, by its tag.
  static std::string keyOf(const std::string &table, const std::string &tag) {
    for (const auto &o : vdz::tables::findTable(table)->orders)
      if (o.tag == tag)
        return o.key;
    return std::string();
  }
  // One byte of the key of the last entry of an order that begins with `prefix`.
  bool rekey(const char *table, const char *tag, const std::string &prefix, size_t at, char to) const {
    return vt::rekeyEntry(bagOf(table), keyOf(table, tag), prefix, at, to);
  }

  struct InsideDamage {
    const char *table, *tag;
    std::function<bool()> harm;
    std::string metBy; // a command that must meet the damage ("" when none is named)
  };

  // Runs every reader and writer over each damage, from the same folder:
  // each either does what it does over whole bags, or stops at once with
  // the index named and no row changed; after the index rebuild the
  // computation gives the rows of the computation over whole bags.
  void meetEveryReaderAndWriter(const std::vector<InsideDamage> &damages) {
    // Two punches already stored and two new ones of 16/06, for the import.
    const auto writePunches = [&] {
      std::ofstream(root_ + "more.txt", std::ios::binary | std::ios::trunc)
          << "01\t16/06/25\t07:55\tX5001\t0\tT001\r\n"
          << "01\t16/06/25\t08:16\tX5004\t0\tT001\r\n"
          << "02\t16/06/25\t18:31\tX5001\t0\tT001\r\n"
          << "02\t16/06/25\t19:02\tX5002\t0\tT001\r\n";
    };
    std::map<std::string, std::string> folder; // every file of the archive folder as it was
    for (const auto &f : fs::directory_iterator(arc_))
      folder[f.path().string()] = vt::readAll(f.path().string());
    const auto putBack = [&] {
      for (const auto &f : fs::directory_iterator(arc_))
        if (!folder.count(f.path().string()))
          fs::remove(f.path());
      for (const auto &[file, bytes] : folder)
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      writePunches();
    };
    const auto rows = [&] { return tool({"dump", "ROVU"}).out + tool({"dump", "MOPERS"}).out; };
    const std::string rowsBefore = rows();
    const std::vector<Command> readersAndWriters = {
        {{"calcore", "01/06/2025", "30/06/2025"}, {}},
        {{"import", root_ + "more.txt"}, {}},
        {{"dump", "@TAG"}, {}},
        {{"punches", "16/06/2025"}, {}},
        {{"month", "BIANCHI MARIO", "06/2025"}, {}},
        {{"month", "BIANCHI LUCIA", "06/2025"}, {}},
        {{"report", "mensile", "06/2025", "--rows"}, {}},
    };
    // Both tables' live rows, in an order the rebuild's packing cannot change.
    const auto sortedRows = [&] {
      std::vector<std::string> lines;
      std::istringstream all(rows());
      for (std::string l; std::getline(all, l);)
        lines.push_back(l);
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    // The computation over the whole bags, from the folder as every run starts.
    std::vector<std::string> twin;
    const auto twinRows = [&] {
      if (twin.empty()) {
        putBack();
        EXPECT_EQ(tool(readersAndWriters[0].args).status, 0);
        twin = sortedRows();
      }
      return twin;
    };
    std::map<std::string, std::pair<Result, std::string>> whole; // by command: result and rows after
    for (const InsideDamage &d : damages) {
      std::set<std::string> failed;
      for (const Command &c : readersAndWriters) {
        const std::string what = shown(c.args) + " over " + d.table + " " + d.tag + " (" + d.metBy + ")";
        SCOPED_TRACE(what);
        const std::string key = c.args[0] == "dump" ? what : shown(c.args);
        if (!whole.count(key)) {
          putBack();
          const Result good = run(c, d.table, d.tag);
          ASSERT_EQ(good.status, 0) << good.out;
          whole.emplace(key, std::make_pair(good, rows()));
        }
        putBack();
        ASSERT_TRUE(d.harm());
        const Result got = run(c, d.table, d.tag);
        if (got.status == 0) {
          EXPECT_EQ(got.out, whole.at(key).first.out) << "a different result with success";
          EXPECT_EQ(rows(), whole.at(key).second) << "rows changed otherwise than over whole bags";
          continue;
        }
        failed.insert(shown(c.args));
        EXPECT_EQ(got.status, 1);
        // A writer that meets the damage while saving names the bag file.
        EXPECT_TRUE(got.out.find("Il file indice " + std::string(d.table) + " sembra corrotto o mancante !") !=
                        std::string::npos ||
                    got.out.find(bagOf(d.table) + ", ordine " + d.tag) != std::string::npos)
            << got.out;
        EXPECT_TRUE(fs::exists(vdz::fsutil::resolve(arc_, std::string(d.table) + ".qmx") + ".dmg"));
        if (c.args[0] == "calcore" || c.args[0] == "import") {
          EXPECT_NE(got.out.find("AVVIARE LA MANUTENZIONE"), std::string::npos) << got.out;
        }
        // The index rebuild mends the bag from the rows, which are as they
        // were; the computation after it gives the twin's rows.
        const vt::ProgramRun reindexed = tool({"reindex"});
        ASSERT_EQ(reindexed.status, 0) << reindexed.out;
        EXPECT_EQ(rows(), rowsBefore) << "a row changed by a run that met damage";
        ASSERT_EQ(tool(readersAndWriters[0].args).status, 0);
        const std::vector<std::string> after = sortedRows();
        EXPECT_TRUE(after == twinRows()) << "the computation after the rebuild differs from the twin's";
      }
      EXPECT_TRUE(failed.count(shown({"dump", "@TAG"}))) << "dump never met the damage of " << d.table << " " << d.tag;
      if (!d.metBy.empty()) {
        bool met = false;
        for (const std::string &f : failed)
          met = met || f.rfind(d.metBy, 0) == 0;
        EXPECT_TRUE(met) << d.metBy << " never met the damage of " << d.table << " " << d.tag;
      }
    }
  }

  vt::ScratchFolder scratch_{"vdz-damaged-reads"};
  std::string root_, prog_, arc_;
  std::map<std::string, std::string> goodBags_;
};

class DamagedReads : public Office, public ::testing::WithParamInterface<std::tuple<const char *, OrderDamage>> {};

// Pairs of command and order that once printed a short result with success.
const std::multimap<std::string, std::string> kOnceSilent = {
    {"ROVU DNOME", "week"},          {"ROVU DNOME", "month"},           {"ROVU DNOME", "report mensile"},
    {"ROVU COMDIT", "report commesse"}, {"ROVU DDITT", "report totali"}, {"MOPERS DNOME", "report ingressi"},
};

// Each damage goes to a third of the orders in turn (all of them with
// VDZ_DAMAGE_EVERY_ORDER set, under the soak label). A table's first order
// is read by every opening's check, which waits 5 seconds for it to mend:
// only the soak run damages it.
TEST_P(DamagedReads, TheFirstReaderOfADamagedOrderFails) {
  const std::string table = std::get<0>(GetParam());
  const OrderDamage damage = std::get<1>(GetParam());
  const vdz::tables::TableDecl *decl = vdz::tables::findTable(table);
  ASSERT_NE(decl, nullptr);
  const std::string bag = bagOf(table);
  const std::string says = "Il file indice " + table + " sembra corrotto o mancante !";
  const bool everyOrder = std::getenv("VDZ_DAMAGE_EVERY_ORDER") != nullptr;

  std::map<std::string, Result> whole; // by command (and order, for dump)
  for (size_t n = 0; n < decl->orders.size(); ++n) {
    if (!everyOrder && (n == 0 || n % 3 != static_cast<size_t>(damage)))
      continue;
    const std::string order = table + " " + decl->orders[n].tag;
    std::set<std::string> failed;
    for (const Command &c : commands()) {
      const std::string what = shown(c.args) + " over " + order;
      restore();
      const std::string key = c.args[0] == "dump" ? what : shown(c.args);
      if (!whole.count(key))
        whole.emplace(key, run(c, table, decl->orders[n].tag));
      const Result &good = whole.at(key);
      ASSERT_EQ(good.status, 0) << what << " on whole bags:\n" << good.out;
      ASSERT_TRUE(vt::damageOrder(bag, decl->orders[n].key, damage)) << what;
      const Result got = run(c, table, decl->orders[n].tag);
      if (got.status == 0) {
        // The order was never read: the result is the whole one.
        EXPECT_EQ(got.out, good.out) << what << ": a short result with success";
        for (const auto &[file, bytes] : good.files) {
          EXPECT_TRUE(got.files.at(file) == bytes) << what << ": " << file << " differs, with success";
        }
        continue;
      }
      failed.insert(c.args[0] + (c.args[0] == "report" ? " " + c.args[1] : ""));
      EXPECT_EQ(got.status, 1) << what;
      EXPECT_NE(got.out.find(says), std::string::npos) << what << ":\n" << got.out;
      // A file written all the same (the opening's check told of damage in
      // an order the command does not read) is the whole one.
      for (const auto &[file, bytes] : good.files) {
        EXPECT_TRUE(got.files.at(file).empty() || got.files.at(file) == bytes) << what << ": a short " << file;
      }
    }
    EXPECT_TRUE(failed.count("dump")) << "dump never read " << order;
    for (auto [it, end] = kOnceSilent.equal_range(order); it != end; ++it) {
      EXPECT_TRUE(failed.count(it->second)) << it->second << " did not meet the damage of " << order;
    }
  }
}

// A computation that meets a damaged order, by reading it or by writing a
// key into it, stops before it changes a row, puts back the marks of the
// punches it had taken, and tells the damage with the advice that mends it:
// the maintenance, never a later try.
TEST_F(Office, AComputationThatMeetsADamagedOrderChangesNothingAndSaysSo) {
  const std::string punches = tool({"dump", "MOPERS"}).out, rows = tool({"dump", "ROVU"}).out;
  ASSERT_NE(punches.find("\tOK=X\t"), std::string::npos);
  const struct {
    const char *table, *tag;
    bool read; // the computation reads the order; it only writes the others
  } cases[] = {{"ROVU", "DNOME", true}, {"MOPERS", "DNOME", true}, {"ROVU", "REPND", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.tag);
    restore();
    ASSERT_TRUE(damage(c.table, c.tag, OrderDamage::ZeroedRoot));
    const vt::ProgramRun computed = tool({"calcore", "01/06/2025", "30/06/2025"});
    EXPECT_EQ(computed.status, 1);
    if (c.read) {
      EXPECT_NE(computed.out.find("Il file indice " + std::string(c.table) + " sembra corrotto o mancante !"),
                std::string::npos)
          << computed.out;
    }
    EXPECT_NE(computed.out.find("AVVIARE LA MANUTENZIONE."), std::string::npos) << computed.out;
    EXPECT_EQ(computed.out.find("riprovare"), std::string::npos) << computed.out;
    restore();
    EXPECT_EQ(tool({"dump", "MOPERS"}).out, punches);
    EXPECT_EQ(tool({"dump", "ROVU"}).out, rows);
  }
}

// Every writer whose save meets damage of an order it writes (and does not
// read) changes nothing and tells the advice that mends it.
TEST_F(Office, AWriterThatMeetsADamagedOrderTellsTheMaintenance) {
  // A department head, for the weekly check's corrections.
  ASSERT_EQ(tool({"put", "OPER", "OPERATORE=NERI", "RT=C"}).status, 0);
  ASSERT_EQ(tool({"put", "MACCOP", "COD=5999", "NOME=NERI CARLO", "REPARTO=PRODUZIONE", "OPERATORE=NERI"}).status, 0);
  const std::string rows = tool({"dump", "ROVU"}).out, contracts = tool({"dump", "CONTR"}).out;
  const std::string contractBag = bagOf("CONTR"), contractBytes = vt::readAll(contractBag);
  const auto wholeAgain = [&] {
    restore();
    std::ofstream(contractBag, std::ios::binary | std::ios::trunc) << contractBytes;
    fs::remove(vdz::fsutil::resolve(arc_, "contr.qmx") + ".dmg");
  };
  const auto damaged = [&](const char *table, const char *tag) {
    for (const auto &o : vdz::tables::findTable(table)->orders)
      if (o.tag == tag)
        return vt::breakOrderRoot(bagOf(table), o.key);
    return false;
  };
  // Each adds a row, so its save writes a key into every order.
  const struct {
    const char *table, *tag;
    std::vector<std::string> args;
  } cases[] = {
      {"ROVU", "REPND", {"presform", "P", "16/06/2025", "nome=ROSSI MARIO", "ore=02", "min=00"}},
      {"ROVU", "REPND", {"month-set", "ROSSI MARIO", "14/06/2025", "4:00"}},
      {"ROVU", "REPND", {"--operator", "NERI", "week-set", "21/06/2025", "ROSSI MARIO", "4:00"}},
      {"CONTR", "TDES", {"contract-save", "--desc", "Part time", "--type", "1", "--weekly", "20:00",
                         "2=,,,,,04:00", "3=,,,,,04:00", "4=,,,,,04:00", "5=,,,,,04:00", "6=,,,,,04:00"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(shown(c.args));
    wholeAgain();
    ASSERT_TRUE(damaged(c.table, c.tag));
    const vt::ProgramRun written = tool(c.args);
    EXPECT_EQ(written.status, 1) << written.out;
    EXPECT_NE(written.out.find("AVVIARE LA MANUTENZIONE."), std::string::npos) << written.out;
    EXPECT_EQ(written.out.find("iprovare"), std::string::npos) << written.out;
    wholeAgain();
    EXPECT_TRUE(tool({"dump", "ROVU"}).out == rows) << "a row of ROVU changed";
    EXPECT_TRUE(tool({"dump", "CONTR"}).out == contracts) << "a row of CONTR changed";
  }
}

// Damage inside an order whose pages stay whole (an entry naming another
// row or none, children leading into another order's pages), met by readers
// and writers: each either never needs the order and does exactly what it
// does over whole bags, or stops at once with the index named, and no row
// then differs from the undamaged twin's.
TEST_F(Office, DamageInsideAnOrderStopsTheFirstReaderOrWriterAndNoRowDiffers) {
  meetEveryReaderAndWriter({
      {"ROVU", "DNOME", [&] { return damage("ROVU", "DNOME", OrderDamage::EntryNamesAnotherRecord); }, "calcore"},
      {"MOPERS", "DNOME", [&] { return damage("MOPERS", "DNOME", OrderDamage::EntryNamesAnotherRecord); },
       "calcore"},
      {"ROVU", "REPND",
       [&] { return vt::pointOrderAtAnother(bagOf("ROVU"), keyOf("ROVU", "REPND"), keyOf("ROVU", "DREP")); }, ""},
  });
}

// The same for an entry whose key changed by one byte, its row unchanged
// and the entry still in key order (as a program that changes a row without
// its bag leaves it), where a seek that finds no match lands or where a
// walk through a period stops: the run that gets there stops.
TEST_F(Office, AKeyChangedWhereASeekLandsOrAWalkStopsStopsTheFirstReaderOrWriterAndNoRowDiffers) {
  meetEveryReaderAndWriter({
      // Where the import's seek for a punch it already holds lands: RUSSO
      // MARIO's 07:55 of 16/06 keyed 07:56.
      {"MOPERS", "CODATA", [&] { return rekey("MOPERS", "CODATA", "5001      2025061607:55", 22, '6'); },
       "import"},
      // Where the month's seek for BIANCHI LUCIA's 16/06 lands: keyed LUCIB.
      {"ROVU", "DNOME", [&] { return rekey("ROVU", "DNOME", "20250616BIANCHI LUCIA", 20, 'B'); }, "month"},
      // The last entry of the month keyed on the 31st, just past the period
      // the computation walks.
      {"ROVU", "DNOME", [&] { return rekey("ROVU", "DNOME", "20250630", 7, '1'); }, "calcore"},
      {"MOPERS", "DNOME", [&] { return rekey("MOPERS", "DNOME", "20250630", 7, '1'); }, "calcore"},
  });
}

std::string caseName(const ::testing::TestParamInfo<DamagedReads::ParamType> &info) {
  static const char *const kinds[] = {"ZeroedRoot", "LeafCountsPlus7", "JunkChildren"};
  return std::string(std::get<0>(info.param)) + "_" + kinds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Orders, DamagedReads,
                         ::testing::Combine(::testing::Values("ROVU", "MOPERS"),
                                            ::testing::Values(OrderDamage::ZeroedRoot, OrderDamage::LeafCountsPlus7,
                                                              OrderDamage::JunkChildren)),
                         caseName);

} // namespace
