// Password hashing, installation settings, operator rows and the login
// checks on a demonstration data folder made by the data-folder creator;
// the data-folder creator's own options through the tool itself.
#include "shell/session/Login.h"

#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/session/Password.h"
#include "support/files.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

// Rows hashed with this count verify only when the same count is given back: checkOperator with
// one more iteration (51 against 50 below) refuses the row.
constexpr int kFast = 1000; // iterations for the data folders of these tests

using vdz::testing::readAll;
using vdz::testing::rovuLogLines;

// Fields are the raw texts of one OPER row with the table's padding kept, so tests compare against
// PadR("ROSSI", 15), PadR("M", 10) and a right-aligned COD such as " 1".
struct OperRow {
  std::string oper, cod, psw, rt;
};

// Opens a fresh shared read-only view on each call and walks it from the top, so rows committed by
// addOperator, or a data folder switched with setDataFolder, show up on the next call; an empty
// table gives an empty vector.
std::vector<OperRow> operRows() {
  std::vector<OperRow> out;
  // tableFolders() follows the current globals, which is why the Mkdata test can point G() at
  // another data folder and read that folder's operators.
  tables::OPER t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  for (t.goTop(); !t.eof(); t.skip(1))
    out.push_back({t.get("OPERATORE"), t.get("COD"), t.get("PSW"), t.get("RT")});
  return out;
}

} // namespace

// ---- hashing --------------------------------------------------------------

TEST(Password, OperatorPswHasTheFixedFormAndIsStable) {
  // Expected values computed with an independent PBKDF2 implementation.
  struct Case {
    const char *level, *salt, *password;
    int iterations;
    const char *psw;
  };
  // Each expected value is the level letter, then the four-character salt, then ten more
  // characters: "M" + "AbC1" + "O8X_xG9SrH" fills the 15-character width.
  const Case cases[] = {
      {"M", "AbC1", "rossi", 1000, "MAbC1O8X_xG9SrH"},
      {"C", "zz-_", "bianchi", 1, "Czz-_MIhJOo6Gd5"},
      {"M", "AbC1", "", 1000, "MAbC13u6SwmkA-O"},
      {"M", "0000", "àè", password::kDefaultIterations, "M0000sBG3g9dq7p"},
  };
  // Each case is also a round trip: checkOperator, given the same count, gives back the level
  // letter the value was made with.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password);
    const std::string psw = password::operatorPsw(c.level, c.salt, c.password, c.iterations);
    EXPECT_EQ(psw, c.psw);
    EXPECT_EQ(psw.size(), password::kPswWidth);
    EXPECT_EQ(password::checkOperator(psw, c.password, c.iterations), c.level);
  }
  // Malformed arguments give no value rather than a short one.
  EXPECT_EQ(password::operatorPsw("M", "abc", "x", 10), "");
  // An empty level letter is malformed as well, and so is a salt shorter than four characters.
  EXPECT_EQ(password::operatorPsw("", "abcd", "x", 10), "");
  // Zero iterations is refused; one iteration (the second case) is the smallest count accepted.
  EXPECT_EQ(password::operatorPsw("M", "abcd", "x", 0), "");
}

TEST(Password, CheckOperatorRefusesEverythingButTheExactPassword) {
  // The salt is drawn at random, so this value can only be checked, never predicted.
  const std::string psw = password::newOperatorPsw("C", "segreto", 50);
  // A level letter plus four salt characters plus ten hash characters gives 15.
  ASSERT_EQ(psw.size(), 15u);
  EXPECT_EQ(psw[0], 'C');
  EXPECT_NE(password::newOperatorPsw("C", "segreto", 50), psw) << "the salt is random";
  struct Case {
    std::string stored, typed;
    int iterations;
    std::string level;
  } cases[] = {
      {psw, "segreto", 50, "C"},
      {psw + "     ", "segreto", 50, "C"}, // padded as the field stores it
      {psw, "Segreto", 50, ""},
      {psw, "segreto ", 50, ""},
      {psw, "segret", 50, ""},
      {psw, "segreto", 51, ""},
      // A level letter changed by hand no longer matches.
      {"M" + psw.substr(1), "segreto", 50, ""},
      // Rows of an older installation hold an enciphered text of the same
      // width, or a shorter one: they never log in.
      {"\x8f\x12" "abc\xe9\x01zz", "segreto", 50, ""},
      {"Mw2#kL9!pQ0r5sT", "segreto", 50, ""},
      {"M", "", 50, ""},
      {"", "", 50, ""},
  };
  // The typed password is compared byte for byte, so case, a trailing blank or a missing letter
  // refuse, while the stored value may carry the field's trailing padding; a wrong count, an
  // edited level letter or a stored value of another form also give "".
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored + " / " + c.typed);
    EXPECT_EQ(password::checkOperator(c.stored, c.typed, c.iterations), c.level);
  }
}

