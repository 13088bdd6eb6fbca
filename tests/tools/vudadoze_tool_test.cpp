// vudadoze-tool as a separate process: rows put in, a punch file imported,
// the tables dumped back; refusals and wrong input end with a failure status.
#include "fixtures/unprivileged.h"
#include "platform/outside/locks.h"
#include "platform/fsutil.h"
#include "platform/profile.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/program_run.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Result of one tool process: `status` stays -1 unless a run fills it in, and `out` holds
// everything the tool wrote to standard output.
struct ToolRun {
  int status = -1;
  std::string out;
  // Splits `out` on '\n'. "a\nb\n" gives {"a","b"} with no trailing empty element, and an empty
  // output gives no lines at all; tests use that to count rows.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    // getline drops each newline, and it still returns a last line that has no newline after it.
    for (std::string l; std::getline(in, l);)
      v.push_back(l);
    return v;
  }
};

// Each test gets a fresh scratch installation. SetUp copies its root and program folder into
// `root_` and `prog_`, and every tool() call passes `prog_` as --program-dir. A test that builds
// another installation only has to reassign `prog_` to point the tool at it.
class VudadozeTool : public ::testing::Test {
protected:
  void SetUp() override {
    // create() returns an error text that is empty on success. The ASSERT stops the test before
    // any tool run can meet a half-made folder.
    ASSERT_EQ(folder_.create(false), "");
    root_ = folder_.root();
    prog_ = folder_.prog();
  }

  // Runs the tool on this folder with `args`; its standard output is kept.
  // `asUser`: the tool meets file permissions even when the tests run as root.
  ToolRun tool(std::vector<std::string> args, bool asUser = false) const {
    // The executable goes first as argv[0], then the folder option, so {"dump","APART"} becomes
    // {VDZ_TOOL,"--program-dir",prog_,"dump","APART"}. `args` is taken by value, so the caller's
    // vector is left as it was.
    args.insert(args.begin(), {VDZ_TOOL, "--program-dir", prog_});
    // The pointers point into the strings of `args`, so `args` must not change between here and
    // the exec. Non-const data() gives the char* that execv needs.
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    if (asUser) {
      // The child gets a descriptor for the captured output and puts it in place of its standard
      // output before exec. 126 reports a failed redirect.
      const vdz::testing::ChildRun run = vdz::testing::runUnprivileged([&](int out) {
        if (::dup2(out, 1) < 0)
          return 126;
        ::execv(VDZ_TOOL, argv.data());
        // execv returns only when it could not start the tool, so reaching this line means no tool
        // ran.
        return 127;
      });
      return {run.status, run.out};
    }
    // The privileged road captures output through a file in the scratch root. That file stays
    // under `root_` even after a test reassigns `prog_`.
    const vdz::testing::ProgramRun run = vdz::testing::runProgram(std::move(args), root_ + "out.txt");
    return {run.status, run.out};
  }

  // Owns the scratch folders for the test's lifetime; data(), prog() and root() are read from it
  // throughout.
  vdz::testing::ScratchDataFolder folder_;
  std::string root_;
  std::string prog_;
};

