// The data-version migration on data folders whose tables the test writes
// in an older layout (one field fewer), with the update's new empty table
// files placed in the data folder.
#include "maintenance/Migration.h"
#include "maint_fixture.h"

#include "maintenance/Files.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "support/crash.h"
#include "support/files.h"
#include "shell/session/Session.h"

#include <fstream>

#include <algorithm>
#include <filesystem>

using namespace vdz;
using namespace vdz::testing;
using outside::MessageRecorder;
namespace fs = std::filesystem;

namespace {

// The field the older layout lacks: the last one that no order key reads.
std::string droppedField(const tables::TableDecl &d) {
  // Fields are walked from the last one back. TOR always counts as used, and a field counts as
  // used when its name occurs anywhere in an upper-cased order key; a substring match is enough,
  // so COD counts as used by a key holding CODCO. If every field is used, the empty name returned
  // makes fieldsOf drop nothing.
  for (auto it = d.fields.rbegin(); it != d.fields.rend(); ++it) {
    bool used = it->name == "TOR";
    for (const auto &o : d.orders)
      used = used || Upper(o.key).find(it->name) != std::string::npos;
    if (!used)
      return it->name;
  }
  return {};
}

// Keeps the declared order, widths and decimals, leaving out only the field named `without`.
std::vector<dbf::FieldDef> fieldsOf(const tables::TableDecl &d, const std::string &without = {}) {
  std::vector<dbf::FieldDef> out;
  for (const auto &f : d.fields)
    if (f.name != without)
      out.push_back({f.name, f.type, f.width, f.decimals});
  return out;
}

class Migration : public MaintFolder {
protected:
  // The installed table `name` in its older layout, holding `rows` (field
  // assignments), without a bag (the run's first rebuild makes it).
  void oldTable(const std::string &name, const std::vector<std::vector<std::pair<std::string, std::string>>> &rows,
                std::vector<dbf::FieldDef> fields = {}) {
    // findTable is dereferenced without a check, so `name` must be a declared table.
    const tables::TableDecl &d = *tables::findTable(name);
    const std::string path = fsutil::resolve(G().DIRARC, d.fileName);
    // Both the index bag (.cdx under bagName) and the .qmx under the table's name are removed, so
    // that the older table is written from scratch; removeFile answers "" on success.
    for (const char *ext : {".cdx", ".qmx"})
      ASSERT_EQ(maint::removeFile(fsutil::resolve(G().DIRARC, (ext == std::string(".cdx") ? d.bagName() : name) + ext)), "");
    ASSERT_EQ(maint::removeFile(path), "");
    // With no layout given, the older layout is the declared one minus droppedField.
    if (fields.empty())
      fields = fieldsOf(d, droppedField(d));
    ASSERT_TRUE(dbf::createTable(G().DIRARC + name + ".qmx", fields).ok());
    // The table is opened exclusively just to append the rows; it is closed before UPG has to open
    // it.
    auto t = dbf::Table::open(G().DIRARC + name + ".qmx", dbf::OpenMode::Exclusive);
    ASSERT_TRUE(t.ok()) << t.error;
    for (const auto &r : rows) {
      ASSERT_TRUE(t.table->append().ok());
      for (const auto &[field, value] : r) {
        const int k = t.table->fieldIndex(field);
        ASSERT_GE(k, 0) << field;
        // Numeric fields take Val of the text, and any other field takes the text as it stands,
        // for example COD "X1".
        if (t.table->field(static_cast<size_t>(k)).type == 'N') {
          ASSERT_TRUE(t.table->putNumber(k, Val(value)).ok());
        } else {
          ASSERT_TRUE(t.table->putString(k, value).ok()) << field;
        }
      }
    }
    ASSERT_TRUE(t.table->close().ok());
  }
  // The update's new, empty table files of a step in the data folder.
  static void newFiles(const MigrationStep &step) {
    for (const auto &r : step.tables) {
      const tables::TableDecl &d = *tables::findTable(r.name);
      const std::string path = G().DIRMAIN + r.name + ".qmx";
      if (!maint::isFile(path)) {
        ASSERT_TRUE(dbf::createTable(path, fieldsOf(d)).ok());
      }
    }
  }
  // Throws when no migration step has that number.
  static const MigrationStep &step(int number) {
    for (const auto &s : migrationSteps())
      if (s.number == number)
        return s;
    throw std::runtime_error("no step");
  }
  void version(const std::string &lic) { ASSERT_TRUE(FILEINI(G().INIDATI).WRITESTRING(ini::kLic, lic)); }
  std::string version() const { return FILEINI(G().INIDATI).GETSTRING(ini::kLic); }
  // Rows are read in order 0. Numeric fields come back as the whole part of the number, for
  // example TOR 3 as "3", and other fields as trimmed text.
  std::vector<std::string> live(const std::string &name, const std::string &field) {
    tables::TableServer t(*tables::findTable(name), tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    EXPECT_TRUE(t.isOpen()) << t.openError();
    EXPECT_TRUE(t.selectOrder(size_t(0)));
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(AllTrim(t.engine()->fieldIndex(field) >= 0 && t.decl().field(field)->type == 'N'
                                ? std::to_string(static_cast<int>(t.num(field)))
                                : t.get(field)));
    return out;
  }
  // Collects any "_" copy left beside the tables in DIRARC and any .qmx or .cdx still in DIRMAIN
  // other than guses, so a completed run yields an empty list.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(G().DIRARC))
      if (e.path().filename().string()[0] == '_')
        out.push_back(e.path().filename().string());
    for (const auto &e : fs::directory_iterator(G().DIRMAIN))
      if ((e.path().extension() == ".qmx" || e.path().extension() == ".cdx") && Lower(e.path().stem().string()) != "guses")
        out.push_back(e.path().filename().string());
    return out;
  }
  // One caption per step run, gathered from every progress window the run opened.
  std::vector<std::string> stepCaptions() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < progress.count(); ++i)
      for (const auto &c : progress.window(i).captions)
        if (c.rfind("Aggiornamento archivi ", 0) == 0)
          out.push_back(c);
    return out;
  }
};