TEST(Password, AdministratorValueKeepsTheTypedPasswordWhole) {
  // The blanks around "admin" are part of the password, and the value begins with the count, 20,
  // followed by "$".
  const std::string value = password::newAdminValue(" admin ", 20);
  EXPECT_TRUE(value.starts_with("20$"));
  // A second value for the same password differs because its salt is random.
  EXPECT_NE(password::newAdminValue(" admin ", 20), value);
  EXPECT_TRUE(password::checkAdmin(value, " admin "));
  // Unlike operator passwords, no trimming of any kind is done: each variant without both blanks,
  // or with a capital, refuses.
  for (const char *typed : {"admin", " admin", "admin ", " Admin ", ""})
    EXPECT_FALSE(password::checkAdmin(value, typed)) << typed;
  // An empty administrator password can be set, and only an empty typed text matches it.
  const std::string empty = password::newAdminValue("", 20);
  EXPECT_TRUE(password::checkAdmin(empty, ""));
  EXPECT_FALSE(password::checkAdmin(empty, " "));
  // Stored texts without the full count$…$… shape, or whose count is not a positive number (0, -5,
  // "x"), refuse every typed password.
  for (const char *bad : {"", "$", "20$$", "x$abc$def", "0$abc$def", "-5$abc$def", "20$abc", "admin"})
    EXPECT_FALSE(password::checkAdmin(bad, "admin")) << bad;
}

// Equal only when the lengths and every byte match; a prefix is never equal.
TEST(Password, SameBytesComparesWholeTexts) {
  EXPECT_TRUE(password::sameBytes("", ""));
  EXPECT_TRUE(password::sameBytes("abc", "abc"));
  EXPECT_FALSE(password::sameBytes("abc", "abd"));
  EXPECT_FALSE(password::sameBytes("abc", "abcd"));
  EXPECT_FALSE(password::sameBytes("abc", "ab"));
}

// ---- data folder ------------------------------------------------------------

class LoginFolder : public ::testing::Test {
protected:
  // G() is saved here and restored in TearDown because every test rewrites the process-wide
  // globals; each test gets its own scratch folder with a newly made demonstration data folder and
  // program folder.
  void SetUp() override {
    saved = G();
    const std::string tmpl = vdz::testing::makeScratchFolder("vdz-login");
    ASSERT_FALSE(tmpl.empty());
    root = tmpl + "/";
    fs::create_directories(root + "prog");
    mkdata::DataFolderOptions opt{root + "data/", root + "prog/", true};
    opt.passwordIterations = kFast;
    // createDataFolder returns an empty text on success and an error text otherwise.
    ASSERT_EQ(mkdata::createDataFolder(opt), "");
    G() = Globals{};
    setProgramFolder(G(), root + "prog/");
    setDataFolder(G(), root + "data/");
    // Table opening is given a no-op sleep so that any waiting it would do costs no time.
    tables::setOpenCheckSleep([](int) {});
    // The probe reports 1 << 30 bytes free for any path, so the data-drive check passes on any
    // disk; DataDriveOrFolderMissingStopsEveryone replaces it per case.
    login::setFreeSpaceProbe([](const std::string &) { return std::optional<std::uint64_t>(1u << 30); });
    // Settings are read once from the program folder; a failed read leaves default settings, so
    // later expectations fail instead of dereferencing nothing.
    settings = readInstallSettings(G().DIRPROG).value_or(InstallSettings{});
  }
  void TearDown() override {
    // Hooks are reset before the globals are restored and the folder removed, so no later test
    // inherits this fixture's probe or sleep.
    login::setFreeSpaceProbe(nullptr);
    tables::setOpenCheckSleep(nullptr);
    G() = saved;
    fs::remove_all(root);
  }

