// The code windows opened by their menu commands on a scratch data folder
// and driven as a user drives them: typing, clicking, answering questions.
#include "rules/AcpartWindow.h"
#include "rules/CassenWindow.h"
#include "rules/FestivitaWindow.h"

#include "widgets/MaskedEditUi.h"

#include "code_windows.h"
#include "shell/ui/MainWindow.h"
#include "support/read_only_look.h"
#include "support/shell_hooks.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTest>

#include <functional>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;
using vt::currentText;
using vt::onForm;
using vt::readerKeys;
using vt::readerRows;
using vt::saveShot;
using vt::shown;
using vt::typeInto;


// Each private slot is a Qt Test case, and init and cleanup run around every one of them, so each
// case starts from a newly created data folder, a new main window and freshly registered code
// window classes.
class CodesUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::CodesData> data;
  std::unique_ptr<MAINWINDOW> main;

  // Opens a window of type W by dispatching the named menu event through the main window with
  // vt::openFromMenu, so the window is reached the way a user reaches it.
  template <typename W> W *open(const char *event) { return vt::openFromMenu<W>(*main, event); }

private slots:
  void init() {
    data = std::make_unique<vt::CodesData>();
    // An empty string means the scratch folder was created; any other text fails the case and
    // shows up in the comparison output.
    QCOMPARE(data->create(), std::string());
    // The hooks are set before the main window exists, so the window is built with the test hooks
    // already in place.
    shellHooks() = vt::skippingHooks();
    // Cleanup unregisters CASSEN, ACPART and FESTIVITA, so this call can register them again for
    // every case.
    registerCodeWindows();
    main = std::make_unique<MAINWINDOW>();
    main->resize(1100, 750);
    main->show();
    // Builds the menu whose events open() dispatches, so it has to run before any window is
    // opened.
    main->SET_MENU();
  }
  void cleanup() {
    // The main window goes first, so open windows close while their classes are still registered
    // and the data folder still exists.
    main.reset();
    for (const char *c : {"CASSEN", "ACPART", "FESTIVITA"})
      MAINWINDOW::unregisterWindowClass(c);
    data.reset();
  }

  // Walks the justification list from empty through one saved justification, one numbered
  // supplement, both searches, a row held on another workstation, a change to the supplement and
  // the deletion of both rows.
  void justificationsListAndForm() {
    CASSEN *w = open<CASSEN>("_CASSEN");
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Giustificativi e supplementi"));
    // Empty: only a new row can be made.
    QVERIFY(!w->MODIFICABUTTON->isEnabled());
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
    QVERIFY(w->NUOVOBUTTON->isEnabled());

    // A new justification, its code typed; the form's enabling rules on the way.
    QVERIFY(onForm<CASFORM>([&] { QTest::mouseClick(w->NUOVOBUTTON, Qt::LeftButton); }, [&](CASFORM *f) {
      QCOMPARE(f->windowTitle(), QStringLiteral("Dettaglio giustificativo o supplemento"));
      QCOMPARE(f->CBTGIUST->currentText(), QStringLiteral("Occasionale"));
      QCOMPARE(f->CBGAPP->currentIndex(), -1);
      QVERIFY(f->RBOREB->isChecked());
      QCOMPARE(f->focusWidget(), f->CCOD);
      QCOMPARE(vdz::testing::readOnlyFaults(f), QStringList());
      QCOMPARE(f->CCODESP->maxLength(), 10);
      QCOMPARE(f->CDESC->maxLength(), 35);
      QCOMPARE(f->CPERC->maxLength(), 2);
      // These controls belong to the supplement type (combo index 2) and are enabled or disabled
      // together; COREST is checked on its own because it also depends on which radio button is
      // pressed.
      const std::vector<QWidget *> supplementControls = {f->FTGAPP, f->CBGAPP, f->RBOREB, f->RBOREC, f->RBORES,
                                                         f->FTDALLE, f->CDALLE, f->FTALLE, f->CALLE, f->FTSUP,
                                                         f->CPERC, f->FTPERCN};
      // type is the combo index to pick, click is the radio button pressed afterwards (or none),
      // and the two flags are the expected enabled states.
      struct Step {
        int type;
        QRadioButton *click;
        bool supplement, threshold; // enabled: the settings, the threshold time
      };
      // Trace: type 2 alone enables the settings, but COREST stays off because RBOREB is the
      // default; RBORES turns COREST on and RBOREB turns it off again; types 0 and 1 disable
      // everything; going back to 2 with RBORES turns both on again.
      for (const Step &s : {Step{2, nullptr, true, false}, Step{2, f->RBORES, true, true},
                            Step{2, f->RBOREB, true, false}, Step{0, nullptr, false, false},
                            Step{1, nullptr, false, false}, Step{2, f->RBORES, true, true}}) {
        f->CBTGIUST->setCurrentIndex(s.type);
        // setCurrentIndex does not emit activated, because Qt emits that only on a user choice, so
        // the signal is emitted by hand to run the form's handler.
        emit f->CBTGIUST->activated(s.type);
        // After each type change the group combo reads Tutti, even though it opened with no
        // selection.
        QCOMPARE(f->CBGAPP->currentText(), QStringLiteral("Tutti"));
        if (s.click)
          QTest::mouseClick(s.click, Qt::LeftButton, {}, QPoint(4, s.click->height() / 2));
        for (QWidget *c : supplementControls)
          QCOMPARE(c->isEnabled(), s.supplement);
        QCOMPARE(f->COREST->isEnabled(), s.threshold);
      }
      // Part-time pressed, then a type picked: no threshold button stays pressed.
      QTest::mouseClick(f->RBOREC, Qt::LeftButton, {}, QPoint(4, f->RBOREC->height() / 2));
      QVERIFY(f->RBOREC->isChecked());
      f->CBTGIUST->setCurrentIndex(0);
      emit f->CBTGIUST->activated(0);
      QVERIFY(!f->RBOREB->isChecked() && !f->RBOREC->isChecked() && !f->RBORES->isChecked());
      // Salva with no description: the message, the focus on it, the form open.
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      QVERIFY(f->isVisible());
      QCOMPARE(f->focusWidget(), f->CDESC);
      // The code field keeps only digits, so "7x" becomes "7".
      typeInto(f->CCOD, QStringLiteral("7x"));
      QCOMPARE(f->CCOD->text(), QStringLiteral("7"));
      typeInto(f->CDESC, QStringLiteral("visita medica"));
      saveShot(f, "casform");
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      QVERIFY(!f->isVisible());
    }));
    // The whole form session recorded a single error, the one for the missing description.
    QCOMPARE(data->messages.texts(Kind::Error), std::vector<std::string>{"Inserire la descrizione !"});
    QVERIFY(w->MODIFICABUTTON->isEnabled() && w->ELIMINABUTTON->isEnabled());
    // A supplement with no code: numbered, and the list on it in code order.
    QVERIFY(onForm<CASFORM>([&] { w->NUOVO(); }, [&](CASFORM *f) {
      typeInto(f->CDESC, QStringLiteral("notturno"));
      f->CBTGIUST->setCurrentIndex(2);
      emit f->CBTGIUST->activated(2);
      QTest::mouseClick(f->RBOREC, Qt::LeftButton, {}, QPoint(4, f->RBOREC->height() / 2));
      // CPERC holds at most two characters, so "150" is stored as 15 (see PERC below).
      typeInto(f->CPERC, QStringLiteral("150"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    }));
    QCOMPARE(shown(w->CASBROW), (QStringList{"7", "8"}));
    QCOMPARE(currentText(w->CASBROW, 1), QStringLiteral("Notturno"));
    // Rows come in CODAS order with their fields joined by "|": the code is right-aligned to four
    // characters, the description is in proper case, and TIPOG is the combo index plus one (0 → "
    // 1", 2 → " 3").
    QCOMPARE(vt::tableRows("CAAS", "CODAS", {"CAAS", "DESAS", "TIPOG", "GAPP", "ORAPP", "PERC"}),
             (std::vector<std::string>{"   7|Visita Medica| 1|||0", "   8|Notturno| 3|1|/|15"}));

    // Searches: the code right-aligned, the description as a proper-case prefix.
    QTest::keyClicks(w->CCODG, QStringLiteral("7"));
    QCOMPARE(currentText(w->CASBROW, 1), QStringLiteral("Visita Medica"));
    // A description search switches the list to description order, which stays in place after the
    // field is cleared.
    QTest::keyClicks(w->CDESG, QStringLiteral("nott"));
    QCOMPARE(currentText(w->CASBROW, 1), QStringLiteral("Notturno"));
    QCOMPARE(shown(w->CASBROW, 1), (QStringList{"Notturno", "Visita Medica"})); // description order
    w->CDESG->clear();
    QCOMPARE(shown(w->CASBROW, 1), (QStringList{"Notturno", "Visita Medica"}));
    // "zz" matches nothing and leaves no current row; the one recorded message is still the
    // earlier description error, so a failed search says nothing.
    QTest::keyClicks(w->CDESG, QStringLiteral("zz"));
    QCOMPARE(currentText(w->CASBROW), QString());
    QVERIFY(data->messages.entries().size() == 1);
    // With no current row, Modifica and Elimina do nothing.
    QVERIFY(!onForm<CASFORM>([&] { QTest::mouseClick(w->MODIFICABUTTON, Qt::LeftButton); }, [](CASFORM *) {}));
    QTest::mouseClick(w->ELIMINABUTTON, Qt::LeftButton);
    QCOMPARE(data->messages.entries().size(), size_t(1));

    // A row held on another workstation: shown, not saved, not deleted.
    w->CDESG->clear();
    QTest::keyClicks(w->CDESG, QStringLiteral("visita"));
    // held is the record number of the row the "visita" search stands on; lockAsOther returns an
    // empty string once the lock is taken under another user.
    const uint32_t held = w->server().recNo();
    QCOMPARE(vt::CodesData::lockAsOther(w->server(), held), std::string());
    // A held row still opens, but as read-only: Salva is disabled, the focus is on Abbandona, and
    // the fields show the stored values.
    QVERIFY(onForm<CASFORM>([&] { w->MODIFICA(); }, [&](CASFORM *f) {
      QVERIFY(!f->SALVABUTTON->isEnabled());
      QVERIFY(vdz::testing::looksReadOnly(f->CCOD));
      // Nothing can be saved: nothing takes text or a choice.
      QCOMPARE(vdz::testing::readOnlyFaults(f, vdz::testing::Saving::Nothing), QStringList());
      QCOMPARE(f->focusWidget(), f->ABBANDONABUTTON);
      QCOMPARE(f->CCOD->text().trimmed(), QStringLiteral("7"));
      QCOMPARE(f->CBTGIUST->currentText(), QStringLiteral("Occasionale"));
      QCOMPARE(f->CBGAPP->currentText(), QStringLiteral("Tutti"));
      QVERIFY(f->RBOREB->isChecked());
      QTest::mouseClick(f->ABBANDONABUTTON, Qt::LeftButton);
    }));
    // Opening the held row added no message, but Elimina reports who holds it and asks no
    // question.
    QCOMPARE(data->messages.entries().size(), size_t(1)); // the refused form says nothing
    QTest::mouseClick(w->ELIMINABUTTON, Qt::LeftButton);
    QCOMPARE(data->messages.texts(Kind::Error).back(),
             std::string("La voce è occupata dall'utente ALTRO.\rRiprovare più tardi"));
    QVERIFY(data->messages.texts(Kind::Conferma).empty());
    QCOMPARE(shown(w->CASBROW).size(), 2);
    // Releasing the lock lets the following steps change the row again.
    QVERIFY(vt::CodesData::unlockAsOther(w->server(), held));

    // The supplement loaded for a change shows what it stores.
    w->CCODG->clear();
    QTest::keyClicks(w->CCODG, QStringLiteral("8"));
    // Row 8 opens with RBOREC pressed and COREST disabled; pressing RBORES and typing 2230 stores
    // ORAPP as 22:30.
    QVERIFY(onForm<CASFORM>([&] { w->MODIFICA(); }, [&](CASFORM *f) {
      QVERIFY(f->SALVABUTTON->isEnabled());
      QCOMPARE(f->CBTGIUST->currentText(), QStringLiteral("Supplemento"));
      QVERIFY(f->RBOREC->isChecked());
      QVERIFY(!f->COREST->isEnabled());
      QCOMPARE(f->CPERC->text(), QStringLiteral("15"));
      QTest::mouseClick(f->RBORES, Qt::LeftButton, {}, QPoint(4, f->RBORES->height() / 2));
      f->COREST->setFocus();
      QTest::keyClicks(f->COREST, QStringLiteral("2230"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    }));
    QCOMPARE(vt::tableRows("CAAS", "CODAS", {"CAAS", "ORAPP"})[1], std::string("   8|22:30"));
    // After the save the window keeps no lock on the record.
    QVERIFY(vt::CodesData::freeForOthers(w->server(), w->server().recNo()));

    // Deleting the rows: the question, then the list on its first row; the
    // last one greys Modifica and Elimina.
    data->messages.clear();
    // Every question from here on is answered yes.
    data->messages.defaultAnswer = true;
    // The first deletion removes the current row, 8, and leaves the list on 7; the second deletion
    // empties the list.
    w->ELIMINA();
    QCOMPARE(data->messages.texts(Kind::Conferma),
             std::vector<std::string>{"Questo 'Giustificativo' sarà cancellato. !\r\rConfermi?"});
    QCOMPARE(shown(w->CASBROW), (QStringList{"7"}));
    QVERIFY(w->MODIFICABUTTON->isEnabled());
    w->ELIMINA();
    QVERIFY(!w->MODIFICABUTTON->isEnabled() && !w->ELIMINABUTTON->isEnabled());
    saveShot(w, "cassen");
  }

  // The form's refusals and its question, each as the user meets them:
  // the form stays open as typed and nothing is written.
  void justificationFormRefusals() {
    {
      // The table object lives only inside this block, so it is gone before the window opens CAAS.
      tables::CAAS t(tableFolders());
      QCOMPARE(vt::addTextRow(t, {{"CAAS", "   7"}, {"DESAS", "Visita Medica"}, {"TIPOG", " 1"}}), std::string());
      QCOMPARE(vt::addTextRow(t, {{"CAAS", "  12"}, {"DESAS", "Notturno"}, {"TIPOG", " 3"}, {"GAPP", "1"}}),
               std::string());
    }
    // This snapshot is used to show that no case writes anything.
    const std::vector<std::string> before = vt::tableRows("CAAS", "CODAS", {"CAAS", "DESAS"});
    CASSEN *w = open<CASSEN>("_CASSEN");
    QVERIFY(w);
    struct Case {
      const char *code, *description;
      int type;
      const char *error, *question;
    };
    // Trace: the empty description is refused; "VISITA medica" clashes with "Visita Medica"
    // despite the different case; code 7 already exists; supplement 12 with the same description
    // only triggers the question, which is answered no.
    for (const Case &c :
         {Case{"5", "", 0, "Inserire la descrizione !", ""},
          Case{"5", "VISITA medica", 0, "Descrizione già utilizzata per altre voci !", ""},
          Case{"7", "Ferie", 0, "Codice già inserito !", ""},
          Case{"12", "notturno", 2, "",
               "Il codice e la descrizione del 'Supplemento'\rsono identici ad una voce già inserita.\r\r"
               "Confermi l'inserimento ?"}}) {
      data->messages.clear();
      // Answers no to the next question; only the supplement case asks one.
      data->messages.answer(false);
      QVERIFY(onForm<CASFORM>([&] { QTest::mouseClick(w->NUOVOBUTTON, Qt::LeftButton); }, [&](CASFORM *f) {
        typeInto(f->CCOD, QString::fromUtf8(c.code));
        typeInto(f->CDESC, QString::fromUtf8(c.description));
        f->CBTGIUST->setCurrentIndex(c.type);
        emit f->CBTGIUST->activated(c.type);
        QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
        QVERIFY(f->isVisible());
        QCOMPARE(f->CDESC->text(), QString::fromUtf8(c.description));
      }));
      // An empty text means that no message of that kind is expected.
      const auto one = [](const char *t) { return *t ? std::vector<std::string>{t} : std::vector<std::string>{}; };
      QCOMPARE(data->messages.texts(Kind::Error), one(c.error));
      QCOMPARE(data->messages.texts(Kind::Conferma), one(c.question));
      QCOMPARE(vt::tableRows("CAAS", "CODAS", {"CAAS", "DESAS"}), before);
    }
  }

  // The special exit form closes on some refusals and reports them only after it has gone, unlike
  // the justification form.
  void specialExits() {
    ACPART *w = open<ACPART>("_ACPART");
    QVERIFY(w);
    QVERIFY(!w->MODIFICABUTTON->isEnabled() && !w->ELIMINABUTTON->isEnabled());
    struct Step {
      const char *code, *description;
      bool closes;
      const char *warning;
    };
    // Trace: "0", "00" and an empty description keep the form open without a word; "05" matches
    // the stored 0005 and "6" repeats an existing description, so both close with a warning and
    // neither is saved.
    for (const Step &s : {Step{"0", "visita medica", false, ""}, Step{"00", "visita medica", false, ""},
                          Step{"5", "", false, ""}, Step{"5", "visita medica", true, ""},
                          Step{"05", "altro", true, "Il codice inserito è già presente in archivio !"},
                          Step{"6", "Visita Medica", true, "La descrizione dell'uscita è già presente in archivio !"},
                          Step{"12", "visita", true, ""}, Step{"3", "banca", true, ""}}) {
      data->messages.clear();
      QVERIFY(onForm<ACCFORM>([&] { QTest::mouseClick(w->NUOVOBUTTON, Qt::LeftButton); }, [&](ACCFORM *f) {
        QCOMPARE(f->windowTitle(), QStringLiteral("Dettaglio Uscita particolare"));
        typeInto(f->CCOD, QString::fromUtf8(s.code));
        typeInto(f->CDESC, QString::fromUtf8(s.description));
        QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
        QCOMPARE(!f->isVisible(), s.closes);
        // Warnings are held back until the dialog has closed.
        QVERIFY(data->messages.entries().empty()); // nothing is said while the dialog is up
      }));
      const std::vector<std::string> want = *s.warning ? std::vector<std::string>{s.warning} : std::vector<std::string>{};
      QCOMPARE(data->messages.texts(Kind::Warning), want);
    }
    // In code order, standing on the highest code.
    QCOMPARE(shown(w->ACCBROW), (QStringList{"0003", "0005", "0012"}));
    QCOMPARE(currentText(w->ACCBROW), QStringLiteral("0012"));
    QVERIFY(w->MODIFICABUTTON->isEnabled());

    // A change: the code read-only, only the description written.
    w->server().goTop();
    // goTop then skip lands on the second row in code order, 0005.
    w->server().skip();
    QVERIFY(onForm<ACCFORM>([&] { w->MODIFICA(); }, [&](ACCFORM *f) {
      QVERIFY(vdz::testing::looksReadOnly(f->CCOD));
      QCOMPARE(vdz::testing::readOnlyFaults(f), QStringList());
      QCOMPARE(f->CCOD->text(), QStringLiteral("0005"));
      typeInto(f->CDESC, QStringLiteral("visita specialistica"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    }));
    // The list is still in code order, so the descriptions follow 0003, 0005 and 0012.
    QCOMPARE(shown(w->ACCBROW, 1), (QStringList{"Banca", "Visita Specialistica", "Visita"}));

    // Held on another workstation: neither changed nor deleted.
    w->server().goTop();
    const uint32_t held = w->server().recNo();
    QCOMPARE(vt::CodesData::lockAsOther(w->server(), held), std::string());
    data->messages.clear();
    // Unlike CASSEN, a held row opens no form here, and both attempts record the same error, two
    // entries in all.
    QVERIFY(!onForm<ACCFORM>([&] { w->MODIFICA(); }, [](ACCFORM *) {}));
    w->ELIMINA();
    QCOMPARE(data->messages.texts(Kind::Error),
             std::vector<std::string>(2, "La voce è occupata dall'utente ALTRO.\rRiprovare più tardi"));
    QCOMPARE(shown(w->ACCBROW).size(), 3);
    QVERIFY(vt::CodesData::unlockAsOther(w->server(), held));

    data->messages.clear();
    data->messages.answer(true);
    // This deletes 0003, the top row that was held a moment ago; the list then stands on 0005.
    w->ELIMINA();
    QCOMPARE(data->messages.texts(Kind::Conferma),
             std::vector<std::string>{"Questa 'Uscita particolare' sarà cancellata,\rconfermi?"});
    QCOMPARE(shown(w->ACCBROW), (QStringList{"0005", "0012"}));
    QCOMPARE(currentText(w->ACCBROW), QStringLiteral("0005"));
    saveShot(w, "acpart");
    QVERIFY(onForm<ACCFORM>([&] { w->NUOVO(); }, [&](ACCFORM *f) { saveShot(f, "accform"); }));
  }

  // Holidays are typed directly into the window with no form, and each save clears both fields.
  void holidays() {
    FESTIVITA *w = open<FESTIVITA>("_FESTE");
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tabella Festività"));
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
    QVERIFY(w->CFESTA->hasFocus());
    QCOMPARE(w->CFESTA->maxLength(), 25);
    struct Step {
      const char *name, *date, *error;
      QWidget *focus;
    };
    // Trace: the empty name and the impossible dates keep what was typed and put the focus on the
    // field at fault; "NATALE" with another date is refused as a duplicate regardless of case.
    for (const Step &s : {Step{"", "2512", "Descrivere la Festività", w->CFESTA},
                          Step{"natale", "3104", "Data non valida", w->CDATA},
                          Step{"natale", "2902", "Data non valida", w->CDATA}, // 2015 is no leap year
                          Step{"natale", "2512", "", w->CFESTA},
                          Step{"festa del lavoro", "0105", "", w->CFESTA},
                          Step{"NATALE", "2612", "Festività già inserita", w->CFESTA}}) {
      data->messages.clear();
      typeInto(w->CFESTA, QString::fromUtf8(s.name));
      w->CDATA->setFocus();
      // The masked date is emptied first so the typed digits fill it from the first position.
      w->CDATA->setTextValue(QString());
      QTest::keyClicks(w->CDATA, QString::fromUtf8(s.date));
      QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
      const std::vector<std::string> want = *s.error ? std::vector<std::string>{s.error} : std::vector<std::string>{};
      QCOMPARE(data->messages.texts(Kind::Error), want);
      // After a save the focus goes back to the name field.
      QCOMPARE(QApplication::focusWidget(), s.focus);
      if (!*s.error)
        QVERIFY(w->CFESTA->text().isEmpty() && w->CDATA->text().trimmed() == QStringLiteral("/"));
      else
        QCOMPARE(w->CFESTA->text(), QString::fromUtf8(s.name));
    }
    QVERIFY(w->ELIMINABUTTON->isEnabled());
    // Dates are shown as DD/MM in date order, and names are stored in proper case.
    QCOMPARE(shown(w->FESTIVITA_BROWSE, 1), (QStringList{"01/05", "25/12"}));
    QCOMPARE(shown(w->FESTIVITA_BROWSE, 0), (QStringList{"Festa Del Lavoro", "Natale"}));
    QCOMPARE(currentText(w->FESTIVITA_BROWSE), QStringLiteral("Natale")); // the duplicate found
    saveShot(w, "festivita");

    data->messages.clear();
    data->messages.defaultAnswer = true;
    // Deleting the current row, Natale, leaves one holiday and Elimina stays enabled; deleting the
    // last one disables it and returns the focus to the name.
    w->ELIMINA();
    QCOMPARE(data->messages.texts(Kind::Conferma),
             std::vector<std::string>{"Questa Festività sarà cancellata,\rconfermi?"});
    QCOMPARE(shown(w->FESTIVITA_BROWSE), (QStringList{"Festa Del Lavoro"}));
    QVERIFY(w->ELIMINABUTTON->isEnabled());
    w->ELIMINA();
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
    QVERIFY(w->CFESTA->hasFocus());
  }

  // What the windows wrote, read by the independent reader: each table's
  // rows and its order's keys in the order the windows list them.
  void independentReaderSeesTheWindowsOrder() {
    // command -v prints nothing when a tool is missing, so the case is skipped unless both tools
    // are on the path.
    if (dbf::testing::runCommand("command -v index_dump").empty() ||
        dbf::testing::runCommand("command -v dbf_dump").empty())
      QSKIP("dbf_dump/index_dump not installed");
    CASSEN *c = open<CASSEN>("_CASSEN");
    // Without a code the two rows get 1 and 2; then 10 is typed, and the right-aligned keys make "
    // 10" sort after "   2".
    for (const char *desc : {"zeta", "alfa"})
      QVERIFY(onForm<CASFORM>([&] { c->NUOVO(); }, [&](CASFORM *f) {
        typeInto(f->CDESC, QString::fromUtf8(desc));
        QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      }));
    QVERIFY(onForm<CASFORM>([&] { c->NUOVO(); }, [&](CASFORM *f) {
      typeInto(f->CCOD, QStringLiteral("10"));
      typeInto(f->CDESC, QStringLiteral("dieci"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    }));
    QCOMPARE(shown(c->CASBROW), (QStringList{"1", "2", "10"}));
    // readerKeys lists the index keys in index order, while readerRows lists the records in stored
    // order.
    QCOMPARE(readerKeys("CAAS", "CODAS"), (std::vector<std::string>{"   1", "   2", "  10"}));
    QCOMPARE(readerRows("CAAS"), (std::vector<std::string>{"   1", "   2", "  10"}));

    ACPART *a = open<ACPART>("_ACPART");
    for (const char *code : {"9", "5", "10"})
      QVERIFY(onForm<ACCFORM>([&] { a->NUOVO(); }, [&](ACCFORM *f) {
        typeInto(f->CCOD, QString::fromUtf8(code));
        typeInto(f->CDESC, QStringLiteral("uscita %1").arg(QString::fromUtf8(code)));
        QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      }));
    QCOMPARE(shown(a->ACCBROW), (QStringList{"0005", "0009", "0010"}));
    QCOMPARE(readerKeys("APART", "COD"), (std::vector<std::string>{"0005", "0009", "0010"}));
    // The records are stored in insertion order (9, 5, 10) while the window lists them in index
    // order.
    QCOMPARE(readerRows("APART"), (std::vector<std::string>{"0009", "0005", "0010"}));

    FESTIVITA *f = open<FESTIVITA>("_FESTE");
    for (const auto &[name, date] : {std::pair{"natale", "2512"}, std::pair{"festa del lavoro", "0105"},
                                     std::pair{"capodanno", "0101"}}) {
      typeInto(f->CFESTA, QString::fromUtf8(name));
      f->CDATA->setFocus();
      f->CDATA->setTextValue(QString());
      QTest::keyClicks(f->CDATA, QString::fromUtf8(date));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    }
    QCOMPARE(shown(f->FESTIVITA_BROWSE, 1), (QStringList{"01/01", "01/05", "25/12"}));
    // VDATA keys are month/day (25/12 is stored as "12/25"), so the index orders by month and then
    // day, which matches the window's DD/MM list.
    QCOMPARE(readerKeys("FESTE", "VDATA"), (std::vector<std::string>{"01/01", "05/01", "12/25"}));
    QCOMPARE(readerRows("FESTE"), (std::vector<std::string>{"Natale", "Festa Del Lavoro", "Capodanno"}));

    // None of the saves in this case raised a message.
    QVERIFY(data->messages.entries().empty());
  }
};

// QTEST_MAIN creates the application and runs the slots; the moc file is included because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(CodesUiTest)
#include "codes_ui_test.moc"
