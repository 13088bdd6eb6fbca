// The contract list, form and ladder dialog opened from the menu and driven
// as a user drives them, every message recorded.
#include "rules/ContraForm.h"
#include "rules/ContractsWindow.h"
#include "rules/LadderDialog.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/ui/MainWindow.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "support/read_only_look.h"
#include "support/shell_hooks.h"
#include "tables/TableServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <filesystem>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Sends nothing anywhere: each call appends the path once per copy, so two copies leave two equal
// entries. It always reports success with an empty reason.
struct RecordingPrinter : PrintBackend {
  std::vector<std::string> files;
  PrintResult print(const std::string &path, int copies) override {
    for (int i = 0; i < copies; ++i)
      files.push_back(path);
    return {true, ""};
  }
};

// Runs `check` on the modal form or dialog that `open` shows.
template <typename W> bool onModal(const std::function<void(W *)> &check, const std::function<void()> &open) {
  // Stays false when no modal widget of type W is active as the timer fires, so the caller's
  // QVERIFY on the result catches a form that never opened.
  bool ran = false;
  // A zero-delay timer runs once the event loop turns, which for a modal exec started by open() is
  // inside that loop. That is the only point at which the form is still on screen to be checked.
  QTimer::singleShot(0, [&] {
    // qobject_cast gives null when the active modal widget is of another class, such as a message
    // box, and check is then skipped.
    auto *w = qobject_cast<W *>(QApplication::activeModalWidget());
    if (w) {
      ran = true;
      check(w);
    }
  });
  open();
  // Read after open() has returned, which for a modal form means after it has closed.
  return ran;
}

// One bool per box in array order, so a whole row of seven boxes compares against kAllOn or
// kAllOff in one QCOMPARE.
std::vector<bool> enabled(const std::array<widgets::TOLVANESLE *, 7> &edits) {
  std::vector<bool> out;
  for (auto *e : edits)
    out.push_back(e->isEnabled());
  return out;
}
const std::vector<bool> kAllOn(7, true), kAllOff(7, false);

// Writes straight to the table before any window opens. The code is stored exactly as given, so "
// 5" keeps its leading space, which the searches by code rely on.
void addContract(const char *code, const char *desc, int type, double oreset) {
  tables::CONTR c(tableFolders());
  // The && chain stops at the first step whose status is not ok, and QVERIFY then returns from
  // this void helper, so nothing after a failed put runs.
  QVERIFY(c.append().ok() && c.put("CODCO", std::string_view(code)).ok() &&
          c.put("DESCO", std::string_view(desc)).ok() && c.put("TOR", type).ok() && c.put("ORESET", oreset).ok() &&
          c.put("PAUS2", 0).ok() && c.put("INANT", true).ok() && c.commit().ok());
}

} // namespace

class ContractsUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::ScratchDataFolder> folder;
  // Records every message box; tests assert that it stays empty or holds exact texts, and
  // defaultAnswer supplies the reply to questions.
  std::unique_ptr<outside::ScopedRecorder> messages;
  std::unique_ptr<MAINWINDOW> main;

  // A fresh main window with its menu installed runs the _CONTRA entry. The list is taken from the
  // last MDI subwindow, so null comes back when dispatch fails, when no subwindow opened, or when
  // the last one is not a CONTRA.
  CONTRA *openList() {
    main = std::make_unique<MAINWINDOW>();
    main->resize(1000, 700);
    main->show();
    main->SET_MENU();
    if (!main->dispatch("_CONTRA"))
      return nullptr;
    const auto subs = main->mdiArea()->subWindowList();
    return subs.isEmpty() ? nullptr : qobject_cast<CONTRA *>(subs.last()->widget());
  }