  // Each call first sets NOMEOPER to "prima" and clears LIVOPER, so the test sees exactly what
  // OKPSW writes; "prima" also shows that rovu.log lines carry the name held before the attempt.
  bool login(const std::string &name, const std::string &pw) {
    G().NOMEOPER = "prima";
    G().LIVOPER = "";
    // Messages go to rec, which is also passed as their owner;
    // OperatorTableMissingLetsOnlyTheAdministratorIn checks that owner.
    return login::OKPSW(settings, name, pw, &rec);
  }

  Globals saved;
  std::string root;
  InstallSettings settings;
  outside::ScopedRecorder rec;
};

TEST_F(LoginFolder, DemonstrationFolderHasItsOperatorsAndInstallationSettings) {
  EXPECT_EQ(settings.owner, "Demo");
  const auto rows = operRows();
  // The demonstration folder holds one manager row (level M, COD " 1") and one department-head row
  // (level C, COD " 2"), in that order.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].oper, PadR("ROSSI", 15));
  EXPECT_EQ(rows[0].cod, " 1");
  EXPECT_EQ(rows[0].rt, PadR("M", 10));
  EXPECT_EQ(rows[1].oper, PadR("BIANCHI", 15));
  EXPECT_EQ(rows[1].cod, " 2");
  EXPECT_EQ(rows[1].rt, PadR("C", 10));
  EXPECT_EQ(password::checkOperator(rows[1].psw, "bianchi", kFast), "C");
  // The department head is linked to the employee of AMMINISTRAZIONE.
  tables::MACCOP m(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  // The OPER order must be selected before seek, and the key is padded to the 15-character width
  // the field stores.
  ASSERT_TRUE(m.selectOrder("OPER"));
  ASSERT_TRUE(m.seek(PadR("BIANCHI", 15)));
  EXPECT_EQ(AllTrim(m.get("NOME")), "BIANCHI LUCIA");
  EXPECT_EQ(AllTrim(m.get("REPARTO")), "AMMINISTRAZIONE");
  // The count the operators were hashed with is where every workstation reads it.
  EXPECT_EQ(password::operatorIterations(), kFast);
  // The settings file is not one of the program folder's "*.ini" files.
  EXPECT_FALSE(installSettingsPath(G().DIRPROG).ends_with(".ini"));
  // The plain administrator password followed by a carriage return does not appear in the settings
  // file.
  EXPECT_EQ(readAll(installSettingsPath(G().DIRPROG)).find("admin\r"), std::string::npos);
}

TEST_F(LoginFolder, NamesAndPasswordsDecideLoginAndLevel) {
  struct Case {
    const char *name, *password;
    bool accepted;
    const char *level, *nomeoper;
  };
  // The administrator name is trimmed but case-sensitive and gets level "Z" with its password
  // taken whole; operator names are trimmed and must match the whole name in case, and only
  // trailing blanks of an operator password are dropped. NOMEOPER keeps the trimmed typed name
  // even on refusal.
  const Case cases[] = {
      {"amministratore", "admin", true, "Z", "amministratore"},
      {"  amministratore ", "admin", true, "Z", "amministratore"},
      {"amministratore", "admin ", false, "", "amministratore"},
      {"amministratore", "Admin", false, "", "amministratore"},
      {"Amministratore", "admin", false, "", "Amministratore"},
      {"ROSSI", "rossi", true, "M", "ROSSI"},
      {"  ROSSI  ", "rossi", true, "M", "ROSSI"},
      {"ROSSI", "rossi   ", true, "M", "ROSSI"}, // an operator's trailing blanks do not count
      {"ROSSI", " rossi", false, "", "ROSSI"},
      {"ROSSI", "ROSSI", false, "", "ROSSI"},
      {"rossi", "rossi", false, "", "rossi"},
      {"ROSS", "rossi", false, "", "ROSS"},
      {"BIANCHI", "bianchi", true, "C", "BIANCHI"},
      {"BIANCHI", "rossi", false, "", "BIANCHI"},
      {"VERDI", "verdi", false, "", "VERDI"},
      {"", "", false, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.password);
    EXPECT_EQ(login(c.name, c.password), c.accepted);
    EXPECT_EQ(G().LIVOPER, c.level);
    EXPECT_EQ(G().NOMEOPER, c.nomeoper);
  }
  // A refusal shows nothing and logs nothing.
  EXPECT_TRUE(rec.entries().empty());
  // No refusal writes rovu.log either.
  EXPECT_FALSE(fs::exists(G().DIRMAIN + "rovu.log"));
}

TEST_F(LoginFolder, FirstRowOfTheTrimmedNameDecidesAndTheLevelComesFromTheHash) {
  // A second ROSSI row (written by hand) never takes part; a row whose RT
  // says "M" logs in with the level its password was hashed with.
  {
    // Opened writable, unlike operRows, so rows can be appended; both rows are committed together.
    tables::OPER t(tableFolders());
    ASSERT_TRUE(t.append().ok());
    // The leading blank makes this a second row for ROSSI after trimming; its password "altra" is
    // refused below because only the first matching row is tried.
    ASSERT_TRUE(t.put("OPERATORE", " ROSSI").ok());
    ASSERT_TRUE(t.put("PSW", password::operatorPsw("M", "abcd", "altra", kFast)).ok());
    ASSERT_TRUE(t.append().ok());
    ASSERT_TRUE(t.put("OPERATORE", "NERI").ok());
    // RT says "M" but the hash was made with "C"; login takes the level from the hash, so LIVOPER
    // ends as "C".
    ASSERT_TRUE(t.put("RT", "M").ok());
    ASSERT_TRUE(t.put("PSW", password::operatorPsw("C", "abcd", "neri", kFast)).ok());
    ASSERT_TRUE(t.commit().ok());
  }
  EXPECT_FALSE(login("ROSSI", "altra"));
  EXPECT_TRUE(login("ROSSI", "rossi"));
  EXPECT_TRUE(login("NERI", "neri"));
  EXPECT_EQ(G().LIVOPER, "C");
}

TEST_F(LoginFolder, OperatorTableMissingLetsOnlyTheAdministratorIn) {
  // Only the operator table file is removed; the administrator check needs no table and succeeds
  // without a message.
  fs::remove(G().DIRARC + "oper.qmx");
  EXPECT_TRUE(login("amministratore", "admin"));
  EXPECT_TRUE(rec.entries().empty());
  EXPECT_FALSE(login("ROSSI", "rossi"));
  // NOMEOPER takes the typed name even when the table is missing.
  EXPECT_EQ(G().NOMEOPER, "ROSSI");
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].kind, Kind::Error);
  EXPECT_EQ(rec.entries()[0].owner, static_cast<outside::Owner>(&rec));
  EXPECT_EQ(rec.entries()[0].text, "Rilevata la macanza dell' archivio Operatori,\r"
                                   "l' accesso può essere effettuato solo come 'amministratore'.\r\r"
                                   "RIVOLGERSI COMUNQUE AL SERVIZIO DI ASSISTENZA");
  // The log line uses "prima", the name held before the attempt, not the typed one.
  EXPECT_EQ(rovuLogLines(G().DIRMAIN), std::vector<std::string>{"prima - Mancanza archivio OPER.QMX"});
}