// One put per row, an import, then dumps of every table touched, so each stage is checked by
// reading back what the previous one wrote.
TEST_F(VudadozeTool, PutImportDumpRoundTrip) {
  // The dumped NOME is padded by characters, not bytes. This 12-character name with an accented
  // letter gets 23 blanks, and the 13-character name below gets 22, so both reach 35.
  EXPECT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI NICOLÒ", "REPARTO=PRODUZIONE"}).status, 0);
  // A lower-case table name is accepted the same as upper case. No REPARTO is given here, so that
  // row dumps an all-blank REPARTO.
  EXPECT_EQ(tool({"put", "maccop", "COD=1002", "NOME=BIANCHI LUCIA"}).status, 0);
  EXPECT_EQ(tool({"put", "APART", "CODU=0012", "DESU=Visita", "RETR=T"}).status, 0);

  const std::string file = root_ + "p.txt";
  // Tab-separated punch lines ending in CRLF. The second line carries seconds in its time and a
  // blank-padded fifth field. The third line's badge matches no MACCOP row, so it is left out.
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0012\tT001\r\n"
                                           "02\t02/03/26\t17:00:00\tX1002\t  77\tT001\r\n"
                                           "01\t02/03/26\t08:00\tX4242\t0\tT001\r\n";
  // An import that skips unknown badges still ends with status 0. It lists each one in its
  // message.
  const ToolRun imported = tool({"import", file});
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out, "Il terminale ha registrato le seguenti timbrature :\n"
                          "- 4242  del 02/03/26  ore: 08:00\n"
                          "che non corrispondono ad alcun addetto !\n");

  // Dumped through the CODATA order. The two-digit year 26 is stored as DATA=20260302.
  const ToolRun punches = tool({"dump", "MOPERS", "CODATA"});
  EXPECT_EQ(punches.status, 0);
  // The first line's fifth field, 0012, equals the APART code put above; it lands in TMOV and COMM
  // stays blank. The second line's "  77" lands right-aligned in COMM and TMOV stays blank. NOME
  // and REPARTO come from the matching MACCOP row.
  EXPECT_EQ(punches.lines(),
            (std::vector<std::string>{
                "COD=1001      \tNOME=ROSSI NICOLÒ" + std::string(23, ' ') +
                    "\tCOMM=          \tTMOV=0012\tDATA=20260302\tORA=08:00   \tCAT=01\tTER=T001\tOK= \t"
                    "REPARTO=PRODUZIONE" + std::string(15, ' '),
                "COD=1002      \tNOME=BIANCHI LUCIA" + std::string(22, ' ') +
                    "\tCOMM=        77\tTMOV=    \tDATA=20260302\tORA=17:00:00\tCAT=02\tTER=T001\tOK= \t"
                    "REPARTO=" + std::string(25, ' '),
            }));

  // The journal gains three rows. NUMR 3 equals the lines in the file and NUMR 2 equals the
  // punches kept.
  const auto journal = tool({"dump", "REPIN"}).lines();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_NE(journal[1].find("\tNUMR=         3\t"), std::string::npos);
  EXPECT_NE(journal[2].find("\tNUMR=         2\tNOTE=Importazione timbrature terminata"), std::string::npos);

  // Logicals and record order.
  EXPECT_EQ(tool({"dump", "APART"}).out, "CODU=0012\tDESU=Visita" + std::string(29, ' ') + "\tRETR=T\n");

  // The same file again adds nothing.
  EXPECT_EQ(tool({"import", file}).status, 0);
  // A second import of the same file leaves the count at two, so identical punches are not added
  // again.
  EXPECT_EQ(tool({"dump", "MOPERS"}).lines().size(), 2u);
}

