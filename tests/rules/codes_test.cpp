// The checks and writes behind the code windows: what each save refuses and
// with which text, the rows it writes, the automatic code under the table
// lock, deletes under the row's lock, and failed writes that leave nothing.
#include "rules/Codes.h"

#include "codes_checks.h"

#include <gtest/gtest.h>


using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Every CAAS row in code order, with nine fields joined by '|', for comparing the table before and
// after a save.
std::vector<std::string> caasRows() {
  return vt::tableRows("CAAS", "CODAS", {"CAAS", "DESAS", "CEXP", "TIPOG", "GAPP", "ORAPP", "INTORE1", "INTORE2", "PERC"});
}

class Codes : public ::testing::Test {
protected:
  // Each test starts on a new data folder as TESTER on PC1 with working year 2015 and messages
  // recorded; a folder that can't be made fails SetUp.
  void SetUp() override { ASSERT_EQ(data.create(), ""); }
  vt::CodesData data;
};

} // namespace

TEST_F(Codes, JustificationSaveChecksInOrder) {
  {
    tables::CAAS t(tableFolders());
    // Code 7 is stored right-aligned in four places. Row 12, of type 3 with GAPP 1, is the stored
    // supplement that the supplement cases collide with.
    ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "   7"}, {"DESAS", "Visita Medica"}, {"TIPOG", " 1"}}), "");
    ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "  12"}, {"DESAS", "Notturno"}, {"TIPOG", " 3"}, {"GAPP", "1"}}), "");
  }
  const std::vector<std::string> before = caasRows();
  struct Case {
    const char *name;
    CasEntries e;
    std::vector<bool> answers;
    std::vector<std::string> errors, questions;
    bool saved;
    const char *added; // the row written, "" for none
  };
  const char *const supplementQuestion = "Il codice e la descrizione del 'Supplemento'\rsono identici ad una voce già "
                                         "inserita.\r\rConfermi l'inserimento ?";
  // Same code and, ignoring case, same description as stored row 12, so this draws the question
  // instead of a refusal.
  CasEntries supplement{.mode = "S", .code = "12", .description = "notturno", .type = 3, .dayClass = 2,
                        .threshold = Threshold::After, .after = "22:00", .percent = "30"};
  // Every case is refused and leaves the table unchanged; descriptions match regardless of letter
  // case, and code 7 matches the stored '   7'. A type 3 entry with a stored code gets the
  // question even when the description belongs to another row, while with the new code 30 a stored
  // description is refused outright.
  const Case cases[] = {
      {"no description", {.code = "5", .description = "   "}, {}, {"Inserire la descrizione !"}, {}, false, ""},
      {"description of another row",
       {.code = "5", .description = "visita medica"}, {}, {"Descrizione già utilizzata per altre voci !"}, {}, false, ""},
      {"code of another row", {.code = "7", .description = "Ferie"}, {}, {"Codice già inserito !"}, {}, false, ""},
      {"same supplement declined", supplement, {false}, {}, {supplementQuestion}, false, ""},
      {"supplement code and description of two rows, declined",
       {.code = "7", .description = "Notturno", .type = 3, .dayClass = 1}, {false}, {}, {supplementQuestion}, false, ""},
      {"same description, a new code", {.code = "30", .description = "Notturno", .type = 3, .dayClass = 1}, {}, {"Descrizione già utilizzata per altre voci !"}, {}, false, ""},
  };
  for (const Case &c : cases) {
    data.messages.clear();
    for (bool a : c.answers)
      data.messages.answer(a);
    tables::CAAS t(tableFolders());
    const CasSave r = CASFORM_SALVA(nullptr, t, c.e);
    EXPECT_EQ(r.result == CasSave::Result::Saved, c.saved) << c.name;
    EXPECT_EQ(data.messages.texts(Kind::Error), c.errors) << c.name;
    EXPECT_EQ(data.messages.texts(Kind::Conferma), c.questions) << c.name;
    // Only the missing description sends the focus back to the description.
    EXPECT_EQ(r.focusDescription, std::string(c.name) == "no description") << c.name;
    EXPECT_EQ(caasRows(), before) << c.name;
  }
}