TEST_F(LoginFolder, EmptyOperatorTableRefusesOperatorsSilently) {
  {
    tables::OPER t(tableFolders());
    // After each delete the loop goes back to the top, so it ends only when goTop finds no rows
    // left.
    for (t.goTop(); !t.eof(); t.goTop())
      ASSERT_TRUE(t.deleteRecord().ok());
  }
  EXPECT_FALSE(login("ROSSI", "rossi"));
  EXPECT_TRUE(login("amministratore", "admin"));
  // An empty table refuses operators without a message, unlike a missing one.
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(LoginFolder, DataDriveOrFolderMissingStopsEveryone) {
  const std::string dirmain = G().DIRMAIN;
  // dataDrive gives a non-empty leading part of DIRMAIN, which the drive message quotes.
  const std::string drive = login::dataDrive(dirmain);
  ASSERT_FALSE(drive.empty());
  EXPECT_TRUE(dirmain.starts_with(drive));

  struct Case {
    const char *what;
    std::optional<std::uint64_t> free;
    bool removeFolder;
  } cases[] = {{"no answer", std::nullopt, false}, {"no free space", 0, false}, {"folder", 1u << 20, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // DIRMAIN ends with a separator; dropping it gives the folder path to rename, e.g. ".../data/"
    // becomes ".../data".
    const std::string folder = dirmain.substr(0, dirmain.size() - 1);
    // The lambda holds c by reference, which stays valid for this iteration; the next iteration
    // installs a new probe.
    login::setFreeSpaceProbe([&](const std::string &) { return c.free; });
    if (c.removeFolder)
      fs::rename(folder, folder + "-via");
    // Both checks stop the administrator too, before any password is looked at.
    for (const char *name : {"amministratore", "ROSSI"}) {
      // Cleared for every attempt so each one is seen to record exactly one error.
      rec.clear();
      const bool ok = login(name, name == std::string("ROSSI") ? "rossi" : "admin");
      EXPECT_FALSE(ok);
      // On these failures NOMEOPER is cleared, whereas a wrong password keeps the typed name.
      EXPECT_EQ(G().NOMEOPER, "");
      EXPECT_EQ(G().LIVOPER, "");
      ASSERT_EQ(rec.entries().size(), 1u);
      EXPECT_EQ(rec.entries()[0].kind, Kind::Error);
      if (c.removeFolder)
        EXPECT_EQ(rec.entries()[0].text,
                  "Rilevata la macanza della cartella " + folder + ",\r"
                  "verificare l'esistenza della cartella indicata o il file di configurazione.");
      else
        EXPECT_EQ(rec.entries()[0].text,
                  "Rilevata la macanza del disco dati " + drive + ",\rverificare i collegamenti di rete.");
    }
    // The folder is moved back before the next case; in the drive cases the log's last line names
    // the drive, and the log is removed so the next case starts without it.
    if (c.removeFolder) {
      fs::rename(folder + "-via", folder);
    } else {
      const auto lines = rovuLogLines(dirmain);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "prima - Mancanza disco dati " + drive);
      fs::remove(dirmain + "rovu.log");
    }
  }
}

// Cases cover a duplicate name, a name that begins an existing one ("ROS" against ROSSI), the
// reserved administrator name, a level other than M or C, a blank password, a blank name and 16
// characters against the 15 allowed.
TEST_F(LoginFolder, AddOperatorRefusesWhatTheOperatorFormRefuses) {
  struct Case {
    const char *name, *level, *password, *error;
  } cases[] = {
      {"ROSSI", "M", "x", "Operatore già inserito"},
      {"ROS", "M", "x", "Operatore già inserito"}, // the beginning of an existing name
      {"amministratore", "M", "x", "Il nome 'amministratore' è riservato all'amministratore"},
      {"VERDI", "Z", "x", "Livello dell'operatore non valido (M o C): Z"},
      {"VERDI", "", "x", "Livello dell'operatore non valido (M o C): "},
      {"VERDI", "M", "   ", "E' necessario attribuire una password !"},
      {"   ", "M", "x", "Nome dell'operatore mancante"},
      {"UNNOMEDISEDICIXX", "M", "x", "Il nome dell'operatore supera i 15 caratteri: UNNOMEDISEDICIXX"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(addOperator(c.name, c.level, c.password), c.error) << c.name;
  // No refused call adds a row.
  EXPECT_EQ(operRows().size(), 2u);

  // Name and password are trimmed: the row holds "VERDI", the login succeeds with "verde", and COD
  // continues the sequence as " 3".
  EXPECT_EQ(addOperator("  VERDI  ", "C", "  verde  "), "");
  const auto rows = operRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].oper, PadR("VERDI", 15));
  EXPECT_EQ(rows[2].cod, " 3");
  EXPECT_EQ(rows[2].rt, PadR("C", 10));
  EXPECT_TRUE(login("VERDI", "verde"));
  EXPECT_EQ(G().LIVOPER, "C");
}

TEST_F(LoginFolder, InstallationSettingsWithoutHashAreMissing) {
  const std::string path = installSettingsPath(G().DIRPROG);
  // Writes owner, administrator password and a count of 30 into the section "Installazione"; an
  // empty return means success.
  ASSERT_EQ(writeInstallSettings(G().DIRPROG, "Ditta Rossi", "nuova", 30), "");
  auto s = readInstallSettings(G().DIRPROG);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->owner, "Ditta Rossi");
  EXPECT_TRUE(password::checkAdmin(s->adminPassword, "nuova"));
  EXPECT_EQ(profile::read(path, "Installazione", "ITERAZIONI"), "30");
  // Without a count the default one is assumed.
  ASSERT_TRUE(profile::write(path, "Installazione", "ITERAZIONI", ""));
  // With ITERAZIONI blank, the value read back begins with "200000$".
  EXPECT_TRUE(readInstallSettings(G().DIRPROG)->adminPassword.starts_with("200000$"));

  ASSERT_TRUE(profile::write(path, "Installazione", "PSWAMM", ""));
  // A blank PSWAMM makes the whole read fail even though the owner is still there; a missing file
  // does the same.
  EXPECT_FALSE(readInstallSettings(G().DIRPROG));
  fs::remove(path);
  EXPECT_FALSE(readInstallSettings(G().DIRPROG));
}

