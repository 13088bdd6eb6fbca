// The job-order, department and operator windows opened from their menu
// commands and driven as a user drives them, with recorded boxes, a fixed
// clock and locks held by another operator on another workstation.
#include "registry/DepartmentsWindow.h"
#include "registry/JobOrdersWindow.h"
#include "registry/OperatorFormDialog.h"
#include "registry/OperatorsWindow.h"
#include "registry/OrganisationWindows.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/session/Login.h"
#include "shell/session/Password.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/QtMessages.h"
#include "support/read_only_look.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "support/shell_hooks.h"
#include "tables/Locks.h"
#include "tables/Values.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTest>

#include <fstream>
#include <functional>
#include <sstream>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Runs `act` on the modal form of type F once it shows; a form still open
// afterwards is left through Abbandona.
template <class F> void onForm(std::function<void(F *)> act) {
  // The zero-delay timer only fires once control reaches an event loop again. Each test calls
  // onForm just before the command that opens the form, so the first loop to run is the modal
  // form's own, and the callback finds that form already showing.
  QTimer::singleShot(0, [act] {
    // activeModalWidget is null, or of another type, when the expected form did not come up.
    // qFatal then stops the whole run at once, rather than leaving the command waiting on a form
    // no one will close.
    auto *f = qobject_cast<F *>(QApplication::activeModalWidget());
    if (!f)
      qFatal("the form did not open");
    // The action runs inside the form's loop. Asserts that fail here return from the lambda, but
    // the check below still runs.
    act(f);
    // A refused save leaves the form visible. Leaving it through ABBANDONA lets the command that
    // opened it return, so the test can read the recorded messages afterwards.
    if (f->isVisible())
      f->ABBANDONA();
  });
}

// Reads the whole file as raw bytes, so the tests can search stored tables and the log for text
// that must or must not appear. A file that cannot be opened gives an empty string.
std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows of a table as the independent reader lists them.
std::string dump(const std::string &file) {
  // Lists the rows with "|" between fields, so the checks below can look for neighbouring values
  // such as "|V|note". The output goes to a file named after the table plus ".txt".
  return testing::runProgram({"/usr/bin/dbf_dump", "--fs", "|", file}, file + ".txt", true).out;
}

// One job order as addJobOrders writes it. nprot is padded with padNprot before storing, so "9"
// and "10" sort by number in the protocol order.
struct Row {
  const char *nprot, *stato, *descriz;
};

} // namespace

// Each private slot runs between init and cleanup, so every test starts from a new scratch folder,
// a clean recorder, the fixed clock and a new main window.
class OrganisationUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  // The recorder takes the message boxes, and rec->answer queues the replies to the questions
  // asked. texts(Kind) returns what was shown, in order.
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  // Destroyed first in cleanup, so every window is closed while the recorder, the clock and the
  // folder still exist.
  std::unique_ptr<MAINWINDOW> shell;

  // Sets the acting operator and workstation, then the level in G().LIVOPER. init uses level "Z",
  // and departmentHeadButtons lowers it to "C".
  void as(const std::string &oper, const std::string &ws, const std::string &level) {
    testing::actAs(oper, ws);
    G().LIVOPER = level;
  }
  // Locks the row of `table` that `find` stands on as VERDI on PC2.
  void holdAsOther(tables::TableServer &t) {
    // The lock is taken as VERDI on PC2, so the windows, acting as ROSSI, see the record held by
    // someone else. BRec returns the current holder's name, and an empty string means the lock was
    // taken.
    testing::actAs("VERDI", "PC2");
    const std::string holder = outside::BRec(t, t.recNo(), 5, "TEST");
    // The identity goes back to ROSSI before the check. A failing QCOMPARE returns from this
    // method, and it must not leave the test acting as VERDI.
    testing::actAs("ROSSI", "PC1");
    QCOMPARE(holder, std::string());
  }
  void releaseAsOther(tables::TableServer &t, uint32_t recno) {
    testing::actAs("VERDI", "PC2");
    // Only the operator who took the lock can be the one releasing it here, so the identity
    // switches to VERDI again.
    const bool released = outside::URec(t, recno);
    testing::actAs("ROSSI", "PC1");
    QVERIFY(released);
  }
  // Whether someone else can lock the record now.
  bool freeForOthers(tables::TableServer &t, uint32_t recno) {
    // Probes by taking the lock as VERDI. If that works, the lock is given back at once, so the
    // probe itself leaves the record free.
    testing::actAs("VERDI", "PC2");
    const bool free = outside::BRec(t, recno, 5, "TEST").empty();
    // The short-circuit skips URec when no lock was taken. The result is true only when the lock
    // was taken and then released.
    const bool released = !free || outside::URec(t, recno);
    testing::actAs("ROSSI", "PC1");
    return free && released;
  }
  // Deletes from the top until the table is at eof. goTop runs again after each deletion, because
  // the current record has gone. Each deletion is committed on its own.
  template <class T> void emptyTable() {
    T t(tableFolders());
    for (t.goTop(); !t.eof(); t.goTop())
      QVERIFY(t.deleteRecord().ok() && t.commit().ok());
  }
  template <class W> W *open(const char *event) {
    // The number of open windows is counted before dispatch. A refused command, or one that opens
    // no new window, then gives nullptr instead of an older window.
    const int before = shell->mdiArea()->subWindowList().size();
    if (!shell->dispatch(event))
      return nullptr;
    const auto subs = shell->mdiArea()->subWindowList();
    // The new window is the last in the list. The cast gives nullptr if that window's widget is of
    // another type.
    return subs.size() > before ? qobject_cast<W *>(subs.last()->widget()) : nullptr;
  }
  void addJobOrders(std::initializer_list<Row> rows) {
    // Each row is appended and committed on its own, with its number padded and its state and
    // description stored as given.
    tables::COMMESSE t(tableFolders());
    for (const Row &r : rows) {
      QVERIFY(t.append().ok());
      QVERIFY(t.put("NPROT", tables::padNprot(r.nprot)).ok());
      QVERIFY(t.put("STATO", r.stato).ok());
      QVERIFY(t.put("DESCRIZ", r.descriz).ok());
      QVERIFY(t.commit().ok());
    }
  }
  // Returns the displayed texts of one column, trimmed, in view order. Tests compare these against
  // expected lists such as {"9", "10"}.
  static QStringList column(DATABROWSER *b, int col) {
    QStringList out;
    for (int r = 0; r < b->model()->rowCount(); ++r)
      out << b->model()->index(r, col).data().toString().trimmed();
    return out;
  }
  // Makes the first row whose trimmed text in column col matches the current row. It returns false
  // when no row matches or when makeCurrent refuses.
  static bool selectRow(DATABROWSER *b, const QString &text, int col = 0) {
    for (int r = 0; r < b->model()->rowCount(); ++r)
      if (b->model()->index(r, col).data().toString().trimmed() == text)
        return b->browseModel()->makeCurrent(r);
    return false;
  }
  // Reads the operators in table order as "[COD]OPERATORE/RT". COD is not trimmed, so a one-digit
  // code shows its padding, as in "[ 1]ROSSI/M".
  std::vector<std::string> operRows() {
    tables::OPER t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip())
      out.push_back("[" + t.get("COD") + "]" + RTrim(t.get("OPERATORE")) + "/" + RTrim(t.get("RT")));
    return out;
  }
  // Checks a password the way the login does, then restores the acting operator and level. OKPSW
  // can change both, and the test must go on as ROSSI.
  bool logsIn(const std::string &name, const std::string &pw, const std::string &level) {
    const auto settings = readInstallSettings(G().DIRPROG);
    const std::string oper = G().NOMEOPER, lev = G().LIVOPER;
    // A missing settings file gives false without calling OKPSW. The level compared is the one the
    // login set, so the expected right is checked too.
    const bool ok = settings && login::OKPSW(*settings, name, pw, nullptr) && G().LIVOPER == level;
    G().NOMEOPER = oper;
    G().LIVOPER = lev;
    return ok;
  }