TEST_F(Codes, JustificationRowsWrittenByType) {
  {
    tables::CAAS t(tableFolders());
    // The stored 'Visita Medica Di Controllo' only begins with the first case's 'visita medica',
    // and 20 is the largest stored code.
    ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "  12"}, {"DESAS", "Visita Medica Di Controllo"}, {"TIPOG", " 1"}}), "");
    ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "  20"}, {"DESAS", "Notturno"}, {"TIPOG", " 3"}, {"GAPP", "1"}}), "");
  }
  struct Case {
    CasEntries e;
    std::vector<bool> answers;
    const char *row; // as caasRows() lists it
  };
  // Descriptions are stored trimmed with each word capitalised, so '  visita medica ' becomes
  // 'Visita Medica'. Export codes lose their leading blanks, codes are right-aligned in four
  // places, and a row with no type given gets type 1.
  const Case cases[] = {
      // A description that only begins a stored one is a new description;
      // supplement controls left filled are no part of a justification.
      {{.code = "7", .exportCode = "  AB12", .description = "  visita medica ", .type = 1, .dayClass = 3,
        .threshold = Threshold::After, .after = "10:00", .from = "08:00", .to = "09:00", .percent = "15"},
       {},
       "   7|Visita Medica|AB12| 1|||||0"},
      // No code: the largest numeric code + 1.
      {{.description = "Malattia", .type = 2}, {}, "  21|Malattia|| 2|||||0"},
      // Code 0 is kept as typed, without the duplicate-code test.
      {{.code = "0", .description = "Ricovero"}, {}, "   0|Ricovero|| 1|||||0"},
      // "oltre le" with no time is over the part-time hours; band hours are
      // normalised.
      {{.code = "40", .description = "Straord Notturno", .type = 3, .dayClass = 5, .threshold = Threshold::After,
        .after = "  :  ", .from = "25:70", .to = "6:5", .percent = "25"},
       {},
       "  40|Straord Notturno|| 3|5|/|24:00|06:05|25"},
      {{.code = "41", .description = "Festivo", .type = 3, .dayClass = 4, .threshold = Threshold::After,
        .after = "8:30", .percent = "50"},
       {},
       "  41|Festivo|| 3|4|08:30|||50"},
      {{.code = "42", .description = "Sabato", .type = 3, .dayClass = 3, .threshold = Threshold::None},
       {},
       "  42|Sabato|| 3|3|/|||0"},
      {{.code = "43", .description = "Base", .type = 3, .dayClass = 1, .threshold = Threshold::Base}, {}, "  43|Base|| 3|1||||0"},
      // The same supplement again, confirmed: a second row under one code.
      {{.code = "20", .description = "notturno", .type = 3, .dayClass = 2, .threshold = Threshold::PartTime,
        .percent = "10"},
       {true},
       "  20|Notturno|| 3|2|/|||10"},
  };
  // Starts from the two seeded rows; each saved case must add exactly one row, the confirmed
  // supplement included.
  size_t expected = 2;
  // ORAPP reads '/' for None, PartTime and an After with no time, and stays empty for Base. A
  // filled After keeps its time, so 8:30 becomes 08:30; band hours 25:70 and 6:5 become 24:00 and
  // 06:05.
  for (const Case &c : cases) {
    data.messages.clear();
    for (bool a : c.answers)
      data.messages.answer(a);
    tables::CAAS t(tableFolders());
    const CasSave r = CASFORM_SALVA(nullptr, t, c.e);
    ASSERT_EQ(r.result, CasSave::Result::Saved) << c.row;
    EXPECT_TRUE(data.messages.texts(Kind::Error).empty()) << c.row;
    // numbered is set only when the code was left empty, as in the Malattia case, which gets 20 +
    // 1 = 21.
    EXPECT_EQ(r.numbered, c.e.code.empty()) << c.row;
    // The server stands on the row it wrote, and holds no lock on it.
    EXPECT_EQ(t.recNo(), r.recno);
    EXPECT_TRUE(vt::CodesData::freeForOthers(t, r.recno)) << c.row;
    const std::vector<std::string> rows = caasRows();
    EXPECT_EQ(rows.size(), ++expected);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::string(c.row)), rows.end()) << c.row;
  }
}