private slots:
  void init() {
    folder = std::make_unique<vt::ScratchDataFolder>();
    // create reports failure as text, so an empty string means the scratch folder is ready.
    QCOMPARE(folder->create(false), std::string());
    // Every test starts as TESTER on PC1; tests switch to ALTRO on PC2 to act as a second operator
    // holding or checking locks.
    vt::actAs("TESTER", "PC1");
    G().LIVOPER = "M";
    messages = std::make_unique<outside::ScopedRecorder>();
    shellHooks() = vt::skippingHooks();
    // Makes CONTRA known to the main window so that dispatch of _CONTRA can open it; cleanup
    // unregisters it so the next init starts clean.
    registerContractWindows();
  }
  void cleanup() {
    // The window and its list go first, while the recorder and the data folder they may still use
    // exist.
    main.reset();
    MAINWINDOW::unregisterWindowClass("CONTRA");
    setContractPrinter(nullptr);
    messages.reset();
    folder.reset();
  }

  void newContractWithItsLadder() {
    CONTRA *list = openList();
    QVERIFY(list);
    QCOMPARE(list->windowTitle(), QStringLiteral("Contratti"));
    // The table starts empty, so there is no current row and both buttons begin disabled.
    QVERIFY(!list->MODIFICABUTTON->isEnabled());
    QVERIFY(!list->ELIMINABUTTON->isEnabled());
    // Nothing current: Modifica, Elimina and Stampa do nothing.
    list->MODIFICA();
    list->ELIMINA();
    list->STAMPA();
    // Calling the three slots directly with no current contract shows no box at all.
    QVERIFY(messages->entries().empty());

    const bool ran = onModal<CONTRAFORM>(
        [&](CONTRAFORM *f) {
          QCOMPARE(f->windowTitle(), QStringLiteral("Nuovo contratto"));
          QCOMPARE(f->CBTOR->currentText(), QStringLiteral("Fisso"));
          // Fisso, type 2, enables all four time bands for the seven days and leaves the row of
          // daily totals off.
          QCOMPARE(enabled(f->CMIN), kAllOn);
          QCOMPARE(enabled(f->CMOUT), kAllOn);
          QCOMPARE(enabled(f->CPIN), kAllOn);
          QCOMPARE(enabled(f->CPOUT), kAllOn);
          QCOMPARE(enabled(f->COREG), kAllOff);
          QVERIFY(f->CBINANT->isEnabled() && f->CBROUNDIN->isEnabled() && f->FTROUNDIN->isEnabled());
          QVERIFY(f->EDITRITBUTTON->isEnabled() && f->CTSTRA->isEnabled() && f->CCODCO->isEnabled());
          QCOMPARE(f->SC_ORESET->text(), QStringLiteral("Ore settimanali"));
          QCOMPARE(f->FTMATT->text(), QStringLiteral("Mattino / Unico"));
          QCOMPARE(f->FTPOM->text(), QStringLiteral("Pomeriggio"));
          QCOMPARE(f->RITBROW->model()->rowCount(), 0);
          QCOMPARE(f->CDESCO->text(), QString());

          // Early entry, then a flexible type: the box clears and its label follows.
          QTest::mouseClick(f->CBINANT, Qt::LeftButton);
          // With early entry checked, rounding applies to the exit only, and the label says so.
          QCOMPARE(f->FTROUNDIN->text(), QStringLiteral("Arrotondamento uscita"));
          // A value in Monday's first-band exit, to show later that disabling a box keeps its
          // text.
          f->CMOUT[1]->setTextValue(QStringLiteral("12:00"));
          // One Up key from Fisso (2) gives Flessibile (1); the combo position equals the stored
          // type.
          QTest::keyClick(f->CBTOR, Qt::Key_Up); // Flessibile
          QCOMPARE(f->scheduleType(), 1);
          QVERIFY(!f->CBINANT->isChecked() && !f->CBINANT->isEnabled() && !f->CBROUNDIN->isEnabled());
          QCOMPARE(f->FTROUNDIN->text(), QStringLiteral("Arrotondamento ingresso/uscita"));
          QCOMPARE(enabled(f->CMIN), kAllOff);
          QCOMPARE(enabled(f->COREG), kAllOn);
          QVERIFY(!f->EDITRITBUTTON->isEnabled());
          // Turno fisso: the first-band exit and second-band entry go, their values stay.
          QTest::keyClick(f->CBTOR, Qt::Key_Down);
          QTest::keyClick(f->CBTOR, Qt::Key_Down);
          QTest::keyClick(f->CBTOR, Qt::Key_Down);
          QCOMPARE(f->CBTOR->currentText(), QStringLiteral("Turno fisso"));
          QCOMPARE(enabled(f->CMIN), kAllOn);
          QCOMPARE(enabled(f->CMOUT), kAllOff);
          QCOMPARE(enabled(f->CPIN), kAllOff);
          QCOMPARE(enabled(f->CPOUT), kAllOn);
          // The 12:00 typed earlier survived two type changes while its box was disabled.
          QCOMPARE(f->CMOUT[1]->text(), QStringLiteral("12:00"));
          QCOMPARE(f->FTMATT->text(), QString());
          QVERIFY(f->EDITRITBUTTON->isEnabled());

          // A night shift on Monday; the ladder button saves it first.
          QTest::keyClicks(f->CDESCO, QStringLiteral("Notte"));
          // Monday from 22:00 to 06:00 the next day, using only the first-band entry and
          // second-band exit that Turno fisso leaves enabled.
          f->CMIN[1]->setTextValue(QStringLiteral("22:00"));
          f->CPOUT[1]->setTextValue(QStringLiteral("06:00"));
          f->CORESET->setTextValue(QStringLiteral("08:00"));
          const bool dialog = onModal<RITSET>(
              [](RITSET *d) {
                // A new ladder row is not offered in the ladder dialog.
                QVERIFY(!d->NUOVOBUTTON->isEnabled());
                QTest::mouseClick(d->SALVABUTTON, Qt::LeftButton); // no delay: nothing happens
                QVERIFY(d->isVisible());
                // Delay 10 minutes with a penalty of 15; Salva closes the dialog only once a delay
                // is filled in.
                QTest::keyClicks(d->CRIT, QStringLiteral("10"));
                QTest::keyClicks(d->CPEN, QStringLiteral("15"));
                QTest::mouseClick(d->SALVABUTTON, Qt::LeftButton);
              },
              [&] { QTest::mouseClick(f->EDITRITBUTTON, Qt::LeftButton); });
          QVERIFY(dialog);
          // Opening the ladder saved the contract first: the form is now in mode "M", and the
          // empty table gave it code 1.
          QCOMPARE(f->mode(), std::string("M"));
          QCOMPARE(f->CCODCO->text(), QStringLiteral("1"));
          // QTRY gives the browse time to refresh after the dialog closes.
          QTRY_COMPARE(f->RITBROW->model()->rowCount(), 1);
          QCOMPARE(f->RITBROW->model()->index(0, 0).data().toString().trimmed(), QStringLiteral("10"));
          QCOMPARE(f->RITBROW->model()->index(0, 1).data().toString().trimmed(), QStringLiteral("15"));
          // Abbandona closes the form without a further save; the contract saved before the ladder
          // opened stays.
          QTest::mouseClick(f->ABBANDONABUTTON, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(list->NUOVOBUTTON, Qt::LeftButton); });
    QVERIFY(ran);
    QVERIFY(messages->entries().empty());
    // The list shows the contract even though the form was abandoned, because it was saved when
    // the ladder opened.
    QTRY_COMPARE(list->CONTRABROW->model()->rowCount(), 1);
    // The form gave its lock back: another operator may take it.
    vt::actAs("ALTRO", "PC2");
    // As the other operator, taking the lock returns no holder's name, so the form released it;
    // URec gives it back again.
    QCOMPARE(outside::BRec("CONTR", 1, 5, "test"), std::string());
    QVERIFY(outside::URec("CONTR", 1));
    vt::actAs("TESTER", "PC1");
  }

  // A week typed box by box with Tab, as a clerk enters it; the automatic
  // code then leaves the list in code order.
  void newContractTypedWithTab() {
    // Inserted out of code order, and the list first shows them in the order written, 5 then 2.
    addContract(" 5", "Alfa", 0, 40);
    addContract(" 2", "Zeta", 0, 40);
    CONTRA *list = openList();
    QVERIFY(list);
    // Codes as shown in column 0, trimmed, so " 5" reads as "5".
    const auto codes = [&] {
      QStringList out;
      for (int r = 0; r < list->CONTRABROW->model()->rowCount(); ++r)
        out << list->CONTRABROW->model()->index(r, 0).data().toString().trimmed();
      return out;
    };
    QTRY_COMPARE(codes(), (QStringList{"5", "2"}));
    // Keys go where the form's focus is, moved by Tab from `before`.
    const auto typeAfter = [](QWidget *before, const QString &text) {
      before->setFocus();
      QTest::keyClick(before, Qt::Key_Tab);
      // Keys go to the window's focus widget, which is wherever Tab moved focus, not to before.
      QTest::keyClicks(before->window()->focusWidget(), text);
    };
    const bool ran = onModal<CONTRAFORM>(
        [&](CONTRAFORM *f) {
          // Empty masked time boxes show only their separator, "  :  ".
          for (auto *e : {f->CMIN[1], f->CMOUT[1], f->CPIN[1], f->CPOUT[1], f->CORESET})
            QCOMPARE(e->text(), QStringLiteral("  :  "));
          // Tab only moves focus in an active window, so the form is activated before any key is
          // sent.
          f->activateWindow();
          QVERIFY(QTest::qWaitForWindowActive(f));
          QTest::keyClicks(f->CDESCO, QStringLiteral("Giorno"));
          // Tab from the type combo lands on Monday's first-band entry, and the mask turns 0800
          // into 08:00.
          typeAfter(f->CBTOR, QStringLiteral("0800"));
          QCOMPARE(f->focusWidget(), f->CMIN[1]);
          // Three more Tabs reach Monday's first-band exit, second-band entry and second-band
          // exit, as the typed list below confirms.
          for (const char *hours : {"1200", "1300", "1700"}) {
            QTest::keyClick(f->focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(f->focusWidget(), QString::fromLatin1(hours));
          }
          QTest::keyClick(f->focusWidget(), Qt::Key_Tab);
          typeAfter(f->CPAUS[0], QStringLiteral("0800")); // the week ends on Sunday
          QCOMPARE(f->focusWidget(), f->CORESET);
          // Tab out of the weekly hours box completes its entry before Salva is pressed.
          QTest::keyClick(f->CORESET, Qt::Key_Tab);
          const QStringList typed{f->CMIN[1]->text(), f->CMOUT[1]->text(), f->CPIN[1]->text(), f->CPOUT[1]->text(),
                                  f->CORESET->text()};
          QCOMPARE(typed, (QStringList{"08:00", "12:00", "13:00", "17:00", "08:00"}));
          QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(list->NUOVOBUTTON, Qt::LeftButton); });
    QVERIFY(ran);
    QCOMPARE(messages->entries().size(), size_t(0));
    // The new code is the highest code plus one, 5 + 1 = 6, not the row count plus one, and the
    // list then shows codes in ascending order.
    QTRY_COMPARE(codes(), (QStringList{"2", "5", "6"}));
    // The automatic code is stored right-aligned in two characters, " 6".
    QCOMPARE(list->server().get("CODCO"), std::string(" 6"));
  }

  void heldAndUsedContracts() {
    // Contract 3 is Fisso (type 2) with 38.5 weekly hours; contract 5 is A Chiamata (type 5) with
    // 80.
    addContract(" 3", "Notte", 2, 38.5);
    addContract(" 5", "Chiamata", 5, 80);
    {
      // An employee assigned to contract 5, which is what later stops its deletion.
      tables::MACCOP m(tableFolders());
      QVERIFY(m.append().ok() && m.put("NOME", "ROSSI MARIO").ok() && m.put("CODCO", " 5").ok() && m.commit().ok());
    }
    vt::actAs("ALTRO", "PC2");
    // As ALTRO, the test takes the lock that the form would need on contract 3; the check after
    // Abbandona reads the holder back as ALTRO.
    QCOMPARE(outside::BRec("CONTR", 1, 5, "CONTRAFORM:POSTINIT"), std::string());
    vt::actAs("TESTER", "PC1");
    CONTRA *list = openList();
    QVERIFY(list);
    list->CCODCO->setFocus();
    QTest::keyClicks(list->CCODCO, QStringLiteral("5")); // stored " 5": not found
    QVERIFY(list->server().eof());
    list->CCODCO->clear();
    // A search by code needs the stored form with its leading space.
    QTest::keyClicks(list->CCODCO, QStringLiteral(" 3"));
    QCOMPARE(list->server().get("DESCO").substr(0, 5), std::string("Notte"));

    const bool ran = onModal<CONTRAFORM>(
        [&](CONTRAFORM *f) {
          QCOMPARE(f->windowTitle(), QStringLiteral("Contratto [3] Notte"));
          QVERIFY(!f->CCODCO->isEnabled());
          // 38.5 hours shows as 38:30, since half an hour is 30 minutes.
          QCOMPARE(f->CORESET->text(), QStringLiteral("38:30"));
          // Monday's pause, stored as PAUS2 0, shows as "0".
          QCOMPARE(f->CPAUS[1]->text(), QStringLiteral("0"));
          QVERIFY(f->CBINANT->isChecked());
          QCOMPARE(f->FTROUNDIN->text(), QStringLiteral("Arrotondamento uscita"));
          // While another operator holds the lock, the form opens for viewing only, so neither
          // saving nor the ladder is offered.
          QVERIFY(!f->SALVABUTTON->isEnabled());
          QVERIFY(!f->EDITRITBUTTON->isEnabled());
          // Shown, not saved: nothing takes text or a choice.
          QCOMPARE(vdz::testing::readOnlyFaults(f, vdz::testing::Saving::Nothing), QStringList());
          QTest::mouseClick(f->ABBANDONABUTTON, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(list->MODIFICABUTTON, Qt::LeftButton); });
    QVERIFY(ran);
    QVERIFY(messages->entries().empty());
    // Abbandona left the other operator's lock alone.
    QCOMPARE(outside::BRec("CONTR", 1, 5, "test"), std::string("ALTRO"));

    // Questions from here on are answered Yes without a box, so the delete attempts go on to their
    // own checks.
    messages->defaultAnswer = true;
    // Contract 3 is still current and locked by ALTRO, which gives the first warning below.
    QTest::mouseClick(list->ELIMINABUTTON, Qt::LeftButton);
    list->CDESCO->setFocus();
    QTest::keyClicks(list->CDESCO, QStringLiteral("Chiam"));
    // Typing the start of a description moves the list to the matching contract, " 5".
    QCOMPARE(list->server().get("CODCO"), std::string(" 5"));
    const bool typeFive = onModal<CONTRAFORM>(
        [&](CONTRAFORM *f) {
          // A Chiamata, type 5, disables every time band, the daily totals, early entry, the
          // rounding options, the ladder and the overtime threshold.
          QCOMPARE(enabled(f->CMIN), kAllOff);
          QCOMPARE(enabled(f->CPOUT), kAllOff);
          QCOMPARE(enabled(f->COREG), kAllOff);
          QVERIFY(!f->CBINANT->isEnabled() && !f->CBROUNDIN->isEnabled() && !f->EDITRITBUTTON->isEnabled());
          QVERIFY(!f->CTSTRA->isEnabled());
          QCOMPARE(f->SC_ORESET->text(), QStringLiteral("Max. ore mensili"));
          // For this type the hours box holds a monthly maximum: 80 shows as 80:00.
          QCOMPARE(f->CORESET->text(), QStringLiteral("80:00"));
          QTest::mouseClick(f->ABBANDONABUTTON, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(list->MODIFICABUTTON, Qt::LeftButton); });
    QVERIFY(typeFive);
    // Contract 5 is assigned to an employee, so the delete is refused with the second warning.
    QTest::mouseClick(list->ELIMINABUTTON, Qt::LeftButton);
    // Both refusals, in the order they happened: first the lock held by ALTRO, then the
    // assignment.
    QCOMPARE(messages->texts(Kind::Warning),
             (std::vector<std::string>{"Il contratto è occupato dall'utente ALTRO.\rRiprovare più tardi",
                                       "Il contratto è già stato assegnato ad alcuni addetti !\re non può essere eliminato !"}));
    // Neither delete removed a row.
    QCOMPARE(list->CONTRABROW->model()->rowCount(), 2);
    vt::actAs("ALTRO", "PC2");
    // Releases ALTRO's lock so the test leaves no lock behind.
    QVERIFY(outside::URec("CONTR", 1));
    vt::actAs("TESTER", "PC1");
  }

  void printFromTheThirdContract() {
    // The font files go into the program folder for the writer; removing one of them later is what
    // makes writing fail.
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), folder->prog() + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    addContract(" 1", "Alfa", 2, 40);
    addContract(" 2", "Beta", 1, 38);
    addContract(" 3", "Gamma", 4, 36);
    addContract(" 4", "Delta", 5, 80);
    RecordingPrinter printer;
    // The printer only records the job, so the test can read the PDF left on disk.
    setPrintBackend(&printer);
    CONTRA *list = openList();
    QVERIFY(list);
    // By description: Alfa, Beta, Delta, Gamma; the third is Delta.
    QTRY_COMPARE(list->CONTRABROW->model()->rowCount(), 4);
    // In description order the rows are Alfa, Beta, Delta and Gamma, so row index 2 is Delta.
    list->CONTRABROW->setCurrentIndex(list->CONTRABROW->model()->index(2, 1));
    QCOMPARE(AllTrim(list->server().get("DESCO")), std::string("Delta"));
    QTest::mouseClick(list->STAMPABUTTON, Qt::LeftButton);
    const std::string pdf = folder->prog() + "PrContr.pdf";
    // One print of PrContr.pdf in the program folder, with one copy.
    QCOMPARE(printer.files, std::vector<std::string>{pdf});
    // qpdf returns status 0 only for a structurally valid PDF.
    QCOMPARE(vt::runProgram({"qpdf", "--check", pdf}, folder->root() + "qpdf.txt").status, 0);
    const std::string text = vt::runProgram({"pdftotext", "-layout", pdf, "-"}, folder->root() + "t.txt").out;
    QVERIFY2(text.find("Delta") != std::string::npos && text.find("Gamma") != std::string::npos, text.c_str());
    // The report starts at the current contract: Delta and Gamma are in it, and Alfa and Beta,
    // which sort before Delta, are not.
    QVERIFY2(text.find("Alfa") == std::string::npos && text.find("Beta") == std::string::npos, text.c_str());
    // Printing leaves the list on the contract it started from.
    QCOMPARE(AllTrim(list->server().get("DESCO")), std::string("Delta"));

    // A writer that fails: nothing printed, no file, the list where it was.
    std::filesystem::remove(folder->prog() + "timesb.ftb");
    QTest::mouseClick(list->STAMPABUTTON, Qt::LeftButton);
    // Still only the first job: a failed write sends nothing to the printer.
    QCOMPARE(printer.files.size(), size_t(1));
    // The PDF from the first print is gone and no new one was written.
    QVERIFY(!std::filesystem::exists(pdf));
    // The failure is reported in exactly one error box.
    QCOMPARE(messages->texts(Kind::Error).size(), size_t(1));
    QCOMPARE(AllTrim(list->server().get("DESCO")), std::string("Delta"));
    // Removes the recording printer before it goes out of scope.
    setPrintBackend(nullptr);
  }
};

QTEST_MAIN(ContractsUiTest)
#include "contracts_ui_test.moc"
