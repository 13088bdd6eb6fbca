// The employee list from the menu command, its form, the photo viewer and
// the badge dialog, driven offscreen as an operator drives them, on a
// scratch data folder with photos written here.
#include "registry/BadgesDialog.h"
#include "registry/EmployeeFormDialog.h"
#include "registry/EmployeesWindow.h"
#include "registry/PhotoViewer.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"
#include "support/read_only_look.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"
#include "support/shell_hooks.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Runs `act` on the next modal window of type W, from inside its own loop.
template <typename W> void onModal(std::function<void(W *)> act) {
  // Polls every 5 ms because a modal dialog runs its own event loop, so the caller arms this
  // before the click that opens the dialog and the click returns only once `act` has closed it.
  // The timer has no parent and only stops when a modal widget of type W is active.
  auto *timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // qobject_cast yields null when no modal widget is active or it is of another type, so the
    // timer keeps polling until the right dialog is up.
    if (auto *w = qobject_cast<W *>(QApplication::activeModalWidget())) {
      // Stopped before `act` runs because `act` may open nested modal dialogs whose event loops
      // would otherwise fire this timer again on the same window.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

// Records each path it is asked to open and reports success, so the badge test can check that
// exactly one PDF was handed over without any viewer starting.
struct FakeLauncher : PdfLauncher {
  std::vector<std::string> opened;
  bool open(const std::string &path) override {
    opened.push_back(path);
    return true;
  }
};

// A JPEG of that size, padded with trailing bytes to `bytes` when given.
void writeJpeg(const std::string &path, int w, int h, size_t bytes = 0) {
  // Fills the image with one solid colour and saves it at quality 80; the size of the resulting
  // file depends on the encoder.
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(200, 120, 40));
  QVERIFY(img.save(QString::fromStdString(path), "JPG", 80));
  // Pads with NUL bytes so the file is exactly `bytes` long, for example 65000 and 65001 for the
  // two files that sit on either side of the photo size limit. The QVERIFY requires the encoded
  // image not to be larger than the target already, or the padding length would underflow.
  if (bytes) {
    const auto size = std::filesystem::file_size(path);
    QVERIFY(size <= bytes);
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(bytes - size, '\0');
  }
}

// Runs the command through the shell and returns all of its stdout, read in 4096-byte chunks. It
// returns an empty string when popen fails, and it ignores the exit status, so callers append
// `echo $?` to capture it.
std::string run(const std::string &cmd) {
  std::string out;
  if (FILE *p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The right-trimmed NOME of the record the window's server stands on, or "(none)" at end of file,
// which is how a failed search shows up in the checks below.
std::string current(MAOP *w) { return w->server().eof() ? std::string("(none)") : RTrim(w->server().get("NOME")); }

} // namespace

// Each test slot gets a fresh data folder, message recorder and hooks from init(), and cleanup()
// tears them down in reverse order.
class EmployeesUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::ScratchDataFolder> folder;
  // Captures the messages the code under test would show, so tests read their kind and text;
  // answer() presets the reply to a question.
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<MAINWINDOW> shell;
  // A member, so it outlives every window; init() registers it and clears what a previous test
  // recorded.
  FakeLauncher launcher;

  // Switches the acting operator on station PC1 and sets the global rights level; the tests use
  // "Z", "M" and "C".
  void as(const std::string &oper, const std::string &level) {
    vt::actAs(oper, "PC1");
    G().LIVOPER = level;
  }
  // Replaces any previous main window, which also destroys its subwindows, then runs the "_MAOP"
  // menu command. Returns the newest MDI subwindow as MAOP, or null when the command fails or
  // nothing opened, so callers QVERIFY the result.
  MAOP *openFromMenu() {
    shell = std::make_unique<MAINWINDOW>();
    shell->resize(1000, 760);
    shell->show();
    shell->SET_MENU();
    if (!shell->dispatch("_MAOP"))
      return nullptr;
    const auto subs = shell->mdiArea()->subWindowList();
    return subs.isEmpty() ? nullptr : qobject_cast<MAOP *>(subs.last()->widget());
  }
  // NOME is built as "COGNOME NOME", the key that seek() and the name search use. All calls in the
  // braced list are evaluated left to right before any status is checked, so a failed append does
  // not stop the puts.
  void addEmployee(const char *cognome, const char *nome, const char *reparto) {
    tables::MACCOP t(tableFolders());
    for (const dbf::Status &s : {t.append(), t.put("COGNO", cognome), t.put("ENOME", nome),
                                 t.put("NOME", std::string(cognome) + " " + nome), t.put("REPARTO", reparto),
                                 t.put("CODCO", " 1"), t.commit()})
      QVERIFY2(s.ok(), s.text().c_str());
  }

private slots:
  // The folder comes first because everything after it, including the operator switch, reads and
  // writes its tables. The tests rely on employees such as ROSSI MARIO and BIANCHI LUCIA already
  // being present after create(true); an empty string from create() means success.
  void init() {
    folder = std::make_unique<vt::ScratchDataFolder>();
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    rec = std::make_unique<outside::ScopedRecorder>();
    // Replaces the shell hooks, registers the employee windows, then installs the fake launcher
    // and clears it, because the member keeps its list across tests.
    shellHooks() = vt::skippingHooks();
    registerEmployeeWindows();
    setPdfLauncher(&launcher);
    launcher.opened.clear();
    as("ROSSI", "M");
  }
  // Injected dialogs and openers are cleared first, since their lambdas capture locals of the
  // finished test. The shell goes before its window class is unregistered and before the folder is
  // removed under it.
  void cleanup() {
    setPhotoFileDialog({});
    setOperatorFormOpener({});
    setPdfLauncher(nullptr);
    shell.reset();
    MAINWINDOW::unregisterWindowClass("MAOP");
    rec.reset();
    folder.reset();
  }

  // Adds ROSSINI LUCA so that a longer prefix has a different employee to land on than a shorter
  // one.
  void listColumnsAndSearches() {
    addEmployee("ROSSINI", "LUCA", "MAGAZZINO");
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Addetti"));
    QCOMPARE(w->size(), dluSize(291, 280));
    QVERIFY(QTest::qWaitForWindowExposed(w));
    BrowseModel *m = w->MAOPBROWSE->browseModel();
    QStringList heads;
    for (int c = 0; c < m->columnCount(); ++c)
      heads << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(heads, (QStringList{"Addetto", "Reparto", "Diritti", "Telefono"}));
    // Every column in sight.
    QVERIFY(w->MAOPBROWSE->horizontalHeader()->length() <= w->MAOPBROWSE->viewport()->width());
    // The head's employee shows the rights of her operator; others none.
    QCOMPARE(m->data(m->index(0, 0)).toString().trimmed(), QStringLiteral("BIANCHI LUCIA"));
    // Column 2 is "Diritti": BIANCHI LUCIA, first in name order, shows her operator's level, and
    // the next row shows nothing.
    QCOMPARE(m->data(m->index(0, 2)).toString().trimmed(), QStringLiteral("Caporeparto"));
    QCOMPARE(m->data(m->index(1, 2)).toString().trimmed(), QString());
    for (QPushButton *b : {w->NUOVOBUTTON, w->MODIFICABUTTON, w->ELIMINABUTTON, w->STAMPABUTTON})
      QVERIFY(b->isEnabled());

    // A keystroke step: the field typed into, the text typed, and the index order and employee
    // expected afterwards.
    struct Step {
      QLineEdit *edit;
      const char *typed;
      const char *order, *at;
    };
    // "ROS" lands on ROSSI MARIO; lowercase "ros" finds nobody, so the search is case-sensitive;
    // "MAG" in the department field switches to order REP and lands on COLOMBO ANDREA; "ROSSIN"
    // switches back to NOME and reaches ROSSINI LUCA. Erasing the field leaves the position where
    // it was.
    for (const Step &s : {Step{w->CNOME, "ROS", "NOME", "ROSSI MARIO"}, Step{w->CNOME, "ros", "NOME", "(none)"},
                          Step{w->CREP, "MAG", "REP", "COLOMBO ANDREA"}, Step{w->CNOME, "ROSSIN", "NOME", "ROSSINI LUCA"},
                          Step{w->CNOME, "", "NOME", "ROSSINI LUCA"}}) {
      // Selecting all first makes the typed text replace the previous search instead of appending
      // to it.
      s.edit->setFocus();
      s.edit->selectAll();
      if (*s.typed)
        QTest::keyClicks(s.edit, QString::fromLatin1(s.typed));
      else
        QTest::keyClick(s.edit, Qt::Key_Backspace);
      // Order and employee are compared together, and the failure message shows which typed text
      // led where.
      const std::string got = Upper(w->server().currentOrder()) + "/" + current(w);
      QVERIFY2(got == std::string(s.order) + "/" + s.at, (std::string(s.typed) + " -> " + got).c_str());
    }
  }

  // BIANCHI at level "C" heads AMMINISTRAZIONE; adding BIANCHI ADA there gives the list exactly
  // two rows.
  void departmentHeadSeesHisDepartment() {
    as("BIANCHI", "C");
    addEmployee("BIANCHI", "ADA", "AMMINISTRAZIONE");
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(!w->NUOVOBUTTON->isEnabled());
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
    QVERIFY(!w->CREP->isEnabled());
    QVERIFY(w->MODIFICABUTTON->isEnabled());
    QVERIFY(w->STAMPABUTTON->isEnabled());
    BrowseModel *m = w->MAOPBROWSE->browseModel();
    // The model fetches rows in batches, so it is drained before rowCount() is taken as the full
    // count.
    while (m->canFetchMore({}))
      m->fetchMore({});
    QCOMPARE(m->rowCount(), 2);
    // No selectAll here, so the later "X" is appended: the field then holds "BIANCHI LX", which
    // matches no one.
    QTest::keyClicks(w->CNOME, "BIANCHI L");
    QCOMPARE(current(w), std::string("BIANCHI LUCIA"));
    QTest::keyClicks(w->CNOME, "X"); // no one of the department
    QCOMPARE(current(w), std::string("(none)"));

    // The form only shows the employee.
    w->server().goTop();
    {
      // Built directly rather than through the button, so it is not modal and ABBANDONA() closes
      // it without a dialog loop.
      MAOPFORM form(shell.get(), w->server(), "M");
      QVERIFY(!form.SALVABUTTON->isEnabled());
      QVERIFY(!form.CBDIR->isEnabled());
      QVERIFY(!form.CBOPER->isEnabled());
      // Nothing saved, nothing that looks changeable.
      for (QWidget *input : {static_cast<QWidget *>(form.CMATR), static_cast<QWidget *>(form.CBREP),
                             static_cast<QWidget *>(form.CBCONTR), static_cast<QWidget *>(form.CCOGNO)})
        QVERIFY2(testing::looksReadOnly(input), qPrintable(input->objectName()));
      form.ABBANDONA();
    }
    // The window is closed before the operator changes, because the rights are read when the list
    // opens.
    shell.reset();

    // A head linked to no employee sees nobody.
    as("ROSSI", "C");
    w = openFromMenu();
    QVERIFY(w);
    // ROSSI at level "C" has no linked employee, so the list is empty and nothing can be modified.
    QCOMPARE(w->MAOPBROWSE->browseModel()->rowCount(), 0);
    QVERIFY(!w->MODIFICABUTTON->isEnabled());
  }

  // The form in each mode for each level: what cannot be changed looks it,
  // takes no Tab and not the first focus; a photo is chosen only where Salva
  // can store it.
  void formShowsWhatCannotBeChanged() {
    // One case: operator, level, form mode, whether Salva can store, and the object name of the
    // widget that should have focus first.
    struct Case {
      const char *oper, *level, *mode;
      bool saves;
      const char *first;
    };
    // Modes "P" and "M" both save at levels "Z" and "M"; "P" starts on CCOGNO and "M" on CMATR. A
    // level "C" head in mode "M" can save nothing, so focus falls to the Abbandona button.
    for (const Case &c : {Case{"amministratore", "Z", "P", true, "CCOGNO"}, Case{"amministratore", "Z", "M", true, "CMATR"},
                          Case{"ROSSI", "M", "P", true, "CCOGNO"}, Case{"ROSSI", "M", "M", true, "CMATR"},
                          Case{"BIANCHI", "C", "M", false, "ABBANDONA"}}) {
      const QString name = QStringLiteral("%1 %2").arg(QLatin1String(c.level), QLatin1String(c.mode));
      as(c.oper, c.level);
      MAOP *w = openFromMenu();
      QVERIFY(w);
      w->server().goTop();
      QVERIFY(!w->server().eof());
      {
        MAOPFORM form(shell.get(), w->server(), c.mode);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // readOnlyFaults lists every widget whose look, Tab stop or focus disagrees with whether
        // anything can be saved; an empty list passes.
        const QStringList faults =
            testing::readOnlyFaults(&form, c.saves ? testing::Saving::Possible : testing::Saving::Nothing);
        QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QLatin1Char(' '))));
        QVERIFY2(form.focusWidget() && form.focusWidget()->objectName() == QLatin1String(c.first), qPrintable(name));
        // The photo name and the rights label look read-only in every case, even when Salva is
        // enabled.
        QVERIFY2(testing::looksReadOnly(form.CFOTO) && testing::looksReadOnly(form.SLDIRITTI), qPrintable(name));
        QCOMPARE(form.SALVABUTTON->isEnabled(), c.saves);
        // Choosing a photo is enabled exactly when Salva is, since a chosen photo could otherwise
        // not be stored.
        QCOMPARE(form.ALFOTOBUTTON->isEnabled(), c.saves);
        form.ABBANDONA();
      }
      shell.reset();
    }
  }

  // goTop() is repeated after each delete because deleting moves the position; the loop ends when
  // the table is empty.
  void emptyListThenNewEmployeeThroughTheForm() {
    {
      tables::MACCOP t(tableFolders());
      for (t.goTop(); !t.eof(); t.goTop())
        QVERIFY(t.deleteRecord().ok() && t.commit().ok());
    }
    as("amministratore", "Z");
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(!w->MODIFICABUTTON->isEnabled());
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
    // Armed before the click, since NUOVO opens the form modally and the click blocks until the
    // form closes.
    bool sawForm = false;
    onModal<MAOPFORM>([&](MAOPFORM *f) {
      sawForm = true;
      QCOMPARE(f->windowTitle(), QStringLiteral("Dettaglio Addetto"));
      QCOMPARE(f->size(), dluSize(314, 245));
      QCOMPARE(f->focusWidget(), f->CCOGNO);
      // Nothing typed: Salva does nothing and says nothing.
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
      QVERIFY(f->isVisible());
      // Leading and trailing spaces are typed on purpose: the stored NOME comes out as "Verdi
      // Anna", trimmed and joined with one space.
      QTest::keyClicks(f->CCOGNO, " Verdi ");
      QTest::keyClicks(f->CENOME, " Anna");
      QTest::keyClicks(f->CCOD, "77");
      QTest::keyClicks(f->CMATR, "123");
      QTest::keyClicks(f->CQUALIF, "Impiegata");
      // The contract and department are picked by their visible text, not by index.
      f->CBCONTR->setCurrentIndex(f->CBCONTR->findText(QStringLiteral("Flessibile 36 ore")));
      f->CBREP->setCurrentIndex(f->CBREP->findText(QStringLiteral("MAGAZZINO")));
      // Unticked: the operator controls are off.
      QVERIFY(!f->CBOPER->isEnabled());
      QTest::mouseClick(f->CBDIR, Qt::LeftButton);
      QVERIFY(f->CBOPER->isEnabled() && f->NOPBUTTON->isEnabled() && f->MOPBUTTON->isEnabled());
      f->CBOPER->setCurrentText(QStringLiteral("ROSSI"));
      QTest::mouseClick(f->SALVABUTTON, Qt::LeftButton);
    });
    // Returns only after the lambda's Salva has closed the form.
    QTest::mouseClick(w->NUOVOBUTTON, Qt::LeftButton);
    QVERIFY(sawForm);
    QVERIFY(rec->entries().empty());
    QCOMPARE(current(w), std::string("Verdi Anna"));
    // COD is stored left-aligned and padded to 10, MATR right-aligned to 9 characters, and the
    // contract picked by name is stored as its two-character code " 2".
    QCOMPARE(w->server().get("COD"), PadR("77", 10));
    QCOMPARE(w->server().get("MATR"), std::string("      123"));
    QCOMPARE(RTrim(w->server().get("QUALIF")), std::string("Impiegata"));
    QCOMPARE(w->server().get("CODCO"), std::string(" 2"));
    QCOMPARE(RTrim(w->server().get("OPERATORE")), std::string("ROSSI"));
    // Disabled at opening, they stay so until the window opens again.
    QVERIFY(!w->MODIFICABUTTON->isEnabled());
    QVERIFY(!w->ELIMINABUTTON->isEnabled());
  }

  // At level "Z", BIANCHI LUCIA's record has a code and a linked operator, which fixes her name
  // and code fields.
  void formLevelsLockAndOperatorPick() {
    as("amministratore", "Z");
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(w->server().seek("BIANCHI LUCIA"));
    {
      MAOPFORM f(shell.get(), w->server(), "M");
      // Surname, first name and code are fixed once the record exists, while the registration
      // number stays editable.
      for (QLineEdit *fixed : {f.CCOGNO, f.CENOME, f.CCOD})
        QVERIFY2(testing::looksReadOnly(fixed), qPrintable(fixed->objectName()));
      QVERIFY(!testing::looksReadOnly(f.CMATR));
      QCOMPARE(f.CBREP->currentText(), QStringLiteral("AMMINISTRAZIONE"));
      QCOMPARE(f.CBCONTR->currentText(), QStringLiteral("Flessibile 36 ore"));
      QCOMPARE(f.CMATR->text(), QStringLiteral("102"));
      QVERIFY(f.CBDIR->isChecked());
      QCOMPARE(f.CBOPER->currentText(), QStringLiteral("BIANCHI"));
      QCOMPARE(f.SLDIRITTI->text(), QStringLiteral("Caporeparto"));
      QVERIFY(f.CBOPER->isEnabled() && f.MOPBUTTON->isEnabled());
      // Unticking switches the operator controls off.
      QTest::mouseClick(f.CBDIR, Qt::LeftButton);
      QVERIFY(!f.CBOPER->isEnabled() && !f.NOPBUTTON->isEnabled());
      f.ABBANDONA();
    }
    // Picking an operator linked to another employee warns.
    QVERIFY(w->server().seek("ROSSI MARIO"));
    {
      MAOPFORM f(shell.get(), w->server(), "M");
      QVERIFY(f.CCOD->isReadOnly()); // a code once given stays
      QTest::mouseClick(f.CBDIR, Qt::LeftButton);
      // LISTBOXSELECT() is called directly as the combo's selection handler. The warning here and
      // the error from SALVA() differ in the punctuation after the name, and both are compared
      // verbatim.
      f.CBOPER->setCurrentIndex(f.CBOPER->findText(QStringLiteral("BIANCHI")));
      f.LISTBOXSELECT();
      QCOMPARE(rec->texts(Kind::Warning),
               std::vector<std::string>{"L'operatore 'BIANCHI, è già stato abbinato \rad un altro addetto !"});
      QCOMPARE(f.SLDIRITTI->text(), QStringLiteral("Caporeparto"));
      rec->clear();
      f.SALVA();
      QCOMPARE(rec->texts(Kind::Error),
               std::vector<std::string>{"L'operatore 'BIANCHI' è già stato abbinato \rad un altro addetto !"});
      // The form was never shown modally, so the check is only that it was not accepted.
      QVERIFY(f.isVisible() || !f.result());
      // The operator form closed without saving: the combo keeps its text.
      int opened = 0;
      std::string openedMode;
      // Stands in for the operator form; returning false acts as closing it without saving.
      setOperatorFormOpener([&](QWidget *, tables::OPER &, const std::string &mode) {
        ++opened;
        openedMode = mode;
        return false;
      });
      f.CBOPER->setCurrentText(QStringLiteral("NUOVO"));
      f.MOP(); // no such operator: the form opens for a new one
      QCOMPARE(opened, 1);
      QCOMPARE(openedMode, std::string("S"));
      QCOMPARE(f.CBOPER->currentText(), QStringLiteral("NUOVO"));
      // Saved: the combo takes the operator the form stands on.
      setOperatorFormOpener([&](QWidget *, tables::OPER &oper, const std::string &mode) {
        openedMode = mode;
        return oper.locate([](const dbf::Table &t) { return t.getString("OPERATORE").rfind("ROSSI", 0) == 0; });
      });
      f.CBOPER->setCurrentText(QStringLiteral("BIANCHI"));
      f.MOP();
      // An existing operator opens in mode "M", while the unknown name above opened in "S".
      QCOMPARE(openedMode, std::string("M"));
      QCOMPARE(f.CBOPER->currentText(), QStringLiteral("ROSSI"));
      QCOMPARE(f.SLDIRITTI->text(), QStringLiteral("Manager"));
      f.ABBANDONA();
    }
    shell.reset();

    // A manager sees the link but cannot change it.
    as("ROSSI", "M");
    w = openFromMenu();
    QVERIFY(w->server().seek("BIANCHI LUCIA"));
    // Declared at function scope, so it is destroyed when the test returns, before cleanup()
    // resets the shell.
    MAOPFORM f(shell.get(), w->server(), "M");
    QVERIFY(f.SALVABUTTON->isEnabled());
    QVERIFY(!f.CBDIR->isEnabled() && !f.CBOPER->isEnabled() && !f.MOPBUTTON->isEnabled());
    QCOMPARE(f.CBOPER->currentText(), QStringLiteral("BIANCHI"));
    f.ABBANDONA();
  }

  // NERI ELSA is added without a code, so her code field starts editable.
  void codeGivenOnceStaysFixed() {
    addEmployee("NERI", "ELSA", "MAGAZZINO"); // no code yet
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(w->server().seek("NERI ELSA"));
    {
      MAOPFORM f(shell.get(), w->server(), "M");
      QVERIFY(!f.CCOD->isReadOnly());
      // The first Salva must be refused for a duplicate code; the second, with a free code,
      // accepts the form.
      QTest::keyClicks(f.CCOD, "1001"); // ROSSI MARIO's
      f.SALVA();
      QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{"Il codice è già assegnato ad un altro addetto !"});
      f.CCOD->clear();
      QTest::keyClicks(f.CCOD, "2002");
      f.SALVA();
      QCOMPARE(f.result(), int(QDialog::Accepted));
    }
    // Refused once, saved then: the list follows the server and stands on her.
    QCOMPARE(current(w), std::string("NERI ELSA"));
    // After saving, the list is still in name order and stands on the saved employee.
    QCOMPARE(Upper(w->server().currentOrder()), std::string("NOME"));
    MAOPFORM again(shell.get(), w->server(), "M");
    QVERIFY(again.CCOD->isReadOnly());
    QCOMPARE(again.CCOD->text(), QStringLiteral("2002"));
    again.ABBANDONA();
  }

  // Another operator on another station locks the record first, so the form opened as ROSSI must
  // find it held.
  void heldRecordDisablesSalvaAndRefusesDelete() {
    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(w->server().seek("FERRARI GIULIA"));
    const uint32_t held = w->server().recNo();
    vt::actAs("ALTRO", "PC2");
    // An empty string from BRec means the lock was taken.
    QCOMPARE(outside::BRec(*w->server().engine(), held, 5, "MAOPFORM:POSTINIT"), std::string());
    as("ROSSI", "M");
    {
      MAOPFORM f(shell.get(), w->server(), "M");
      QVERIFY(!f.SALVABUTTON->isEnabled());
      QVERIFY(rec->entries().empty());
      // Shown, not saved: nothing takes text or a choice.
      QCOMPARE(testing::readOnlyFaults(&f, testing::Saving::Nothing), QStringList());
      QCOMPARE(f.focusWidget(), f.ABBANDONABUTTON);
      f.ABBANDONA();
    }
    // Answers yes to the delete question, so the refusal that follows comes from the lock and not
    // from the operator.
    rec->answer(true);
    QTest::mouseClick(w->ELIMINABUTTON, Qt::LeftButton);
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"L'addetto FERRARI GIULIA è occupato dall'utente ALTRO."});
    QCOMPARE(current(w), std::string("FERRARI GIULIA"));
    // Its own lock was given back when the form closed: the other can take it.
    vt::actAs("ALTRO", "PC2");
    // Acting as ALTRO again, releasing the held record must succeed.
    QVERIFY(outside::URec(*w->server().engine(), held));
  }

  // Photos live under DIRMAIN "foto/": one landscape, one portrait, two padded to exactly 65000
  // and 65001 bytes, a text file with a .jpg name, one in a subfolder and one outside the photo
  // folder.
  void photosChosenAndShown() {
    const std::string foto = G().DIRMAIN + "foto/";
    std::filesystem::create_directories(foto + "2016");
    writeJpeg(foto + "largo.jpg", 410, 300);
    writeJpeg(foto + "ritratto.jpg", 300, 400);
    writeJpeg(foto + "limite.jpg", 64, 64, 65000);
    writeJpeg(foto + "troppo.jpg", 64, 64, 65001);
    std::ofstream(foto + "testo.jpg") << "non sono una foto";
    writeJpeg(foto + "2016/x.jpg", 100, 50);
    writeJpeg(G().DIRMAIN + "fuori.jpg", 100, 50);

    MAOP *w = openFromMenu();
    QVERIFY(w);
    QVERIFY(w->server().seek("ROSSI MARIO"));
    MAOPFORM f(shell.get(), w->server(), "M");
    std::string chosen;
    QString startedIn, filter;
    // Replaces the file dialog: it records the folder and filter it was given and returns whatever
    // path the current choice sets.
    setPhotoFileDialog([&](QWidget *, const QString &folderShown, const QString &filterShown) {
      startedIn = folderShown;
      filter = filterShown;
      return QString::fromStdString(chosen);
    });
    struct Choice {
      std::string path;
      QString shown; // CFOTO afterwards
      std::string message;
    };
    // limite.jpg is accepted and shown relative to the photo folder. troppo.jpg, one byte over,
    // and fuori.jpg, outside the folder, are refused with their messages and leave the previous
    // name in place. The subfolder file is stored with a backslash, "2016\x.jpg".
    const Choice choices[] = {
        {foto + "limite.jpg", "limite.jpg", ""},
        {foto + "troppo.jpg", "limite.jpg",
         "Il file selezionato è più grande di 64 Kb.\rDeve essere ridotto prima di utilizzarlo."},
        {G().DIRMAIN + "fuori.jpg", "limite.jpg", "Errata collocazione della foto !"},
        {foto + "2016/x.jpg", "2016\\x.jpg", ""},
    };
    for (const Choice &c : choices) {
      rec->clear();
      chosen = c.path;
      QTest::mouseClick(f.ALFOTOBUTTON, Qt::LeftButton);
      QCOMPARE(f.CFOTO->text(), c.shown);
      QCOMPARE(rec->entries().size(), c.message.empty() ? size_t(0) : size_t(1));
      if (!c.message.empty())
        QCOMPARE(rec->entries()[0].text, c.message);
    }
    QCOMPARE(startedIn.toStdString(), foto);
    QVERIFY(filter.contains(QStringLiteral("*.jpg")));

    // The stored name, whether it loads, and the drawn size at a fixed width of 205.
    struct Shown {
      const char *stored;
      bool loaded;
      int w, h;
    };
    // Zoom is 205 over the image width. 410x300 gives 0.5, so 205x150; 300x400 gives 205/300 and a
    // height of about 273.3; 100x50 gives 2.05 and a height of 102.5. The height check allows one
    // pixel for rounding. The text file does not load and draws nothing.
    for (const Shown &s : {Shown{"largo.jpg", true, 205, 150}, Shown{"ritratto.jpg", true, 205, 273},
                           Shown{"2016\\x.jpg", true, 205, 103}, Shown{"testo.jpg", false, 0, 0}}) {
      rec->clear();
      f.CFOTO->setText(QString::fromLatin1(s.stored));
      bool seen = false;
      onModal<FOTOV>([&](FOTOV *v) {
        seen = true;
        QCOMPARE(v->windowTitle(), QStringLiteral("ROSSI MARIO"));
        QCOMPARE(v->loaded(), s.loaded);
        QCOMPARE(v->drawnRect().width(), s.w);
        QVERIFY(std::abs(v->drawnRect().height() - s.h) <= 1);
        if (s.loaded) {
          QCOMPARE(v->zoom(), 205.0 / v->imageWidth());
          // The window must be exposed, or repaint() would not paint and the count could not rise.
          QVERIFY(QTest::qWaitForWindowExposed(v));
          // Every repaint draws the photo again.
          const int before = v->paintCount();
          v->repaint();
          QVERIFY(v->paintCount() > before);
        }
        // Closing ends the viewer's loop so the click on VISFOTOBUTTON returns.
        v->close();
      });
      QTest::mouseClick(f.VISFOTOBUTTON, Qt::LeftButton);
      QVERIFY2(seen, s.stored);
      QCOMPARE(rec->texts(Kind::Error), s.loaded ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"Error reading image"});
    }
    // No photo file: nothing opens and nothing is said.
    rec->clear();
    // No onModal is armed here, so the click returns at once only because no viewer opens.
    f.CFOTO->setText(QStringLiteral("manca.jpg"));
    QTest::mouseClick(f.VISFOTOBUTTON, Qt::LeftButton);
    QVERIFY(rec->entries().empty());
    f.ABBANDONA();

    // A new employee's photo carries the typed name.
    MAOPFORM n(shell.get(), w->server(), "S");
    QTest::keyClicks(n.CCOGNO, "NERI");
    QTest::keyClicks(n.CENOME, "ELSA");
    n.CFOTO->setText(QStringLiteral("testo.jpg"));
    QString caption;
    onModal<FOTOV>([&](FOTOV *v) {
      caption = v->windowTitle();
      v->close();
    });
    QTest::mouseClick(n.VISFOTOBUTTON, Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("NERI ELSA"));
    n.ABBANDONA();
  }

  void badgeDialogFromTheList() {
    MAOP *w = openFromMenu();
    QVERIFY(w);
    // seek() takes a prefix here; the last check confirms the list is back on this employee after
    // printing.
    QVERIFY(w->server().seek("ESPOSITO"));
    // The report's character widths beside the program.
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), G().DIRPROG + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    // A stale text file with the report's name: the qpdf check below passes only if the PDF is
    // written afresh.
    const std::string pdf = G().DIRPROG + "PrTess.pdf";
    std::ofstream(pdf) << "left by an earlier run";
    bool done = false;
    onModal<TESSERE>([&](TESSERE *t) {
      QCOMPARE(t->windowTitle(), QStringLiteral("Stampa tessere"));
      // All five employees start unselected, with the photo option ticked.
      QCOMPARE(t->LBUNSEL->count(), 5);
      QVERIFY(t->CBFOTO->isChecked());
      // Nothing chosen: the warning, the dialog stays.
      QTest::mouseClick(t->CONFERMABUTTON, Qt::LeftButton);
      QCOMPARE(rec->texts(Kind::Warning), std::vector<std::string>{"Selezionare almeno un addetto !"});
      QVERIFY(t->isVisible());
      // ">" with nothing highlighted changes nothing.
      QTest::mouseClick(t->PBSEL, Qt::LeftButton);
      QCOMPARE(t->LBSEL->count(), 0);
      // Three employees are moved across, each after being made the current item.
      for (const char *name : {"ROSSI MARIO", "BIANCHI LUCIA", "FERRARI GIULIA"}) {
        auto items = t->LBUNSEL->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        t->LBUNSEL->setCurrentItem(items[0]);
        QTest::mouseClick(t->PBSEL, Qt::LeftButton);
      }
      QCOMPARE(t->LBSEL->item(0)->text(), QStringLiteral("BIANCHI LUCIA")); // shown sorted
      // The position dialog: label 12, then label 5.
      onModal<SELAB12>([&](SELAB12 *s) {
        QCOMPARE(s->FTETISEL->text(), QStringLiteral("Etichetta selezionata: n° 1 (riga 1, colonna 1)"));
        for (QPushButton *b : s->PBLAB)
          QCOMPARE(b->property("image").toString(), QStringLiteral("Lp"));
        QTest::mouseClick(s->PBLAB[11], Qt::LeftButton);
        int blank = 0;
        for (QPushButton *b : s->PBLAB)
          blank += b->property("image").toString() == QStringLiteral("Lw");
        QCOMPARE(blank, 11);
        QCOMPARE(s->FTETISEL->text(), QStringLiteral("Etichetta selezionata: n° 12 (riga 6, colonna 2)"));
        QTest::mouseClick(s->PBLAB[4], Qt::LeftButton);
        // Annulla closes the dialog, and the next check shows the last label clicked, 5, still
        // taking effect.
        QTest::mouseClick(s->ANNULLABUTTON, Qt::LeftButton);
      });
      QTest::mouseClick(t->SELEZIONABUTTON, Qt::LeftButton);
      QCOMPARE(t->options().row, 3);
      QCOMPARE(t->options().column, 1);
      // Reopened and closed at once: back to label 1.
      onModal<SELAB12>([&](SELAB12 *s) {
        QCOMPARE(s->chosen(), 1);
        QTest::mouseClick(s->ANNULLABUTTON, Qt::LeftButton);
      });
      QTest::mouseClick(t->SELEZIONABUTTON, Qt::LeftButton);
      QCOMPARE(t->options().row, 1);
      onModal<SELAB12>([&](SELAB12 *s) {
        QTest::mouseClick(s->PBLAB[11], Qt::LeftButton);
        QTest::mouseClick(s->ANNULLABUTTON, Qt::LeftButton);
      });
      QTest::mouseClick(t->SELEZIONABUTTON, Qt::LeftButton);
      QCOMPARE(t->options().column, 2);
      QCOMPARE(t->options().row, 6);
      // Moved over and back: its mark goes again.
      t->LBUNSEL->setCurrentItem(t->LBUNSEL->findItems(QStringLiteral("COLOMBO ANDREA"), Qt::MatchExactly)[0]);
      QTest::mouseClick(t->PBSEL, Qt::LeftButton);
      t->LBSEL->setCurrentItem(t->LBSEL->findItems(QStringLiteral("COLOMBO ANDREA"), Qt::MatchExactly)[0]);
      QTest::mouseClick(t->PBUNSEL, Qt::LeftButton);
      // One flag per unselected entry; COLOMBO ANDREA's flag is off again after moving there and
      // back.
      QCOMPARE(t->selection().selected(), (std::vector<bool>{true, false, false, true, true}));
      QTest::mouseClick(t->CONFERMABUTTON, Qt::LeftButton);
      done = true;
    });
    // Returns only once CONFERMA has closed the dialog inside the lambda above.
    QTest::mouseClick(w->STAMPABUTTON, Qt::LeftButton);
    QVERIFY(done);
    // Written afresh, shown once; A alone in the last label of the first
    // sheet, then B and C from the top of the second, in list order.
    QCOMPARE(launcher.opened, std::vector<std::string>{pdf});
    // The shell prints qpdf's exit status, so "0\n" means the file passed its check.
    QCOMPARE(run("qpdf --check '" + pdf + "' >/dev/null 2>&1; echo $?"), std::string("0\n"));
    // Page text extracted per page: label 12, the last on sheet one, holds BIANCHI LUCIA, and the
    // other two start sheet two.
    const std::string page1 = run("pdftotext -layout -f 1 -l 1 '" + pdf + "' -");
    const std::string page2 = run("pdftotext -layout -f 2 -l 2 '" + pdf + "' -");
    QVERIFY2(page1.find("BIANCHI LUCIA") != std::string::npos, page1.c_str());
    for (const char *other : {"FERRARI GIULIA", "ROSSI MARIO", "COLOMBO", "ESPOSITO"})
      QVERIFY2(page1.find(other) == std::string::npos, other);
    // FERRARI GIULIA must come before ROSSI MARIO on the second page, following the order of the
    // list.
    const size_t b = page2.find("FERRARI GIULIA"), c = page2.find("ROSSI MARIO");
    QVERIFY2(b != std::string::npos && c != std::string::npos && b < c, page2.c_str());
    QVERIFY(page2.find("BIANCHI LUCIA") == std::string::npos);
    QCOMPARE(current(w), std::string("ESPOSITO NICOLÒ"));
  }
};

QTEST_MAIN(EmployeesUiTest)
#include "employees_ui_test.moc"