TEST_F(Codes, JustificationChangeKeepsCodeAndAcceptsItsOwnDescription) {
  tables::CAAS t(tableFolders());
  ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "   7"}, {"DESAS", "Visita Medica"}, {"TIPOG", " 1"}}), "");
  ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "   8"}, {"DESAS", "Ferie"}, {"TIPOG", " 1"}}), "");
  ASSERT_TRUE(t.selectOrder("CODAS"));
  ASSERT_TRUE(t.seek("   7"));
  // A change keeps the stored code 7 whatever code is passed. It accepts its own description in
  // other letter case and rewrites the export code and type.
  const CasSave r = CASFORM_SALVA(nullptr, t, {.mode = "M", .code = "99", .exportCode = "VM", .description = "visita medica", .type = 2});
  ASSERT_EQ(r.result, CasSave::Result::Saved);
  EXPECT_EQ(caasRows(), (std::vector<std::string>{"   7|Visita Medica|VM| 2|||||0", "   8|Ferie|| 1|||||0"}));
  // Another row's description is refused in a change too.
  ASSERT_TRUE(t.seek("   8"));
  EXPECT_EQ(CASFORM_SALVA(nullptr, t, {.mode = "M", .code = "   8", .description = "Visita Medica"}).result,
            CasSave::Result::Refused);
  EXPECT_EQ(data.messages.texts(Kind::Error), std::vector<std::string>{"Descrizione già utilizzata per altre voci !"});
}

TEST_F(Codes, AutomaticCodeUnderTheTableLock) {
  tables::CAAS t(tableFolders());
  // An empty table starts at 1.
  ASSERT_EQ(CASFORM_SALVA(nullptr, t, {.description = "Ferie"}).result, CasSave::Result::Saved);
  EXPECT_EQ(caasRows(), std::vector<std::string>{"   1|Ferie|| 1|||||0"});

  // Another workstation holds a row: the table lock is refused, nothing written.
  ASSERT_EQ(vt::CodesData::lockAsOther(t, 1), "");
  EXPECT_EQ(CASFORM_SALVA(nullptr, t, {.description = "Permesso"}).result, CasSave::Result::Refused);
  EXPECT_EQ(data.messages.texts(Kind::Error),
            std::vector<std::string>{"L'archivio dei giustificativi è in uso da un altro utente.\rRiprovare più tardi"});
  EXPECT_EQ(caasRows().size(), 1u);
  ASSERT_TRUE(vt::CodesData::unlockAsOther(t, 1));

  // Past 9999 no code is free; the table lock is given back.
  data.messages.clear();
  ASSERT_EQ(vt::addTextRow(t, {{"CAAS", "9999"}, {"DESAS", "Ultimo"}}), "");
  // nextCasCode answers 0 for no free code, here with 9999 stored.
  EXPECT_EQ(nextCasCode(t), 0);
  EXPECT_EQ(CASFORM_SALVA(nullptr, t, {.description = "Permesso"}).result, CasSave::Result::Refused);
  EXPECT_EQ(data.messages.texts(Kind::Error), std::vector<std::string>{"Nessun codice libero: inserire il codice !"});
  // Checked from another workstation: ALTRO can take the whole-table lock and give it back.
  vt::actAs("ALTRO", "PC2");
  EXPECT_TRUE(outside::BFile(*t.engine(), 10, 1, "test"));
  EXPECT_TRUE(outside::UFile(*t.engine()));
  vt::actAs("TESTER", "PC1");
}

TEST_F(Codes, SpecialExitsCodesAndDuplicates) {
  // A code of zero in any width, an empty code or a blank description is refused.
  EXPECT_FALSE(accformAccepts("0", "Visita"));
  EXPECT_FALSE(accformAccepts("00", "Visita"));
  EXPECT_FALSE(accformAccepts("", "Visita"));
  EXPECT_FALSE(accformAccepts("5", "  "));
  EXPECT_TRUE(accformAccepts("5", "Visita"));

  tables::APART t(tableFolders());
  ASSERT_TRUE(t.selectOrder("COD"));
  struct Case {
    const char *mode, *code, *description, *warning;
  };
  // Codes are stored zero-padded to four digits, so '05' meets the stored 0005. A repeated
  // description is a warning, not an error, and new rows get RETR false.
  const Case cases[] = {
      {"S", "5", "Visita Medica", ""},
      {"S", "05", "Altro", "Il codice inserito è già presente in archivio !"},
      {"S", "6", "Visita Medica", "La descrizione dell'uscita è già presente in archivio !"},
      // Only the beginning of a stored description: a new one.
      {"S", "12", "Visita", ""},
      {"S", "3", "Banca", ""},
  };
  for (const Case &c : cases) {
    data.messages.clear();
    // True exactly when no warning was shown.
    EXPECT_EQ(ACPART_SAVE(nullptr, t, c.mode, c.code, c.description), !*c.warning) << c.code;
    const std::vector<std::string> want = *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(data.messages.texts(Kind::Warning), want) << c.code;
  }
  EXPECT_EQ(vt::tableRows("APART", "COD", {"CODU", "DESU", "RETR"}),
            (std::vector<std::string>{"0003|Banca|F", "0005|Visita Medica|F", "0012|Visita|F"}));

  // A change keeps the code and the paid flag.
  ASSERT_TRUE(t.seek("0005"));
  // Sets the paid flag by hand so the change can be seen to keep it.
  ASSERT_TRUE(t.put("RETR", true).ok() && t.commit().ok());
  EXPECT_TRUE(ACPART_SAVE(nullptr, t, "M", "5", "Visita Specialistica"));
  EXPECT_EQ(vt::tableRows("APART", "COD", {"CODU", "DESU", "RETR"})[1], "0005|Visita Specialistica|T");
}

