#include "shell/Token.h"

#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "shell/FileIni.h"
#include "shell_fixture.h"

#include <string>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

class TokenTest : public ShellFolders {
protected:
  void SetUp() override {
    ShellFolders::SetUp();
    G().INAVVIO = false;
  }
  std::string shared() const { return bytes(G().INIDATI); }
  void store(const std::string &token) {
    // The file is in the Windows code page, as the installations write it.
    put(G().INIDATI, textcodec::fromUtf8("[Srv]\r\nTotLo=" + token + "\r\n"));
  }
  std::string stored() const {
    return RWVALINI(false, true, {IniEntry(ini::kTotLo)}).front();
  }

  outside::ScopedRecorder rec;
};

const std::string kTail =
    "\rTale operazione richiede l' utilizzo esclusivo degli archivi.\rRiprendere il lavoro più tardi.";

TEST_F(TokenTest, AnswersStoresAndRefusesByHolderAndCode) {
  struct Case {
    const char *stored; // "" = token free
    const char *me;
    const char *code;
    bool answer;
    const char *after; // value of TotLo afterwards
    const char *warning; // "" = no message
  };
  const Case cases[] = {
      // Free token: checks and releases pass without writing; codes 2..6 take it.
      {"", "ROSSI", "1", true, "", ""},
      {"", "ROSSI", "0", true, "", ""},
      {"", "ROSSI", "5", true, "5ROSSI", ""},
      {"", "ROSSI", "2", true, "2ROSSI", ""},
      {"", "ROSSI", "6", true, "6ROSSI", ""},
      // Held: each activity named in the refusal, also to the holder itself.
      {"6ROSSI", "BIANCHI", "1", false, "6ROSSI", "L' operatore ROSSI sta ricalcolando le ore di presenza."},
      {"2Rossi", "BIANCHI", "5", false, "2Rossi", "L' operatore ROSSI ha avviato la manutenzione."},
      {"4ROSSI", "BIANCHI", "1", false, "4ROSSI", "L' operatore ROSSI sta effettuando la copia di sicurezza dei dati."},
      {"5ROSSI", "ROSSI", "1", false, "5ROSSI", "L' operatore ROSSI sta effettuando l'acquisizione dati."},
      {"5ROSSI", "ROSSI", "6", false, "5ROSSI", "L' operatore ROSSI sta effettuando l'acquisizione dati."},
      {"3ROSSI", "BIANCHI", "1", false, "3ROSSI", "L' operatore ROSSI sta generando un nuovo anno di esercizio."},
      // A code without an activity text still ends its line with one full stop.
      {"7ROSSI", "BIANCHI", "1", false, "7ROSSI", "L' operatore ROSSI."},
      {"7ROSSI", "ROSSI", "1", false, "7ROSSI", "L' operatore ROSSI."},
      // Release: only by the holder's name.
      {"6ROSSI", "ROSSI", "0", true, "", ""},
      {"6ROSSI", "BIANCHI", "0", false, "6ROSSI", "L' operatore ROSSI sta ricalcolando le ore di presenza."},
      // The holder of "3" goes on without changing the token.
      {"3ROSSI", "ROSSI", "5", true, "3ROSSI", ""},
      {"3ROSSI", "ROSSI", "1", true, "3ROSSI", ""},
      // Blanks around the stored value do not count; accented names upper-cased.
      {"  6ROSSI  ", "ROSSI", "0", true, "", ""},
      {"6Niccolò", "BIANCHI", "1", false, "6Niccolò", "L' operatore NICCOLÒ sta ricalcolando le ore di presenza."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.me + " asks " + c.code);
    if (*c.stored)
      store(c.stored);
    else
      std::filesystem::remove(G().INIDATI);
    G().NOMEOPER = c.me;
    rec.clear();
    EXPECT_EQ(TOTLO(c.code), c.answer);
    EXPECT_EQ(stored(), c.after);
    if (*c.warning) {
      ASSERT_EQ(rec.entries().size(), 1u);
      EXPECT_EQ(rec.entries()[0].kind, Kind::Warning);
      EXPECT_EQ(rec.entries()[0].owner, nullptr);
      EXPECT_EQ(rec.entries()[0].text, c.warning + kTail);
    } else {
      EXPECT_TRUE(rec.entries().empty());
    }
  }
}

TEST_F(TokenTest, FreeTokenWithCheckOrReleaseWritesNothing) {
  G().NOMEOPER = "ROSSI";
  EXPECT_TRUE(TOTLO("1"));
  EXPECT_TRUE(TOTLO("0"));
  EXPECT_FALSE(std::filesystem::exists(G().INIDATI));
}

TEST_F(TokenTest, StoredInWindowsCodePageBesideOtherKeys) {
  put(G().INIDATI, "[Srv]\r\nFtp=0\r\n[Directories]\r\nCalc=01/02/16\r\n");
  G().NOMEOPER = "Niccolò";
  ASSERT_TRUE(TOTLO("5"));
  const std::string data = shared();
  EXPECT_NE(data.find("TotLo=5Niccol\xF2\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("Ftp=0\r\n"), std::string::npos);
  EXPECT_NE(data.find("Calc=01/02/16\r\n"), std::string::npos);
  ASSERT_TRUE(TOTLO("0"));
  EXPECT_EQ(stored(), "");
}

TEST_F(TokenTest, DuringStartUpEveryRequestIsRefusedSilently) {
  store("6ROSSI");
  G().NOMEOPER = "ROSSI";
  G().INAVVIO = true;
  for (const char *code : {"0", "1", "2", "5", "6"})
    EXPECT_FALSE(TOTLO(code)) << code;
  EXPECT_EQ(stored(), "6ROSSI");
  std::filesystem::remove(G().INIDATI);
  EXPECT_FALSE(TOTLO("5"));
  EXPECT_FALSE(std::filesystem::exists(G().INIDATI));
  EXPECT_TRUE(rec.entries().empty());
}

TEST_F(TokenTest, WriteThatDoesNotStickIsNotATakenToken) {
  // The shared file lies in a folder that does not exist: nothing can be
  // written, so the operation must not start believing it holds the token.
  G().INIDATI = root + "manca/rovu.ini";
  G().NOMEOPER = "ROSSI";
  EXPECT_FALSE(TOTLO("5"));
  ASSERT_EQ(rec.entries().size(), 1u);
  EXPECT_EQ(rec.entries()[0].kind, Kind::Warning);
  EXPECT_EQ(rec.entries()[0].text, "Impossibile registrare l'operazione esclusiva in " +
                                       G().INIDATI + ".\rRiprendere il lavoro più tardi.");
  EXPECT_NE(bytes(G().DIRMAIN + "rovu.log").find("Scrittura non riuscita di Srv/TotLo"),
            std::string::npos);
  // A check needs no write and still passes.
  rec.clear();
  EXPECT_TRUE(TOTLO("1"));
  EXPECT_TRUE(rec.entries().empty());
}

} // namespace