TEST_F(Migration, OneStepFromTheLastButOneVersionKeepsTheRowsInTheNewLayout) {
  oldTable("maccop", {{{"NOME", "ROSSI MARIO"}, {"COD", "X1"}}, {{"NOME", "BIANCHI ANNA"}, {"COD", "X2"}}});
  version("141030");
  newFiles(step(150125));
  messages.answer(true);
  EXPECT_TRUE(UPG());
  EXPECT_EQ(version(), "150125");
  EXPECT_EQ(live("maccop", "NOME"), (std::vector<std::string>{"ROSSI MARIO", "BIANCHI ANNA"}));
  const auto raw = testsupport::readRawTable(fsutil::resolve(G().DIRARC, "maccop.qmx"));
  // The stored header has as many fields as the declaration, so the field the older layout lacked
  // was added.
  EXPECT_EQ(raw.names.size(), tables::findTable("MACCOP")->fields.size());
  EXPECT_EQ(stepCaptions(), std::vector<std::string>{"Aggiornamento archivi 150125"});
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(token(), "");
  const auto log = rovuLogLines(G().DIRMAIN);
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string &l) { return l.find("amministratore Aggiornamento 150125 ") != std::string::npos; }),
            log.end());
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Conferma).size(), 1u);
  EXPECT_TRUE(messages.texts(MessageRecorder::Kind::Error).empty());
}

// Places each step's new files once the files of the step before are used
// up: at the start of the first full rebuild after that step's copying.
class StepFeeder : public PROGWIN {
public:
  // State is shared by every feeder the factory makes. `placed` counts the steps whose files were
  // placed, and `started` holds the value `placed` had when the last step caption appeared.
  struct State {
    size_t placed = 0, started = 0;
  };
  explicit StepFeeder(std::shared_ptr<State> s) : s_(std::move(s)) {}
  void Show() override {}
  void SetMessage(std::string_view) override {}
  // Trace: the caption for 110805 sets started to 0. The first rebuild under DIRMAIN "dati/" then
  // places the files of step 0 and makes placed 1. Later rebuilds of that step place nothing,
  // since placed no longer equals started, until the next step caption sets started to 1.
  void SetCaption(std::string_view c) override {
    captions.push_back(std::string(c));
    if (c.rfind("Aggiornamento archivi ", 0) == 0)
      s_->started = s_->placed;
    else if (c.rfind("Ricostruzione indice " + G().DIRMAIN + "dati/", 0) == 0 && s_->placed == s_->started &&
             s_->placed < migrationSteps().size())
      newFilesOf(migrationSteps()[s_->placed++]);
  }
  static void newFilesOf(const MigrationStep &step) {
    for (const auto &r : step.tables) {
      const std::string path = G().DIRMAIN + r.name + ".qmx";
      // A failed create aborts the whole test process.
      if (!maint::isFile(path) && !dbf::createTable(path, fieldsOf(*tables::findTable(r.name))).ok())
        std::abort();
    }
  }
  // Static, so the captions outlive each feeder; the test clears them before the run.
  static inline std::vector<std::string> captions;

private:
  std::shared_ptr<State> s_;
};