TEST_F(Codes, HolidaySaveChecks) {
  tables::FESTE t(tableFolders());
  ASSERT_TRUE(t.selectOrder("VDATA"));
  // Santo Stefano on 26/12 is the stored holiday that 'santo stefano' on another date collides
  // with.
  ASSERT_EQ(vt::addTextRow(t, {{"FESTA", "Santo Stefano"}, {"DATA", "26/12"}}), "");
  struct Case {
    const char *name, *date;
    int year;
    const char *error;
    FesteSave::Focus focus;
  };
  // The date is checked against the given year, so 29/02 passes only in 2016. Day 0, 31 April, a
  // blank date or a blank in place of a digit are refused with the focus on the date. Names match
  // regardless of letter case and are stored with each word capitalised, so 'SANTO' is stored as
  // 'Santo'.
  const Case cases[] = {
      {"", "25/12", 2015, "Descrivere la Festività", FesteSave::Focus::Name},
      {"   ", "25/12", 2015, "Descrivere la Festività", FesteSave::Focus::Name},
      {"Bisestile", "29/02", 2015, "Data non valida", FesteSave::Focus::Date},
      {"Bisestile", "29/02", 2016, "", FesteSave::Focus::Name},
      {"Aprile", "31/04", 2015, "Data non valida", FesteSave::Focus::Date},
      {"Zero", "00/05", 2015, "Data non valida", FesteSave::Focus::Date},
      {"Vuota", "  /  ", 2015, "Data non valida", FesteSave::Focus::Date},
      {"Una cifra", "1 /5 ", 2015, "Data non valida", FesteSave::Focus::Date},
      {"Una cifra", " 1/05", 2015, "Data non valida", FesteSave::Focus::Date},
      {"santo stefano", "27/12", 2015, "Festività già inserita", FesteSave::Focus::Name},
      // Only the first word of a stored name: a new holiday.
      {"SANTO", "01/11", 2015, "", FesteSave::Focus::Name},
      {"natale", "25/12", 2015, "", FesteSave::Focus::Name},
      {"festa del lavoro", "01/05", 2015, "", FesteSave::Focus::Name},
      {"NATALE", "25/12", 2015, "Festività già inserita", FesteSave::Focus::Name},
  };
  for (const Case &c : cases) {
    data.messages.clear();
    const FesteSave r = FESTIVITA_SALVA(nullptr, t, c.name, c.date, c.year);
    EXPECT_EQ(r.saved, !*c.error) << c.name << " " << c.date;
    // A successful save leaves the focus on the name.
    EXPECT_EQ(r.focus, c.focus) << c.name << " " << c.date;
    const std::vector<std::string> want = *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
    EXPECT_EQ(data.messages.texts(Kind::Error), want) << c.name << " " << c.date;
  }
  // A refused duplicate stands on the stored holiday.
  EXPECT_EQ(RTrim(t.get("FESTA")), "Natale");
  // VDATA orders by month, then day, so 29/02 comes before 01/05.
  EXPECT_EQ(vt::tableRows("FESTE", "VDATA", {"FESTA", "DATA"}),
            (std::vector<std::string>{"Bisestile|29/02", "Festa Del Lavoro|01/05", "Santo|01/11", "Natale|25/12",
                                      "Santo Stefano|26/12"}));
  // The longest name the window takes is stored whole.
  const std::string longest(kFestaWidth, 'x');
  // A name of kFestaWidth characters is kept in full; it comes back capitalised, so its first 'x'
  // reads 'X'.
  EXPECT_TRUE(FESTIVITA_SALVA(nullptr, t, longest, "02/06", 2015).saved);
  EXPECT_EQ(vt::tableRows("FESTE", "FESTA", {"FESTA"}).back(), "X" + longest.substr(1));
}