// Status 1 marks a refused or invalid request. Status 2 marks a command line the tool cannot use
// at all (an empty path, an unknown command), and those cases expect no particular text.
TEST_F(VudadozeTool, FailuresEndWithAStatus) {
  // Binary data, not punches.
  std::ofstream(root_ + "bin.txt", std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10);
  struct Case {
    std::vector<std::string> args;
    int status;
    // Matched with find(), and find("") is 0, so an empty `says` accepts any output.
    const char *says; // a part of the printed text
  };
  // Each case hits a different check: an impossible date, an unknown field, a bad logical, a value
  // too wide for COD, an unknown table, an unknown order, an unreadable file, binary content, a
  // held token and an unknown command.
  const Case cases[] = {
      {{"put", "ROVU", "DATA=31/02/2026"}, 1, "Data non valida per DATA"},
      {{"put", "ROVU", "NONE=1"}, 1, "Campo NONE inesistente in ROVU"},
      {{"put", "APART", "RETR=X"}, 1, "Valore logico non valido"},
      {{"put", "MACCOP", "COD=12345678901"}, 1, "Scrittura di COD non riuscita"},
      {{"put", "NOTABLE", "A=1"}, 1, "Tabella NOTABLE sconosciuta"},
      {{"dump", "MOPERS", "NOTAG"}, 1, "Ordine NOTAG inesistente in MOPERS"},
      {{"import", "/nowhere/p.txt"}, 1, "Impossibile aprire il file: /nowhere/p.txt!"},
      {{"import", ""}, 2, ""},
      {{"import", root_ + "bin.txt"}, 1, "Il file selezionato non è un file di timbrature: nessuna timbratura importata !"},
      {{"calcore", "02/03/2026", "02/03/2026"}, 1, "BIANCHI sta ricalcolando le ore di presenza."},
      {{"frobnicate"}, 2, ""},
  };
  // Another operator's computation holds the exclusive-operation token.
  ASSERT_TRUE(vdz::profile::write(folder_.data() + "rovu.ini", "Srv", "TotLo", "6BIANCHI"));
  for (const auto &c : cases) {
    // The size check keeps the one-word "frobnicate" case from indexing past the end.
    SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  // A refused put leaves no row behind.
  EXPECT_EQ(tool({"dump", "ROVU"}).out, "");
  // A rejected put leaves the table empty, even for a table whose only field was invalid.
  EXPECT_EQ(tool({"dump", "APART"}).out, "");
}

// Another process (this test, as another operator) holds the journal lock:
// the tool's import is refused and says so.
TEST_F(VudadozeTool, ImportRefusedWhileAnotherOperatorHoldsTheJournal) {
  // This test process takes on another operator's identity, on another workstation, over the same
  // data folder.
  vdz::outside::StdSettings s;
  s.nomeOper = "BIANCHI";
  s.workstation = "ALTROPC";
  s.dirArc = root_ + "data/dati/";
  vdz::outside::InitStd(s);
  // Holds the journal lock from this process, so the tool started below meets it as another
  // process would.
  ASSERT_TRUE(vdz::outside::BFile("REPIN", 10, 1, "IMPOTIMB"));

  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  // --operator makes the tool act as a different operator from the one holding the lock.
  const ToolRun r = tool({"--operator", "ROSSI", "import", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Importazione dati già avviata da un altro utente !\n");

  // Once the lock is released the same file imports with status 0. The refusal therefore came from
  // the lock alone.
  ASSERT_TRUE(vdz::outside::UFile("REPIN"));
  EXPECT_EQ(tool({"--operator", "ROSSI", "import", file}).status, 0);
}

// A data folder the user may not write: the import says so in one message
// and fails.
TEST_F(VudadozeTool, ImportIntoADataFolderThatCannotBeWritten) {
  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  // The root is opened to others so the unprivileged child can reach the data folder at all.
  std::filesystem::permissions(root_, std::filesystem::perms(0755));
  // Read and traverse only, so creating any file in the data folder fails.
  std::filesystem::permissions(folder_.data(), std::filesystem::perms(0555));
  // Run unprivileged because root ignores permission bits and would write anyway.
  const ToolRun r = tool({"import", file}, true);
  // Permissions are restored before any expectation, so the tests that follow and the scratch
  // cleanup find a writable folder.
  std::filesystem::permissions(folder_.data(), std::filesystem::perms(0755));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Impossibile scrivere nella cartella dei dati " + folder_.data() +
                       ": permesso di scrittura mancante.\n");
  // The empty journal shows the import stopped before writing anything.
  EXPECT_EQ(tool({"dump", "REPIN"}).out, "");
}

// A pending computation date that cannot be recorded fails the import: the
// punches are stored, but nothing would tell the next computation.
TEST_F(VudadozeTool, ImportFailsWhenThePendingDateCannotBeRecorded) {
  ASSERT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI MARIO"}).status, 0);
  // A punch already marked OK=X, on a day later than the file's punch, is in place before the
  // import.
  ASSERT_EQ(tool({"put", "MOPERS", "COD=1001", "DATA=05/03/2026", "ORA=12:00", "OK=X"}).status, 0);
  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n";
  const std::string ini = folder_.data() + "rovu.ini";
  // Replacing rovu.ini with a directory of the same name makes any write of that settings file
  // fail.
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini); // no file can be written there
  // The import itself can store punches, but the failure to record the date turns its status into
  // 1.
  const ToolRun r = tool({"import", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Impossibile registrare la data di ricalcolo delle ore"), std::string::npos) << r.out;
}

// The computation over an imported day, on the demonstration data (a fixed
// 8:00-12:00, 13:00-17:00 contract for ROSSI MARIO).
TEST_F(VudadozeTool, ComputesAnImportedDay) {
  // The demonstration installation is built apart from the fixture's folder, in two new subfolders
  // of the scratch root.
  vdz::mkdata::DataFolderOptions opt;
  opt.dataFolder = root_ + "demo";
  opt.programFolder = root_ + "demoprog";
  std::filesystem::create_directories(opt.programFolder);
  opt.demo = true;
  ASSERT_EQ(vdz::mkdata::createDataFolder(opt), "");
  // From here on tool() works on the demonstration installation. Its output file stays in the
  // fixture's root.
  prog_ = opt.programFolder;

  const std::string file = root_ + "day.txt";
  // Two in/out pairs for one badge: 08:00-12:00 and 13:00-17:00, four hours each.
  std::ofstream(file, std::ios::binary) << "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n"
                                           "02\t02/03/26\t12:00\tX1001\t0\tT001\r\n"
                                           "01\t02/03/26\t13:00\tX1001\t0\tT001\r\n"
                                           "02\t02/03/26\t17:00\tX1001\t0\tT001\r\n";
  ASSERT_EQ(tool({"import", file}).status, 0);
  // The name after the dates narrows the computation to one operator.
  const ToolRun run = tool({"calcore", "02/03/2026", "02/03/2026", "ROSSI MARIO"});
  EXPECT_EQ(run.status, 0) << run.out;

  // After the computation each imported punch is marked OK=X.
  for (const std::string &punch : tool({"dump", "MOPERS"}).lines())
    EXPECT_NE(punch.find("\tOK=X\t"), std::string::npos) << punch;
  // Read through the DNOME order; the first row is the computed day.
  const auto rows = tool({"dump", "ROVU", "DNOME"}).lines();
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0].find("\tDATA=20260302\t"), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("NOME=ROSSI MARIO "), std::string::npos) << rows[0];
  // 4:00 + 4:00 gives 8:00, shown with a leading blank in a five-character field, for both ORE and
  // OREC.
  EXPECT_NE(rows[0].find("\tORE= 8:00\tOREC= 8:00\t"), std::string::npos) << rows[0];

  // 30/02 is not a date, so calcore fails with status 1.
  EXPECT_EQ(tool({"calcore", "30/02/2026", "02/03/2026"}).status, 1);
}

// A punch bag that is missing or cannot be read refuses put and import
// before anything is written; the damage is left beside the table.
TEST_F(VudadozeTool, AMissingOrUnreadableBagRefusesEveryWrite) {
  // One customer row and one punch give MOPERS a table file and an index file to damage.
  ASSERT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI MARIO"}).status, 0);
  ASSERT_EQ(tool({"put", "MOPERS", "COD=1001", "NOME=ROSSI MARIO", "DATA=02/03/2026", "ORA=08:00"}).status, 0);
  const std::string arc = folder_.data() + "dati/";
  // `table` holds the rows and `bag` the index. Both are resolved inside the data folder's archive
  // subfolder.
  const std::string table = vdz::fsutil::resolve(arc, "MOPERS.QMX"), bag = vdz::fsutil::resolve(arc, "MOPERS.cdx");
  // Good copies are kept so each case starts from the same undamaged index.
  const std::string rows = vdz::testing::readAll(table), goodBag = vdz::testing::readAll(bag);
  const std::string file = root_ + "p.txt";
  std::ofstream(file, std::ios::binary) << "01\t03/03/26\t08:00\tX1001\t0\tT001\r\n";
  const struct {
    const char *what;
    std::function<void()> harm;
    std::string says;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(bag); }, "mancante"},
      {"garbage", [&] { std::ofstream(bag, std::ios::binary | std::ios::trunc) << std::string(4096, '\xEE'); },
       "indice " + bag},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The index is restored and the damage marker removed first, so the second case is not refused
    // by what the first left behind.
    std::ofstream(bag, std::ios::binary | std::ios::trunc) << goodBag;
    std::filesystem::remove(table + ".dmg");
    c.harm();
    const ToolRun put = tool({"put", "MOPERS", "COD=1001", "DATA=03/03/2026", "ORA=12:00"});
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.out.find("Il file indice MOPERS sembra corrotto o mancante !"), std::string::npos) << put.out;
    EXPECT_NE(put.out.find("Impossibile aggiungere una riga a MOPERS"), std::string::npos) << put.out;
    // The case-specific text: "mancante" for a removed index, the index path for one filled with
    // garbage.
    EXPECT_NE(put.out.find(c.says), std::string::npos) << put.out;
    const ToolRun imported = tool({"import", file});
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.out.find("Importazione annullata: nessuna timbratura registrata."), std::string::npos)
        << imported.out;
    // Compared byte for byte with the copy taken before the cases, so even a partly written row
    // would fail here.
    EXPECT_EQ(vdz::testing::readAll(table), rows); // not a byte appended
    // The refusal leaves a ".dmg" marker next to the table.
    EXPECT_TRUE(std::filesystem::exists(table + ".dmg"));
  }
}