private slots:
  void init() {
    folder = std::make_unique<testing::ScratchDataFolder>();
    // create returns an error text, and an empty text means the folder was made.
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    rec = std::make_unique<outside::ScopedRecorder>();
    // Fixes the clock at 9 March 2026, 10:00. New job orders start on that date, and the forms
    // show it as "09/03/26".
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2026, 3, 9), 10, 0, 0});
    as("ROSSI", "PC1", "Z");
    shellHooks() = testing::skippingHooks();
    // The window classes are registered before the main window exists, so dispatch can open them
    // by menu command.
    registerOrganisationWindows();
    shell = std::make_unique<MAINWINDOW>();
    shell->resize(1200, 800);
    shell->show();
    QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
  }
  void cleanup() {
    shell.reset();
    // Undoes the registration made in init for the three window classes.
    for (const char *c : {"COMMMAIN", "REPARTI", "OPERATORI"})
      MAINWINDOW::unregisterWindowClass(c);
    fixed.reset();
    rec.reset();
    folder.reset();
  }

  // Checks how a new job order's number is chosen or refused. A number left empty takes the
  // highest stored number plus one, whatever the state: with 41 (closed) and 9 stored, the new one
  // is 42. Numbers are stored right-aligned in 10 characters. " 7 " is refused like "7", so blanks
  // around a number do not make it new.
  void jobOrderNumbering() {
    emptyTable<tables::COMMESSE>();
    struct Case {
      const char *typed;
      std::vector<Row> before;
      const char *stored; // "" when refused
      const char *error;
    };
    const Case cases[] = {
        {"", {}, "         1", ""},
        {"", {{"41", "V", "CHIUSA"}, {"9", "R", "NOVE"}}, "        42", ""},
        {"7", {{"7", "V", "SETTE"}}, "", "Protocolo commessa già assegnato !"},
        {" 7 ", {{"7", "R", "SETTE"}}, "", "Protocolo commessa già assegnato !"},
        {"0012", {}, "", "Il protocollo assegnato coincide con un codice riservato !"},
        {"120", {{"12", "R", "DODICI"}}, "       120", ""},
    };
    for (const Case &c : cases) {
      // The table is emptied for each case, so one case's rows never count as taken in the next.
      emptyTable<tables::COMMESSE>();
      for (const Row &r : c.before)
        addJobOrders({r});
      auto *w = open<COMMMAIN>("_COMMESSE");
      QVERIFY2(w, c.typed);
      // Cleared after the window opens, so only the messages from this save are compared.
      rec->clear();
      onForm<COMMDETT>([&](COMMDETT *f) {
        QVERIFY(!f->GESTIONEBUTTON->isEnabled()); // nothing to close yet
        QCOMPARE(f->CINIZIO->text(), QStringLiteral("09/03/26"));
        QTest::keyClicks(f->CNPROT, QString::fromUtf8(c.typed));
        QTest::keyClicks(f->CDESCRIZ, QStringLiteral("NUOVA"));
        f->SALVABUTTON->click();
      });
      // NUOVO opens the form, and the callback set up above runs while NUOVO is still running.
      w->NUOVO();
      // An empty error text in the case means the save must show no error at all.
      QCOMPARE(rec->texts(Kind::Error), c.error[0] ? std::vector<std::string>{c.error} : std::vector<std::string>{});
      tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
      // The row saved by the form is the one described "NUOVA". It must exist exactly when the
      // case expects a stored number.
      QVERIFY(t.locate([](const dbf::Table &row) { return RTrim(row.getString("DESCRIZ")) == "NUOVA"; }) ==
              (c.stored[0] != 0));
      if (c.stored[0]) {
        QCOMPARE(t.get("NPROT"), std::string(c.stored));
        // A new job order is stored as in progress ("R"), starting on the fixed date.
        QCOMPARE(t.get("STATO"), std::string("R"));
        QCOMPARE(t.date("INIZIO"), Date::fromYmd(2026, 3, 9));
      }
      // The open list is still by number, and Modifica and Elimina follow it.
      QVERIFY(w->MODIFICABUTTON->isEnabled() == (w->COMMBROW->model()->rowCount() > 0));
      // Closes the window, so the next case opens its own window over the emptied table.
      w->ABBANDONA();
    }
  }

  // State "R" is listed under the open tab and "V" under the closed one. Closing 10 moves it
  // across and stamps SCADENZA with the fixed date. The note typed in the form before closing is
  // not stored, as the empty NOTE below shows.
  void closingAndDeletingJobOrders() {
    emptyTable<tables::COMMESSE>();
    // A state neither open nor closed is listed under neither tab.
    addJobOrders({{"10", "R", "DIECI"}, {"9", "R", "NOVE"}, {"3", "V", "TRE"}, {"8", "X", "OTTO"}});
    auto *w = open<COMMMAIN>("_COMMESSE");
    QVERIFY(w);
    // QTRY waits for the list to fill. 9 comes before 10 because the padded numbers sort by value.
    QTRY_COMPARE(column(w->COMMBROW, 0), (QStringList{"9", "10"}));
    QVERIFY(w->NUOVOBUTTON->isEnabled());
    QVERIFY(selectRow(w->COMMBROW, "10"));
    onForm<COMMDETT>([](COMMDETT *f) {
      // The number, description and start date are fixed once a job order exists. Only the notes
      // stay editable.
      for (QLineEdit *fixed : {f->CNPROT, f->CDESCRIZ, f->CINIZIO})
        QVERIFY2(testing::looksReadOnly(fixed), qPrintable(fixed->objectName()));
      QVERIFY(!testing::looksReadOnly(f->CNOTE));
      QCOMPARE(f->SC_STATO->text(), QStringLiteral("in corso"));
      QTest::keyClicks(f->CNOTE, QStringLiteral("scartata dalla chiusura"));
      f->GESTIONEBUTTON->click();
    });
    w->MODIFICA();
    QTRY_COMPARE(column(w->COMMBROW, 0), (QStringList{"9"}));
    // Index 1 is the closed tab, where a new job order cannot be started.
    w->TABCOM->setCurrentIndex(1);
    QVERIFY(!w->NUOVOBUTTON->isEnabled());
    QTRY_COMPARE(column(w->COMMBROW, 0), (QStringList{"3", "10"}));
    {
      // Opened read-only in its own block, so the reader is closed before the window goes on.
      tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
      QVERIFY(t.selectOrder("PROT") && t.seek(tables::padNprot("10")));
      QCOMPARE(t.date("SCADENZA"), Date::fromYmd(2026, 3, 9));
      QCOMPARE(RTrim(t.get("NOTE")), std::string());
    }
    // A closed job order opens with its closing disabled; Salva still stores
    // what may change, and never the fixed fields.
    QVERIFY(selectRow(w->COMMBROW, "10"));
    onForm<COMMDETT>([](COMMDETT *f) {
      QVERIFY(!f->GESTIONEBUTTON->isEnabled());
      QCOMPARE(f->SC_STATO->text(), QStringLiteral("chiusa"));
      QTest::keyClicks(f->CNOTE, QStringLiteral("note"));
      f->SALVABUTTON->click();
    });
    w->MODIFICA();
    {
      tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
      QVERIFY(t.selectOrder("PROT") && t.seek(tables::padNprot("10")));
      QCOMPARE(RTrim(t.get("NOTE")), std::string("note"));
      QCOMPARE(RTrim(t.get("DESCRIZ")), std::string("DIECI"));
    }
    // Deleting: the question follows the state; a No keeps the row and
    // gives its lock back; a row held elsewhere is refused before asking.
    QVERIFY(selectRow(w->COMMBROW, "3"));
    // The queued No answers the question ELIMINA asks.
    rec->answer(false);
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Conferma), std::vector<std::string>{"La commessa sarà eliminata,\r\rConfermi ?"});
    QTRY_COMPARE(column(w->COMMBROW, 0), (QStringList{"3", "10"}));
    // After the No, the row stays, and another operator can lock it again, so the lock taken for
    // deleting was released.
    QVERIFY(freeForOthers(w->server(), w->server().recNo()));
    // Locks row 3, the current one, as VERDI. ELIMINA must then warn with the holder's name and
    // ask nothing.
    holdAsOther(w->server());
    rec->clear();
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"La voce è occupata dall'utente VERDI.\rRiprovare più tardi"});
    QVERIFY(rec->texts(Kind::Conferma).empty());
    // ... and its form opens with Salva and the closing disabled, silently.
    onForm<COMMDETT>([](COMMDETT *f) {
      QVERIFY(!f->SALVABUTTON->isEnabled() && !f->GESTIONEBUTTON->isEnabled());
      // Nothing saved, nothing that looks changeable.
      QCOMPARE(testing::readOnlyFaults(f, testing::Saving::Nothing), QStringList());
    });
    w->MODIFICA();
    // Still one warning: opening the held row's form added none.
    QVERIFY(rec->texts(Kind::Warning).size() == 1);
    releaseAsOther(w->server(), w->server().recNo());
    // Back on the open tab, where 9 is the only row. Deleting a job order still in progress asks a
    // different, stronger question.
    w->TABCOM->setCurrentIndex(0);
    rec->clear();
    rec->answer(true);
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Conferma),
             std::vector<std::string>{"La commessa è ancora in corso di esecuzione,\r\rsei sicuro di volerla eliminare ?"});
    // With 9 gone, the open tab is empty, and both buttons that need a current row are disabled.
    QTRY_COMPARE(w->COMMBROW->model()->rowCount(), 0);
    QVERIFY(!w->MODIFICABUTTON->isEnabled() && !w->ELIMINABUTTON->isEnabled());

    // The independent reader reads the table as written.
    tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    // The external reader must find 10 with its description and with state V followed by the saved
    // note, as this program wrote them.
    const std::string rows = dump(t.engine()->path());
    QVERIFY2(rows.find("        10||DIECI") != std::string::npos, rows.c_str());
    QVERIFY2(rows.find("|V|note") != std::string::npos, rows.c_str());
    // The PROT keys are read from the compound index by another program. Both remaining numbers
    // must be there in their padded form.
    const std::string keys = testing::runProgram({"/usr/bin/index_dump", "--type=char", fsutil::resolve(t.CDBFPATH(), "COMMESSE.CDX"), "PROT"},
                                                 G().DIRARC + "keys.txt").out;
    QVERIFY2(keys.find("        10") != std::string::npos && keys.find("         3") != std::string::npos,
             keys.c_str());
  }

  // A level "C" operator can only look at job orders. The window is made here directly because the
  // menu command refuses this level, as checked at the end.
  void departmentHeadButtons() {
    addJobOrders({{"5", "R", "CINQUE"}, {"6", "V", "SEI"}});
    G().LIVOPER = "C";
    auto *w = new COMMMAIN();
    w->showIn(shell->mdiArea());
    // Both tabs get the same buttons at this level: no New and no Delete, but Modify stays
    // enabled.
    for (int tab : {0, 1}) {
      w->TABCOM->setCurrentIndex(tab);
      QVERIFY(!w->NUOVOBUTTON->isEnabled());
      QVERIFY(!w->ELIMINABUTTON->isEnabled());
      QVERIFY(w->MODIFICABUTTON->isEnabled());
    }
    w->TABCOM->setCurrentIndex(0);
    onForm<COMMDETT>([](COMMDETT *f) { QVERIFY(!f->SALVABUTTON->isEnabled() && !f->GESTIONEBUTTON->isEnabled()); });
    w->MODIFICA();
    // The menu command refuses the level itself.
    QVERIFY(!open<COMMMAIN>("_COMMESSE"));
    w->ABBANDONA();
  }

  // Types are split at commas. A trailing comma adds nothing, an inner empty entry is kept, and
  // blanks are kept. An empty value gives no types. An entry longer than 15 characters is cut to
  // 15: "MANUTENZIONE ST".
  void jobOrderTypes_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("types");
    QTest::newRow("two, last comma") << "ELETTRICO,IDRAULICO," << QStringList{"ELETTRICO", "IDRAULICO"};
    QTest::newRow("two commas") << "A,,B" << QStringList{"A", "", "B"};
    QTest::newRow("blanks kept") << "A , B" << QStringList{"A ", " B"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("too long") << "MANUTENZIONE STRAORDINARIA,X" << QStringList{"MANUTENZIONE ST", "X"};
  }
  void jobOrderTypes() {
    QFETCH(QString, value);
    QFETCH(QStringList, types);
    // The types are read from the kTipoC key of the data settings file, so writing it here sets
    // what both the list and the form see.
    QVERIFY(FILEINI(G().INIDATI).WRITESTRING(ini::kTipoC, value.toStdString()));
    QStringList got;
    for (const std::string &t : vdz::jobOrderTypes())
      got << QString::fromStdString(t);
    QCOMPARE(got, types);
    // The form offers them sorted.
    auto *w = open<COMMMAIN>("_COMMESSE");
    QVERIFY(w);
    QStringList shown;
    onForm<COMMDETT>([&](COMMDETT *f) {
      for (int i = 0; i < f->CBTIPO->count(); ++i)
        shown << f->CBTIPO->itemText(i);
    });
    w->NUOVO();
    // The form's list is the same entries sorted without regard to case. In the "two commas" row,
    // the empty entry comes first.
    types.sort(Qt::CaseInsensitive);
    QCOMPARE(shown, types);
    // For the cut entry, the full text must appear in the program's log.
    if (QString(QTest::currentDataTag()) == "too long")
      QVERIFY(fileText(G().DIRMAIN + "rovu.log").find("MANUTENZIONE STRAORDINARIA") != std::string::npos);
    w->ABBANDONA();
  }

  // Saving a department refuses a name that is only blanks and a name already present. A head
  // typed by hand is stored even though the list offers only one head.
  void departments() {
    auto *w = open<REPARTI>("_REPARTI");
    QVERIFY(w);
    // New: an empty name, a duplicate, then one saved with a typed head.
    struct Case {
      const char *name, *head, *error;
    };
    for (const Case &c : {Case{"   ", "", "Inserire il nome del reparto !"},
                          Case{"PRODUZIONE", "", "Reparto già esistente !"},
                          Case{"QUALITA", "CAPO SCELTO A MANO", ""}}) {
      rec->clear();
      onForm<REPFORM>([&](REPFORM *f) {
        QCOMPARE(f->windowTitle(), QStringLiteral("Nuovo Reparto"));
        QCOMPARE(f->CBCAPO->count(), 1); // the one employee whose operator is a head
        QTest::keyClicks(f->CREP, QString::fromUtf8(c.name));
        f->CBCAPO->setEditText(QString::fromUtf8(c.head));
        f->SALVABUTTON->click();
      });
      w->NUOVO();
      QCOMPARE(rec->texts(Kind::Error), c.error[0] ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
    QTRY_VERIFY(column(w->REPBROW, 0).contains("QUALITA"));
    // Modify writes the head only.
    QVERIFY(selectRow(w->REPBROW, "QUALITA"));
    onForm<REPFORM>([](REPFORM *f) {
      QVERIFY(!f->CREP->isEnabled());
      QCOMPARE(f->CBCAPO->currentText(), QStringLiteral("CAPO SCELTO A MANO"));
      // Index 0 is the single offered head. Modify stores only the head, because the name field is
      // disabled.
      f->CBCAPO->setCurrentIndex(0);
      f->SALVABUTTON->click();
    });
    w->MODIFICA();
    QVERIFY(selectRow(w->REPBROW, "QUALITA"));
    QCOMPARE(RTrim(w->server().get("CAPO")), std::string("BIANCHI LUCIA"));

    // Deleting: the question tells whether employees belong to it.
    struct Del {
      const char *name;
      bool yes;
      const char *question;
      bool gone;
    };
    // PRODUZIONE has employees, so its question warns that they must be moved. The No keeps it.
    // QUALITA has none, and the Yes deletes it.
    for (const Del &d : {Del{"PRODUZIONE", false,
                             "Il reparto sarà eliminato ed i relativi addetti\rdovranno essere ricollocati in altri "
                             "reparti !\rConfermi ?",
                             false},
                         Del{"QUALITA", true, "Il reparto sarà eliminato !\rConfermi ?", true}}) {
      QVERIFY(selectRow(w->REPBROW, d.name));
      rec->clear();
      rec->answer(d.yes);
      w->ELIMINA();
      QCOMPARE(rec->texts(Kind::Conferma), std::vector<std::string>{d.question});
      QTRY_COMPARE(column(w->REPBROW, 0).contains(d.name), !d.gone);
    }
    // Held elsewhere: refused with the holder, and the form cannot save.
    QVERIFY(selectRow(w->REPBROW, "MAGAZZINO"));
    // The record number is kept because the current row may change before the lock is released.
    const uint32_t held = w->server().recNo();
    holdAsOther(w->server());
    rec->clear();
    // The Yes is queued, but the held row must still be refused with the holder's name before any
    // deletion.
    rec->answer(true);
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{
                 "Il reparto non può essere eliminato perchè utilizzato dall'utente VERDI!\r Riprovare più tardi"});
    onForm<REPFORM>([](REPFORM *f) {
      QVERIFY(!f->SALVABUTTON->isEnabled());
      QCOMPARE(testing::readOnlyFaults(f, testing::Saving::Nothing), QStringList());
    });
    w->MODIFICA();
    QVERIFY(column(w->REPBROW, 0).contains("MAGAZZINO"));
    releaseAsOther(w->server(), held);

    // The external reader must see the department the No kept and not the one deleted.
    tables::REP t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    const std::string rows = dump(t.engine()->path());
    QVERIFY2(rows.find("PRODUZIONE") != std::string::npos && rows.find("QUALITA") == std::string::npos,
             rows.c_str());
    w->ABBANDONA();
  }

  // Passwords that differ, typed and saved as a user does, the refusal in a
  // real message box: the form goes back whole to its empty passwords.
  void differentPasswordsResetTheForm() {
    auto *w = open<OPERATORI>("_OPERATORI");
    QVERIFY(w);
    ui::QtMessageSink boxes;
    outside::setMessages(&boxes);
    QString said;
    bool checked = false;
    onForm<OPERATORI_FORM>([&](OPERATORI_FORM *f) {
      f->activateWindow(); // the offscreen platform activates no window of itself
      QVERIFY(QTest::qWaitForWindowActive(f));
      QTRY_VERIFY(f->COPERATORE->hasFocus());
      QTest::keyClicks(f->COPERATORE, QStringLiteral("VERDI"));
      QTest::keyClicks(f->CCOD, QStringLiteral("7"));
      f->CPSW->setFocus();
      QTest::keyClicks(f->CPSW, QStringLiteral("uno"));
      // Leaving the first password with Tab is what shows the repeat label.
      QTest::keyClick(f->CPSW, Qt::Key_Tab);
      QCOMPARE(f->FT2PSW->text(), QStringLiteral("Ripetere la password :"));
      QTest::keyClicks(f->C2PSW, QStringLiteral("due"));
      // Queued before the click, this runs inside the message box's own loop. It waits for the
      // box, reads its text and dismisses it with Return, so the click can return.
      QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        said = box->text();
        QTest::keyClick(box, Qt::Key_Return);
      });
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      QTRY_COMPARE(said, QStringLiteral("Le due password inserite sono differenti !"));
      QVERIFY(f->isVisible());
      // After the refusal, both passwords and the repeat label are cleared, and the focus goes
      // back to the first password, ready to type again.
      QCOMPARE(f->CPSW->text(), QString());
      QCOMPARE(f->C2PSW->text(), QString());
      QCOMPARE(f->FT2PSW->text(), QString());
      QCOMPARE(f->focusWidget(), f->CPSW);
      f->activateWindow(); // as the desktop does when the box has gone
      QVERIFY(QTest::qWaitForWindowActive(f));
      QTRY_VERIFY(f->CPSW->hasFocus());
      // Typed again from the start, the two passwords are saved.
      QTest::keyClicks(f->CPSW, QStringLiteral("tre"));
      QTest::keyClick(f->CPSW, Qt::Key_Tab);
      QCOMPARE(f->FT2PSW->text(), QStringLiteral("Ripetere la password :"));
      QTest::keyClicks(f->C2PSW, QStringLiteral("tre"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      QVERIFY(!f->isVisible());
      checked = true;
    });
    w->NUOVO();
    outside::setMessages(rec.get());
    QVERIFY(checked);
    // The saved operator logs in with the second password at level "M", the right the form offers
    // first.
    QVERIFY(logsIn("VERDI", "tre", "M"));
  }

  // Each case is refused and leaves the form open. Only different passwords empty the password
  // fields. A password of blanks counts as none. Code "1" is taken by ROSSI, and "amministratore"
  // is reserved.
  void operatorMessages() {
    auto *w = open<OPERATORI>("_OPERATORI");
    QVERIFY(w);
    QVERIFY(w->ELIMINABUTTON->isEnabled());
    struct Case {
      const char *name, *code, *pw, *repeat, *error;
      bool passwordsEmptied;
    };
    const Case cases[] = {
        {"ROS", "7", "x", "x", "Operatore già inserito", false},
        {"VERDI", "1", "x", "x", "Codice già inserito", false},
        {"ROSSI", "7", "  ", "", "E' necessario attribuire una password !", false},
        {"VERDI", "7", "uno", "due", "Le due password inserite sono differenti !", true},
        {"  ", "7", "x", "x", "Nome dell'operatore mancante", false},
        {"amministratore", "", "x", "x", "Il nome 'amministratore' è riservato all'amministratore", false},
    };
    for (const Case &c : cases) {
      rec->clear();
      onForm<OPERATORI_FORM>([&](OPERATORI_FORM *f) {
        QCOMPARE(f->windowTitle(), QStringLiteral("Inserimento nuovo operatore"));
        QCOMPARE(f->CBDIRITTI->currentText(), QStringLiteral("Manager"));
        QTest::keyClicks(f->COPERATORE, QString::fromUtf8(c.name));
        QTest::keyClicks(f->CCOD, QString::fromUtf8(c.code));
        QTest::keyClicks(f->CPSW, QString::fromUtf8(c.pw));
        QTest::keyClicks(f->C2PSW, QString::fromUtf8(c.repeat));
        f->SALVABUTTON->click();
        QVERIFY(f->isVisible());
        QCOMPARE(f->CPSW->text().isEmpty(), c.passwordsEmptied);
        QCOMPARE(f->FT2PSW->text(), QString());
      });
      w->NUOVO();
      QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{c.error});
    }
    // After every refused case, the table still holds only the two operators from the scratch
    // folder.
    QCOMPARE(operRows(), (std::vector<std::string>{"[ 1]ROSSI/M", "[ 2]BIANCHI/C"}));

    // A head saved with a 14-character password typed with blanks around
    // it: stored without them, a fifteenth character not taken.
    const std::string secret = "segreto1234567";
    onForm<OPERATORI_FORM>([&](OPERATORI_FORM *f) {
      QTest::keyClicks(f->COPERATORE, QStringLiteral(" VERDI "));
      QTest::keyClicks(f->CCOD, QStringLiteral("5"));
      // The fifteenth character typed is not taken, so the field holds at most 14 characters.
      QTest::keyClicks(f->CPSW, QString::fromStdString(secret + "X"));
      QCOMPARE(f->CPSW->text().toStdString(), secret);
      // keyClicks does not move the focus, so the focus-out is sent by hand to show the repeat
      // label.
      QFocusEvent left(QEvent::FocusOut);
      QApplication::sendEvent(f->CPSW, &left);
      QCOMPARE(f->FT2PSW->text(), QStringLiteral("Ripetere la password :"));
      QTest::keyClicks(f->C2PSW, QString::fromStdString(secret));
      // Index 1 is "Caporeparto", stored as RT "C". The blanks typed around the name are not
      // stored, as the "[ 5]VERDI/C" row below shows.
      f->CBDIRITTI->setCurrentIndex(1);
      f->SALVABUTTON->click();
      QVERIFY(!f->isVisible());
    });
    rec->clear();
    w->NUOVO();
    QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{});
    QCOMPARE(operRows(), (std::vector<std::string>{"[ 1]ROSSI/M", "[ 2]BIANCHI/C", "[ 5]VERDI/C"}));
    QVERIFY(logsIn("VERDI", secret, "C"));

    // Changing it: name and code fixed, the right shown from RT, and only the
    // new password works afterwards.
    QTRY_VERIFY(selectRow(w->OPER_BROWSE, "VERDI", 1));
    onForm<OPERATORI_FORM>([](OPERATORI_FORM *f) {
      QCOMPARE(f->windowTitle().trimmed(), QStringLiteral("Modifica operatore VERDI"));
      QVERIFY(!f->COPERATORE->isEnabled() && !f->CCOD->isEnabled());
      // The right is shown from the stored RT "C". Choosing index 0 stores "M".
      QCOMPARE(f->CBDIRITTI->currentText(), QStringLiteral("Caporeparto"));
      QTest::keyClicks(f->CPSW, QStringLiteral("nuova"));
      QTest::keyClicks(f->C2PSW, QStringLiteral("nuova"));
      f->CBDIRITTI->setCurrentIndex(0);
      f->SALVABUTTON->click();
    });
    w->MODIFICA();
    QVERIFY(logsIn("VERDI", "nuova", "M"));
    // The old password fails at both levels, so the change replaced it.
    QVERIFY(!logsIn("VERDI", secret, "M") && !logsIn("VERDI", secret, "C"));
    QCOMPARE(operRows().back(), std::string("[ 5]VERDI/M"));

    // No typed password anywhere in clear.
    tables::OPER t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    // The raw bytes of the table, the log and every recorded message are searched for each
    // password typed in this test, including the refused "uno" and "due".
    const std::string table = fileText(t.engine()->path());
    const std::string rows = dump(t.engine()->path());
    QVERIFY2(rows.find("VERDI") != std::string::npos, rows.c_str());
    for (const std::string &pw : {secret, std::string("nuova"), std::string("uno"), std::string("due")}) {
      QVERIFY(table.find(pw) == std::string::npos);
      QVERIFY(fileText(G().DIRMAIN + "rovu.log").find(pw) == std::string::npos);
      for (const auto &e : rec->entries())
        QVERIFY(e.text.find(pw) == std::string::npos);
    }
    w->ABBANDONA();
  }

  void operatorDeletions() {
    auto *w = open<OPERATORI>("_OPERATORI");
    QVERIFY(w);
    tables::MACCOP employees(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    // Moves to the top before searching, so each call searches the whole table, whatever an
    // earlier call left current.
    const auto linked = [&] {
      employees.goTop();
      return employees.locate([](const dbf::Table &r) { return RTrim(r.getString("OPERATORE")) == "BIANCHI"; });
    };
    QVERIFY(linked());
    // BIANCHI is linked to BIANCHI LUCIA: the second question names her; a
    // No there deletes nothing and gives the lock back.
    QVERIFY(selectRow(w->OPER_BROWSE, "BIANCHI", 1));
    const uint32_t bianchi = w->server().recNo();
    // Two answers are queued: Yes to deleting the operator, No to revoking the employee's access.
    // The No must delete nothing.
    rec->answer(true);
    rec->answer(false);
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Conferma),
             (std::vector<std::string>{"Questo Operatore sarà cancellato,\r\rconfermi?",
                                       "Eliminando l'operatore 'BIANCHI' verranno revocati\ri diritti di accesso "
                                       "all'addetto BIANCHI LUCIA !\r\rConfermi ?"}));
    QCOMPARE(operRows().size(), size_t(2));
    QVERIFY(freeForOthers(w->server(), bianchi));

    // The employee held elsewhere: refused with its holder, nothing changed.
    {
      // Opened writable, so its current row, found by locate, can be locked as VERDI.
      tables::MACCOP m(tableFolders());
      QVERIFY(m.locate([](const dbf::Table &r) { return RTrim(r.getString("OPERATORE")) == "BIANCHI"; }));
      holdAsOther(m);
      rec->clear();
      rec->answer(true);
      rec->answer(true);
      w->ELIMINA();
      QCOMPARE(rec->texts(Kind::Warning),
               std::vector<std::string>{"L'addetto BIANCHI LUCIA è occupato dall'utente VERDI."});
      // With the employee held, the link stays and the operator is not deleted.
      QVERIFY(linked());
      QCOMPARE(operRows().size(), size_t(2));
      releaseAsOther(m, m.recNo());
    }
    // The operator held elsewhere: named with its holder.
    holdAsOther(w->server());
    rec->clear();
    rec->answer(true);
    w->ELIMINA();
    QCOMPARE(rec->texts(Kind::Warning), std::vector<std::string>{"L'operatore BIANCHI è occupato dall'utente VERDI."});
    onForm<OPERATORI_FORM>([](OPERATORI_FORM *f) {
      QVERIFY(!f->SALVABUTTON->isEnabled());
      QCOMPARE(testing::readOnlyFaults(f, testing::Saving::Nothing), QStringList());
    });
    w->MODIFICA();
    releaseAsOther(w->server(), bianchi);
    // Yes to both: the employee is unlinked, the operator gone, no lock left.
    rec->clear();
    // Yes to both questions: the employee loses the link, the operator is deleted, and no lock is
    // left on its record.
    rec->answer(true);
    rec->answer(true);
    w->ELIMINA();
    QVERIFY(rec->texts(Kind::Warning).empty());
    QVERIFY(!linked());
    QCOMPARE(operRows(), std::vector<std::string>{"[ 1]ROSSI/M"});
    QVERIFY(freeForOthers(w->server(), bianchi));
    // The window is closed before its table is emptied.
    w->ABBANDONA();

    // A window opened on an empty table keeps Cancella disabled.
    emptyTable<tables::OPER>();
    auto *empty = open<OPERATORI>("_OPERATORI");
    QVERIFY(empty && !empty->ELIMINABUTTON->isEnabled());
    empty->ABBANDONA();
  }

  // Each list shows all its headings, and the texts it is read for whole,
  // inside the view.
  void listsShowTheirColumnsInTheView() {
    // A job order with a long description makes sure the list has a row.
    addJobOrders({{"1234", "R", "MANUTENZIONE IMPIANTO"}});
    struct Case {
      const char *event;
      int wholeColumn; // the column whose texts must not be cut
    };
    for (const Case &c : {Case{"_COMMESSE", 0}, Case{"_REPARTI", 0}, Case{"_OPERATORI", 1}}) {
      // Each command's window is found as the last one opened, and its browser is the first
      // DATABROWSER inside it.
      QVERIFY2(shell->dispatch(c.event), c.event);
      auto *b = shell->mdiArea()->subWindowList().last()->widget()->findChild<DATABROWSER *>();
      QVERIFY2(b && b->model()->rowCount() > 0, c.event);
      // All columns together must fit in the viewport, so no horizontal scrolling is needed.
      QVERIFY2(b->horizontalHeader()->length() <= b->viewport()->width(), c.event);
      for (int col = 0; col < b->model()->columnCount(); ++col)
        QVERIFY2(b->columnWidth(col) >= b->horizontalHeader()->sectionSizeHint(col), c.event);
      // The room a cell needs around its text: both sides of the focus frame margin, plus one
      // pixel each.
      const int margins = 2 * (b->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, b) + 1);
      for (const QString &text : column(b, c.wholeColumn))
        QVERIFY2(b->columnWidth(c.wholeColumn) >= b->fontMetrics().horizontalAdvance(text) + margins,
                 qPrintable(text));
    }
  }

  // A line, site, type or head that the lists no longer offer still shows,
  // and a save that does not touch it writes it back unchanged.
  void choicesNoLongerOfferedAreKept() {
    QVERIFY(FILEINI(G().INIDATI).WRITESTRING(ini::kTipoC, "ELETTRICO"));
    {
      tables::LINPRO l(tableFolders());
      QVERIFY(l.append().ok() && l.put("LINEA", "LINEA UNO").ok() && l.commit().ok());
      tables::COMMESSE t(tableFolders());
      QVERIFY(t.append().ok() && t.put("NPROT", tables::padNprot("77")).ok() && t.put("STATO", "R").ok() &&
              t.put("LINEA", "LINEA DISMESSA").ok() && t.put("CANTIERE", "SEDE CHIUSA").ok() &&
              t.put("CAT", "TIPO VECCHIO").ok() && t.commit().ok());
      tables::REP r(tableFolders());
      QVERIFY(r.append().ok() && r.put("REP", "SPEDIZIONI").ok() && r.put("CAPO", "CAPO ANDATO VIA").ok() &&
              r.commit().ok());
    }
    auto *w = open<COMMMAIN>("_COMMESSE");
    QVERIFY(w);
    QVERIFY(selectRow(w->COMMBROW, "77"));
    // Each combo shows the stored value while still offering the current entries.
    onForm<COMMDETT>([](COMMDETT *f) {
      QCOMPARE(f->CBLINEA->currentText(), QStringLiteral("LINEA DISMESSA"));
      QCOMPARE(f->CBCANTIERE->currentText(), QStringLiteral("SEDE CHIUSA"));
      QCOMPARE(f->CBTIPO->currentText(), QStringLiteral("TIPO VECCHIO"));
      QVERIFY(f->CBLINEA->findText(QStringLiteral("LINEA UNO")) >= 0 && f->CBTIPO->findText(QStringLiteral("ELETTRICO")) >= 0);
      QTest::keyClicks(f->CNOTE, QStringLiteral("solo le note"));
      f->SALVABUTTON->click();
    });
    w->MODIFICA();
    {
      tables::COMMESSE t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
      QVERIFY(t.selectOrder("PROT") && t.seek(tables::padNprot("77")));
      // Only the notes were typed, yet the line, site and type must be written back exactly as
      // they were stored.
      QCOMPARE(RTrim(t.get("LINEA")) + "|" + RTrim(t.get("CANTIERE")) + "|" + RTrim(t.get("CAT")) + "|" +
                   RTrim(t.get("NOTE")),
               std::string("LINEA DISMESSA|SEDE CHIUSA|TIPO VECCHIO|solo le note"));
    }
    w->ABBANDONA();

    auto *r = open<REPARTI>("_REPARTI");
    QVERIFY(r);
    QVERIFY(selectRow(r->REPBROW, "SPEDIZIONI"));
    onForm<REPFORM>([](REPFORM *f) {
      QCOMPARE(f->CBCAPO->currentText(), QStringLiteral("CAPO ANDATO VIA"));
      f->SALVABUTTON->click();
    });
    r->MODIFICA();
    QVERIFY(selectRow(r->REPBROW, "SPEDIZIONI"));
    // The head was never offered by the list, yet saving without touching it keeps it.
    QCOMPARE(RTrim(r->server().get("CAPO")), std::string("CAPO ANDATO VIA"));
    r->ABBANDONA();
  }

  void departmentHelp() {
    std::vector<std::string> topics;
    // The help service is replaced with a lambda that records each topic asked for, in order.
    setHelpService([&](QWidget *, std::string_view topic) { topics.emplace_back(topic); });
    auto *w = open<REPARTI>("_REPARTI");
    QVERIFY(w);
    // The window's help button and the form's help button must both ask for "Reparti".
    w->AIUTOBUTTON->click();
    onForm<REPFORM>([](REPFORM *f) { f->AIUTOBUTTON->click(); });
    w->NUOVO();
    setHelpService({}); // the recorder above goes with this test
    QCOMPARE(topics, (std::vector<std::string>{"Reparti", "Reparti"}));
    w->ABBANDONA();
  }
};

// Creates the application and runs every private slot of the class, each between init and cleanup.
QTEST_MAIN(OrganisationUiTest)
#include "organisation_ui_test.moc"