// ---- the data-folder creator ---------------------------------------------------

class Mkdata : public LoginFolder {
protected:
  // Runs the tool with arguments (already quoted for the shell); its status.
  int run(const std::string &args, std::string *out = nullptr) {
    // The tool is the built binary, not the library functions the fixture uses.
    const std::string tool = std::string(VDZ_BINARY_DIR) + "/bin/vudadoze-mkdata";
    // The tool path and output file are single-quoted; args must come quoted already. stdout and
    // stderr both go to out.txt, overwritten on each run.
    const std::string cmd = "'" + tool + "' " + args + " > '" + root + "out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    if (out)
      *out = readAll(root + "out.txt");
    // The tool's exit code when it ended normally, -1 when it was stopped by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(Mkdata, AdministratorAndOperatorsFromOptions) {
  const std::string data = root + "altri/", prog = root + "altroprog/";
  fs::create_directories(prog);
  std::string out;
  // The program folder is separate from the data folder; each --operator is NAME:LEVEL:PASSWORD,
  // and colons after the second one stay in the password, so "gia:llo" is GIALLI's password.
  ASSERT_EQ(run("'" + data + "' --program-dir '" + prog + "' --admin-password 'pa ss' --owner 'Ditta Neri'"
                " --operator 'VERDI:M:verde' --operator 'GIALLI:C:gia:llo'",
                &out),
            0)
      << out;
  const auto s = readInstallSettings(prog);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->owner, "Ditta Neri");
  EXPECT_TRUE(password::checkAdmin(s->adminPassword, "pa ss"));
  EXPECT_EQ(out.find("pa ss"), std::string::npos) << "no password echoed outside the demo";