// An order whose page cannot be read makes a read through it fail instead
// of listing fewer rows; the damage it met stops the next process too,
// though the bag is put back whole.
TEST_F(VudadozeTool, ADamagedOrderFailsTheReadAndStopsTheNextProcess) {
  ASSERT_EQ(tool({"put", "MACCOP", "COD=1001", "NOME=ROSSI MARIO"}).status, 0);
  // Four punches for the same day give the CODATA order more than one entry to walk.
  for (const char *time : {"08:00", "12:00", "13:00", "17:00"})
    ASSERT_EQ(tool({"put", "MOPERS", "COD=1001", "NOME=ROSSI MARIO", "DATA=02/03/2026", std::string("ORA=") + time})
                  .status,
              0);
  const std::string arc = folder_.data() + "dati/";
  const std::string table = vdz::fsutil::resolve(arc, "MOPERS.QMX"), bag = vdz::fsutil::resolve(arc, "MOPERS.cdx");
  const std::string rows = vdz::testing::readAll(table), goodBag = vdz::testing::readAll(bag);
  // Checks the undamaged order lists all four before it is broken.
  ASSERT_EQ(tool({"dump", "MOPERS", "CODATA"}).lines().size(), 4u);
  // Damages only the order with this key expression inside the index file. The table bytes are
  // untouched.
  ASSERT_TRUE(vdz::testing::breakOrderRoot(bag, "COD + DTOS(DATA) + ORA"));

  const ToolRun dump = tool({"dump", "MOPERS", "CODATA"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.lines().front(), "Il file indice MOPERS sembra corrotto o mancante !") << dump.out;
  // No row text in the output, so the read stopped instead of listing fewer rows.
  EXPECT_EQ(dump.out.find("ROSSI MARIO"), std::string::npos) << dump.out; // the message only, no row
  ASSERT_TRUE(std::filesystem::exists(table + ".dmg"));

  // The good index is back, but the ".dmg" marker is still there. The marker alone makes the next
  // process refuse a put and name the CODATA order.
  std::ofstream(bag, std::ios::binary | std::ios::trunc) << goodBag;
  const ToolRun put = tool({"put", "MOPERS", "COD=1001", "DATA=03/03/2026", "ORA=12:00"});
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.out.find("ordine CODATA"), std::string::npos) << put.out;
  EXPECT_EQ(vdz::testing::readAll(table), rows);
  // The punch listing goes through the same index and is refused the same way, without printing
  // rows.
  const ToolRun punches = tool({"punches", "02/03/2026"});
  EXPECT_EQ(punches.status, 1);
  EXPECT_NE(punches.out.find("Il file indice MOPERS sembra corrotto o mancante !"), std::string::npos) << punches.out;
  EXPECT_EQ(punches.out.find("ROSSI MARIO"), std::string::npos) << punches.out;

  // The rebuild ends it all.
  ASSERT_EQ(tool({"reindex", "mopers"}).status, 0);
  // A reindex of the table, given in lower case, removes the marker, and the order lists all four
  // rows again.
  EXPECT_FALSE(std::filesystem::exists(table + ".dmg"));
  EXPECT_EQ(tool({"dump", "MOPERS", "CODATA"}).lines().size(), 4u);
}

} // namespace