// Every delete asks its question, refuses a row that another operator holds
// (naming the holder), and leaves no lock behind.
TEST_F(Codes, DeletesUnderTheRowLock) {
  // checkDelete removes the last row in each order. For FESTE in VDATA order that is Natale on
  // 25/12, since Capodanno on 01/01 comes first, and Capodanno is what remains.
  const vt::DeleteCase cases[] = {
      {"CAAS", "CODAS", {{{"CAAS", "   1"}, {"DESAS", "A"}}, {{"CAAS", "   2"}, {"DESAS", "B"}}},
       [](tables::TableServer &t) { return CASSEN_ELIMINA(nullptr, t); },
       "Questo 'Giustificativo' sarà cancellato. !\r\rConfermi?", {"   1"}, "   1"},
      {"APART", "COD", {{{"CODU", "0001"}, {"DESU", "A"}}, {{"CODU", "0002"}, {"DESU", "B"}}},
       [](tables::TableServer &t) { return ACPART_ELIMINA(nullptr, t); },
       "Questa 'Uscita particolare' sarà cancellata,\rconfermi?", {"0001"}, "0001"},
      {"FESTE", "VDATA", {{{"FESTA", "Natale"}, {"DATA", "25/12"}}, {{"FESTA", "Capodanno"}, {"DATA", "01/01"}}},
       [](tables::TableServer &t) { return FESTIVITA_ELIMINA(nullptr, t); },
       "Questa Festività sarà cancellata,\rconfermi?", {"Capodanno"}, "Capodanno"},
  };
  for (const vt::DeleteCase &c : cases)
    vt::checkDelete(data, c);
}

// A write that fails is told with the engine's text and leaves the table
// as it was, with no lock left behind.
TEST_F(Codes, FailedWritesLeaveNothing) {
  {
    // CAAS and FESTE get one row each so the change and the delete act on a stored row; APART
    // stays empty for the insert.
    tables::CAAS c(tableFolders());
    ASSERT_EQ(vt::addTextRow(c, {{"CAAS", "   1"}, {"DESAS", "Ferie"}}), "");
    tables::FESTE f(tableFolders());
    ASSERT_EQ(vt::addTextRow(f, {{"FESTA", "Natale"}, {"DATA", "25/12"}}), "");
  }
  // checkFailedWrite fails writes to files whose names begin with 'caas' in any letter case. It
  // sets the default answer to yes and stands the table on its first row before the act.
  vt::checkFailedWrite(data, "CAAS", "caas", "CODAS", [](tables::TableServer &t) {
    EXPECT_EQ(CASFORM_SALVA(nullptr, t, {.description = "Permesso"}).result, CasSave::Result::Refused);
  });
  // A change of the top row, Ferie, whose write fails.
  vt::checkFailedWrite(data, "CAAS", "caas", "CODAS", [](tables::TableServer &t) {
    EXPECT_EQ(CASFORM_SALVA(nullptr, t, {.mode = "M", .description = "Ferie Estive"}).result, CasSave::Result::Refused);
  });
  vt::checkFailedWrite(data, "APART", "apart", "COD",
                       [](tables::TableServer &t) { EXPECT_FALSE(ACPART_SAVE(nullptr, t, "S", "4", "Banca")); });
  vt::checkFailedWrite(data, "FESTE", "feste", "VDATA", [](tables::TableServer &t) {
    EXPECT_FALSE(FESTIVITA_SALVA(nullptr, t, "Capodanno", "01/01", 2015).saved);
  });
  // The delete's question is answered yes by the default answer, so the failure comes from the
  // write itself.
  vt::checkFailedWrite(data, "FESTE", "feste", "VDATA",
                       [](tables::TableServer &t) { EXPECT_FALSE(FESTIVITA_ELIMINA(nullptr, t)); });
}