  // G() is pointed at the new data folder so operRows reads the tool's rows.
  setDataFolder(G(), data);
  const auto rows = operRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(AllTrim(rows[0].oper), "VERDI");
  EXPECT_EQ(AllTrim(rows[1].oper), "GIALLI");
  EXPECT_EQ(rows[1].cod, " 2");
  // No iteration option was given, so the rows verify with kDefaultIterations, not kFast.
  EXPECT_EQ(password::checkOperator(rows[0].psw, "verde", password::kDefaultIterations), "M");
  EXPECT_EQ(password::checkOperator(rows[1].psw, "gia:llo", password::kDefaultIterations), "C");
}

TEST_F(Mkdata, DemoPrintsItsCredentialsAndBadOptionsFail) {
  const std::string prog = root + "demoprog/";
  fs::create_directories(prog);
  std::string out;
  ASSERT_EQ(run("'" + root + "demo' --demo --program-dir '" + prog + "'", &out), 0) << out;
  for (const char *line : {"amministratore / admin", "ROSSI / rossi (livello M)", "BIANCHI / bianchi (livello C)"})
    EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_TRUE(readInstallSettings(prog));
  // The demo run also writes the data folder's location into rovu.ini under Directories/Dati.
  EXPECT_FALSE(profile::read(prog + "rovu.ini", "Directories", "Dati").empty());

  int n = 0;
  // A missing password, level Z, an empty password and an unknown option each give a non-zero
  // status; each run gets its own folder, altra1 to altra4.
  for (const char *args : {"--operator ROSSI:M", "--operator 'VERDI:Z:x'", "--operator 'VERDI:M:'", "--nessuna"}) {
    const std::string folder = root + "altra" + std::to_string(++n);
    EXPECT_NE(run("'" + folder + "' --program-dir '" + prog + "' " + args, &out), 0) << args << ": " << out;
  }
}