// Version 100000 runs four steps, and TOR rises by two, from 1 and 2 to 3 and 4. The factory is
// reset afterwards so that later windows are the default ones.
TEST_F(Migration, FourStepsFromAnOldVersionRaiseTheContractTypesByTwo) {
  oldTable("contr", {{{"CODCO", " 1"}, {"TOR", "1"}}, {{"CODCO", " 2"}, {"TOR", "2"}}});
  version("100000");
  messages.answer(true);
  auto state = std::make_shared<StepFeeder::State>();
  StepFeeder::captions.clear();
  setProgWinFactory([state] { return std::make_unique<StepFeeder>(state); });
  const bool ok = UPG();
  setProgWinFactory(nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(version(), "150125");
  EXPECT_EQ(live("contr", "TOR"), (std::vector<std::string>{"3", "4"}));
  std::vector<std::string> steps;
  for (const auto &c : StepFeeder::captions)
    if (c.rfind("Aggiornamento archivi ", 0) == 0)
      steps.push_back(c.substr(22));
  EXPECT_EQ(steps, (std::vector<std::string>{"110805", "120712", "141030", "150125"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(messages.texts(MessageRecorder::Kind::Error).empty());
}

// FOTO is dropped and NOME widened to 50 for the older layout; the second row's append fails, UPG
// answers false, the version stays, the error names the step and table, and both rows are back as
// they were.
TEST_F(Migration, AFailedAppendRestoresTheTableKeepsTheVersionAndASecondRunResumes) {
  // The older layout held longer names than the new one takes.
  auto fields = fieldsOf(*tables::findTable("MACCOP"), "FOTO");
  for (auto &f : fields)
    if (f.name == "NOME")
      f.width = 50;
  const std::string tooLong = "DELLA ROVERE DI SAN GIOVANNI MARIA LUISA";
  oldTable("maccop", {{{"NOME", "ROSSI MARIO"}}, {{"NOME", tooLong}}}, fields);
  version("141030");
  newFiles(step(150125));
  messages.answer(true);
  EXPECT_FALSE(UPG());
  EXPECT_EQ(version(), "141030");
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Error),
            std::vector<std::string>{"L' AGGIORNAMENTO NON E' ANDATO A BUON FINE !!!\rRIVOLGERSI AL SERVIZIO DI "
                                     "ASSISTENZA\r\r150125 maccop"});
  EXPECT_EQ(live("maccop", "NOME"), (std::vector<std::string>{"ROSSI MARIO", tooLong}));
  // Only "_" copies are checked here, since the update's files in DIRMAIN may still be present
  // after the failure.
  for (const auto &f : leftovers())
    EXPECT_NE(f[0], '_') << f;
  EXPECT_EQ(token(), "");

  // Copies left beside the table stop the next run before it changes anything.
  ASSERT_EQ(maint::copyFile(fsutil::resolve(G().DIRARC, "rep.qmx"), G().DIRARC + "_rep.qmx"), "");
  messages.clear();
  messages.answer(true);
  EXPECT_FALSE(UPG());
  EXPECT_EQ(version(), "141030");
  EXPECT_EQ(live("maccop", "NOME"), (std::vector<std::string>{"ROSSI MARIO", tooLong}));
  ASSERT_EQ(maint::removeFile(G().DIRARC + "_rep.qmx"), "");

  // The name shortened, the update's files placed again: the run resumes.
  {
    tables::MACCOP t(tableFolders());
    ASSERT_TRUE(t.selectOrder(size_t(0)));
    // Record 2 is the long name, shortened so that it fits.
    ASSERT_TRUE(t.goTo(2));
    ASSERT_TRUE(t.put("NOME", "DELLA ROVERE MARIA").ok());
    ASSERT_TRUE(t.commit().ok());
  }
  // newFiles skips files still present, so only the ones the failed run used up are created again.
  newFiles(step(150125));
  messages.clear();
  messages.answer(true);
  EXPECT_TRUE(UPG());
  EXPECT_EQ(version(), "150125");
  EXPECT_EQ(live("maccop", "NOME"), (std::vector<std::string>{"ROSSI MARIO", "DELLA ROVERE MARIA"}));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Migration, DataNewerThanTheProgramAskForTheUpdaterWithItsArguments) {
  // A data version of 170101 in ver.qiv makes UPG call for the updater. With no updater present it
  // fails with an error; with the script present it fails silently.
  ASSERT_TRUE(FILEINI(G().DIRMAIN + "ver.qiv").WRITESTRING("ver", "Lic", "170101"));
  EXPECT_FALSE(UPG());
  EXPECT_EQ(messages.texts(MessageRecorder::Kind::Error),
            std::vector<std::string>{"Programma di aggiornamento non trovato: " + G().DIRMAIN + "Kalmup"});
  const std::string out = G().DIRMAIN + "args.txt";
  {
    std::ofstream s(G().DIRMAIN + "KALMUP");
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out << "'\n";
  }
  fs::permissions(G().DIRMAIN + "KALMUP", fs::perms::owner_all);
  messages.clear();
  EXPECT_FALSE(UPG());
  EXPECT_TRUE(messages.entries().empty());
  // The script may finish after UPG returns, so its output is polled for up to about two seconds
  // (200 × 10 ms).
  for (int i = 0; i < 200 && readAll(out).empty(); ++i)
    ::usleep(10000);
  // The arguments come as one '*'-joined line: the program folder, 160721, 170101, the workstation
  // name and the user.
  EXPECT_EQ(readAll(out), G().DIRPROG + "*160721*170101*" + WorkstationName() + "*amministratore\n");
}

} // namespace
