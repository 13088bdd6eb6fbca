// The weekly check and the punch viewer driven offscreen as an operator
// would, with a fixed clock, recorded boxes and a fake viewer and printer.
#include "attendance/IngressiWindow.h"
#include "attendance/WeeklyCheckWindow.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "support/read_only_look.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/Locks.h"
#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <fstream>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Records each path the viewer is asked to open and reports success, so no outside program starts.
struct FakeLauncher : PdfLauncher {
  std::vector<std::string> opened;
  bool open(const std::string &path) override {
    opened.push_back(path);
    return true;
  }
};
// Records each path and copy count sent to print and reports success with an empty second part.
struct FakePrinter : PrintBackend {
  std::vector<std::pair<std::string, int>> printed;
  PrintResult print(const std::string &path, int copies) override {
    printed.emplace_back(path, copies);
    return {true, {}};
  }
};

// The fixed clock's reading for a day, always at 10:00:00.
clock::DateTime at(int y, int m, int d) { return {Date::fromYmd(y, m, d), 10, 0, 0}; }

} // namespace

// init builds a fresh data folder, message recorder, fixed clock and MDI area for each test;
// cleanup clears the hooks and destroys them in reverse order.
class WeeklyUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  // Captures message boxes instead of showing them; an empty entries() means no box was raised.
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  std::unique_ptr<QMdiArea> area;
  FakeLauncher launcher;
  FakePrinter printer;

  // The level is written after actAs, so the given level is the one left in G().LIVOPER.
  void as(const std::string &oper, const std::string &level) {
    testing::actAs(oper, "PC1");
    G().LIVOPER = level;
  }
  // Writes the VSett key into the data INI before a window opens; weekMoves shows how it limits
  // going back.
  void setVSett(const std::string &value) { QVERIFY(FILEINI(G().INIDATI).WRITESTRING(ini::kVSett, value)); }
  VERISETT *openWeek() {
    auto *w = new VERISETT();
    w->showIn(area.get());
    return w;
  }
  static QStringList headers(VERISETT *w) {
    QStringList h;
    for (int c = 0; c < w->LVSETT->columnCount(); ++c)
      h << w->LVSETT->headerItem()->text(c);
    return h;
  }
  // Appends one ROVU row and commits it, verifying each step so a failed write stops the test at
  // its cause.
  void rovu(const char *nome, const char *reparto, const Date &d, const char *ore, const char *orer) {
    tables::ROVU t(tableFolders());
    QVERIFY(t.append().ok());
    QVERIFY(t.put("NOME", nome).ok());
    QVERIFY(t.put("REPARTO", reparto).ok());
    QVERIFY(t.put("DATA", d).ok());
    QVERIFY(t.put("ORE", ore).ok());
    QVERIFY(t.put("ORER", orer).ok());
    QVERIFY(t.commit().ok());
  }
  // Opens the table shared and read-only, as another reader would, and returns ORER of the first
  // DNOME row for the day; "(none)" when the order cannot be selected or the day has no row.
  std::string storedOrer(const Date &d) {
    tables::ROVU t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    if (!t.selectOrder("DNOME") || !t.seek(d.dtos()))
      return "(none)";
    return t.get("ORER");
  }
  void installFonts() {
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), G().DIRPROG + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
  }
  // Types into a day edit and leaves it for the next one.
  void typeDay(VERISETT *w, int day, const QString &text) {
    // A mouse focus and Home put the cursor at the start of the masked edit, so the four digits
    // fill it from the left.
    w->DAYS[day]->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w->DAYS[day], Qt::Key_Home);
    QTest::keyClicks(w->DAYS[day], text);
    // Leaving with a Tab reason is what saves the value, as heldRecordIsNotWritten shows; DAYS[day
    // + 1] must exist.
    w->DAYS[day + 1]->setFocus(Qt::TabFocusReason);
  }

private slots:
  // The clock starts on Monday 14/12/2026; the area is exposed before any window opens, and the
  // fakes are installed and emptied so each test sees only its own calls.
  void init() {
    folder = std::make_unique<testing::ScratchDataFolder>();
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    rec = std::make_unique<outside::ScopedRecorder>();
    fixed = std::make_unique<clock::ScopedFixedClock>(at(2026, 12, 14));
    area = std::make_unique<QMdiArea>();
    area->resize(1000, 700);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    setPdfLauncher(&launcher);
    setPrintBackend(&printer);
    launcher.opened.clear();
    printer.printed.clear();
    as("ROSSI", "M");
  }
  void cleanup() {
    setPdfLauncher(nullptr);
    setPrintBackend(nullptr);
    setIngrestaOpener({});
    area.reset();
    fixed.reset();
    rec.reset();
    folder.reset();
  }

  // Traces: on Monday 14 the start week is the previous one, 07–13; on Sunday 13 it is
  // 30/11–06/12. A head with VSett 1 cannot leave the start week, VSett 2 allows one week back
  // (three clicks stop at 30/11), and VSett 0, missing, non-numeric, above 255 or set for a
  // non-head leaves three clicks free to reach 16/11.
  void weekMoves_data() {
    QTest::addColumn<QString>("oper");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("today");
    QTest::addColumn<QString>("vsett");
    QTest::addColumn<int>("back");
    QTest::addColumn<int>("forward");
    QTest::addColumn<QString>("shown");
    const QString start = "Settimana dal 07/12/26 al 13/12/26";
    QTest::newRow("opened on a Monday") << "ROSSI" << "M" << 14 << "" << 0 << 0 << start;
    QTest::newRow("opened on a Sunday") << "ROSSI" << "M" << 13 << "" << 0 << 0 << "Settimana dal 30/11/26 al 06/12/26";
    QTest::newRow("Successiva in the start week") << "ROSSI" << "M" << 14 << "" << 0 << 1 << start;
    QTest::newRow("head, VSett 1") << "BIANCHI" << "C" << 14 << "1" << 1 << 0 << start;
    QTest::newRow("head, VSett 2") << "BIANCHI" << "C" << 14 << "2" << 3 << 0 << "Settimana dal 30/11/26 al 06/12/26";
    QTest::newRow("head, VSett 2, back again") << "BIANCHI" << "C" << 14 << "2" << 3 << 1 << start;
    QTest::newRow("head, VSett 0") << "BIANCHI" << "C" << 14 << "0" << 3 << 0 << "Settimana dal 16/11/26 al 22/11/26";
    QTest::newRow("head, no VSett") << "BIANCHI" << "C" << 14 << "" << 3 << 0 << "Settimana dal 16/11/26 al 22/11/26";
    QTest::newRow("head, VSett not a number") << "BIANCHI" << "C" << 14 << "tre" << 3 << 0
                                              << "Settimana dal 16/11/26 al 22/11/26";
    QTest::newRow("head, VSett above 255") << "BIANCHI" << "C" << 14 << "300" << 3 << 0
                                           << "Settimana dal 16/11/26 al 22/11/26";
    QTest::newRow("others ignore VSett") << "ROSSI" << "M" << 14 << "1" << 3 << 0 << "Settimana dal 16/11/26 al 22/11/26";
  }
  void weekMoves() {
    QFETCH(QString, oper);
    QFETCH(QString, level);
    QFETCH(int, today);
    QFETCH(QString, vsett);
    QFETCH(int, back);
    QFETCH(int, forward);
    QFETCH(QString, shown);
    // Clock, VSett and operator are set before the window opens, since the start week and limit
    // are taken there.
    fixed->set(at(2026, 12, today));
    setVSett(vsett.toStdString());
    as(oper.toStdString(), level.toStdString());
    VERISETT *w = openWeek();
    for (int i = 0; i < back; ++i)
      QTest::mouseClick(w->PBPREBUTTON, Qt::LeftButton);
    for (int i = 0; i < forward; ++i)
      QTest::mouseClick(w->PBSUCBUTTON, Qt::LeftButton);
    QCOMPARE(w->FTSETT->text(), shown);
    // Hitting a limit moves nothing and raises no message.
    QVERIFY(rec->entries().empty());
  }

  void captionsAndColumns() {
    as("BIANCHI", "C");
    VERISETT *w = openWeek();
    QCOMPARE(w->windowTitle(),
             QString("Verifica settimanale   reparto AMMINISTRAZIONE   responsabile BIANCHI LUCIA"));
    // Captions are lowercase weekday plus day of month; after one week back they cross the month
    // boundary, 30 then 1 to 6.
    QCOMPARE(headers(w), QStringList({"Addetto", "lunedì 7", "martedì 8", "mercoledì 9", "giovedì 10", "venerdì 11",
                                      "sabato 12", "domenica 13"}));
    QTest::mouseClick(w->PBPREBUTTON, Qt::LeftButton);
    QCOMPARE(headers(w), QStringList({"Addetto", "lunedì 30", "martedì 1", "mercoledì 2", "giovedì 3", "venerdì 4",
                                      "sabato 5", "domenica 6"}));
    QVERIFY(!w->AIUTOBUTTON->isEnabled());
    QVERIFY(!w->findChild<QPushButton *>("SALVA"));
    // The department's one employee is listed and current.
    QCOMPARE(w->LVSETT->topLevelItemCount(), 1);
    QCOMPARE(w->CADD->text().trimmed(), QString("BIANCHI LUCIA"));
  }

  // A non-head sees the name with its department in brackets; the day edits look read-only, Tab
  // skips them, and typed digits never reach ORER.
  void dayEditsAreReadOnlyForOthers() {
    rovu("ROSSI MARIO", "PRODUZIONE", Date::fromYmd(2026, 12, 7), " 8:00", " 8:00");
    VERISETT *w = openWeek();
    QCOMPARE(w->windowTitle(), QString("Verifica settimanale"));
    QCOMPARE(w->CADD->text(), QString("ROSSI MARIO [PRODUZIONE]"));
    for (auto *e : w->DAYS)
      QVERIFY2(testing::looksReadOnly(e), qPrintable(e->objectName()));
    QCOMPARE(testing::readOnlyFaults(w), QStringList());
    // Tab from the list passes the day boxes by.
    w->LVSETT->setFocus();
    QTest::keyClick(w->LVSETT, Qt::Key_Tab);
    QVERIFY(!std::count(std::begin(w->DAYS), std::end(w->DAYS), QApplication::focusWidget()));
    typeDay(w, 0, "0900");
    QCOMPARE(storedOrer(Date::fromYmd(2026, 12, 7)), std::string(" 8:00"));
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    // A department head changes them: they look it.
    as("BIANCHI", "C");
    w = openWeek();
    for (auto *e : w->DAYS)
      QVERIFY2(!testing::looksReadOnly(e), qPrintable(e->objectName()));
    QCOMPARE(testing::readOnlyFaults(w), QStringList());
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    // A head linked to no employee has no row: nothing she types could be
    // saved, so the boxes take nothing.
    as("ROSSI", "C");
    w = openWeek();
    QCOMPARE(w->LVSETT->topLevelItemCount(), 0);
    QCOMPARE(testing::readOnlyFaults(w, testing::Saving::Nothing), QStringList());
    const QString empty = w->DAYS[0]->text();
    typeDay(w, 0, "0500");
    QCOMPARE(w->DAYS[0]->text(), empty);
  }

  // A child process acting as ROSSI on PC2 holds the 07/12 row in the record form and reports 'y'
  // through the up pipe; it then blocks reading the down pipe, keeping the hold until it is
  // killed.
  void heldRecordIsNotWritten() {
    rovu("BIANCHI LUCIA", "AMMINISTRAZIONE", Date::fromYmd(2026, 12, 7), " 8:00", " 1:00");
    as("BIANCHI", "C");
    VERISETT *w = openWeek();
    area->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(area.get()));
    const QString stored = w->DAYS[0]->text();

    // Another operator holds the row in the record form.
    int up[2], down[2];
    QVERIFY(::pipe(up) == 0 && ::pipe(down) == 0);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
      testing::actAs("ROSSI", "PC2");
      tables::ROVU t(tableFolders());
      // An empty string from BRec is taken as the hold being obtained.
      const bool held = t.selectOrder("DNOME") && t.seek("20261207") && outside::BRec(t, 0, 5, "PRESFORM").empty();
      char c = held ? 'y' : 'n';
      if (::write(up[1], &c, 1) != 1 || ::read(down[0], &c, 1) < 0)
        ::_exit(1);
      ::_exit(0);
    }
    // The holder goes on every path out of the test.
    struct Holder {
      pid_t pid;
      int fds[4];
      // Runs on every exit, including a failed QCOMPARE returning early, so no child outlives the
      // test; stop sets pid to -1 so a second call does nothing.
      ~Holder() { stop(); }
      void stop() {
        if (pid > 0) {
          ::kill(pid, SIGKILL);
          int st = 0;
          ::waitpid(pid, &st, 0);
          for (int fd : fds)
            ::close(fd);
          pid = -1;
        }
      }
    } holder{pid, {up[0], up[1], down[0], down[1]}};
    char c = 0;
    QCOMPARE(::read(up[0], &c, 1), ssize_t(1));
    QCOMPARE(c, 'y');
    as("BIANCHI", "C");

    // A focus loss to another window is not leaving the edit.
    w->DAYS[0]->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w->DAYS[0], Qt::Key_Home);
    QTest::keyClicks(w->DAYS[0], "0900");
    // A focus loss caused by another window becoming active must neither try to save nor warn.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(w->DAYS[0], &away);
    QVERIFY(rec->entries().empty());

    // Tabbing away does try to save: the warning names the holder, the edit goes back to the
    // stored text, and ORER stays 1:00.
    w->DAYS[1]->setFocus(Qt::TabFocusReason);
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"L'utente ROSSI sta visualizzando i dati selezionati !\r"
                                      "Riprovare la modifica più tardi."});
    QCOMPARE(w->DAYS[0]->text(), stored);
    QCOMPARE(storedOrer(Date::fromYmd(2026, 12, 7)), std::string(" 1:00"));

    // Once the holder is gone the same change is written.
    holder.stop();
    rec->clear();
    typeDay(w, 0, "0900");
    QVERIFY(rec->entries().empty());
    QCOMPARE(storedOrer(Date::fromYmd(2026, 12, 7)), std::string(" 9:00"));
  }

  void printOrPreviewThenClose_data() {
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("fonts");
    QTest::newRow("print") << false << true;
    QTest::newRow("preview") << true << true;
    QTest::newRow("writer error") << true << false;
  }
  // A stale file saying "vecchio" is planted first; whichever button is clicked closes the window,
  // which the QPointer shows by turning null.
  void printOrPreviewThenClose() {
    QFETCH(bool, preview);
    QFETCH(bool, fonts);
    if (fonts)
      installFonts();
    const std::string file = G().DIRPROG + "PrVeSet.pdf";
    // A copy left by an earlier run is never handed over.
    QVERIFY(std::filesystem::exists(G().DIRPROG) || std::filesystem::create_directories(G().DIRPROG));
    { std::ofstream(file) << "vecchio"; }
    rovu("ROSSI MARIO", "PRODUZIONE", Date::fromYmd(2026, 12, 7), " 8:00", "");
    QPointer<VERISETT> w = openWeek();
    QTest::mouseClick(preview ? w->PREVIEWBUTTON : w->STAMPABUTTON, Qt::LeftButton);
    QTRY_VERIFY(w.isNull());
    // Without width files nothing is opened, the stale file is removed, and exactly one Error
    // starting with the writer's prefix is raised.
    if (!fonts) {
      QVERIFY(launcher.opened.empty());
      QVERIFY(!std::filesystem::exists(file));
      QCOMPARE(rec->texts(Kind::Error).size(), size_t(1));
      QVERIFY(rec->texts(Kind::Error).front().rfind("Errore nella creazione del PDF: ", 0) == 0);
      return;
    }
    QVERIFY(rec->entries().empty());
    if (preview)
      QCOMPARE(launcher.opened, std::vector<std::string>{file});
    else
      QCOMPARE(printer.printed, (std::vector<std::pair<std::string, int>>{{file, 1}}));
    // The file starts with the PDF header, so it is this run's output and not the planted copy.
    QVERIFY(testing::readAll(file).rfind("%PDF-1.3", 0) == 0);
  }

  // For a head the title names the department, the list offers the all-employees entry then the
  // linked employee, and the date starts at the fixed clock's day.
  void punchViewerForAHead() {
    as("BIANCHI", "C");
    QPointer<INGRESSI> w = new INGRESSI();
    w->showIn(area.get());
    QCOMPARE(w->windowTitle(), QString("Ingressi e Uscite reparto AMMINISTRAZIONE"));
    QStringList items;
    for (int i = 0; i < w->CBNOME->count(); ++i)
      items << w->CBNOME->itemText(i);
    QCOMPARE(items, QStringList({"  ---- Tutti ----", "BIANCHI LUCIA"}));
    QCOMPARE(w->CPDATA->date(), QDate(2026, 12, 14));
    // The longest dates show whole in the picker.
    const QLineEdit *dateText = w->CPDATA->findChild<QLineEdit *>();
    QVERIFY(dateText);
    // These dates give the longest texts; each must fit the line edit with 4 pixels to spare.
    for (const QDate &day : {QDate(2026, 11, 4), QDate(2026, 9, 30), QDate(2026, 12, 30)}) {
      w->CPDATA->setDate(day);
      QVERIFY2(dateText->fontMetrics().horizontalAdvance(dateText->text()) <= dateText->width() - 4,
               qPrintable(dateText->text()));
    }
    // Beside it the employee's label and list, which end where they did.
    QVERIFY(w->CPDATA->geometry().right() < w->SC_NOME->geometry().left());
    QVERIFY(w->SC_NOME->geometry().right() < w->CBNOME->geometry().left());
    // The list's right edge is pinned to that of dlu(190, 11, 114, 13).
    QCOMPARE(w->CBNOME->geometry().right(), dlu(190, 11, 114, 13).right());
    w->CPDATA->setDate(QDate(2026, 12, 14));

    // No report dialog registered: a log line, nothing else.
    QTest::mouseClick(w->STAMPABUTTON, Qt::LeftButton);
    // With no opener registered, the print button writes only this log line under the operator's
    // name.
    const auto lines = testing::rovuLogLines(G().DIRMAIN);
    QVERIFY(!lines.empty());
    QCOMPARE(lines.back(), std::string("BIANCHI - Comando INGRESTA non disponibile"));

    // The opener gets the viewer's table, day and employee; name and date keep each other.
    std::vector<std::pair<Date, std::string>> opened;
    // The opener must get the viewer as owner and the viewer's own MOPERS server, not a copy.
    setIngrestaOpener([&](QWidget *owner, tables::TableServer &mopers, const Date &d, const std::string &name) {
      QCOMPARE(owner, static_cast<QWidget *>(w.data()));
      QCOMPARE(&mopers, &w->server());
      opened.emplace_back(d, name);
    });
    w->CBNOME->setCurrentIndex(1);
    w->LISTBOXSELECT();
    w->CPDATA->setDate(QDate(2026, 12, 3));
    QTest::mouseClick(w->STAMPABUTTON, Qt::LeftButton);
    QCOMPARE(opened.size(), size_t(1));
    QCOMPARE(opened[0].first, Date::fromYmd(2026, 12, 3));
    QCOMPARE(AllTrim(opened[0].second), std::string("BIANCHI LUCIA"));
    // The name passed is the viewer's stored one, possibly padded, hence AllTrim above and exact
    // equality here.
    QCOMPARE(w->view().name, opened[0].second);
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    QTRY_VERIFY(w.isNull());
  }

  // An order of the punch table found damaged as the viewer reads it: the
  // list stays empty and an Error says why, rather than too few punches or
  // every punch of every day.
  void punchViewerTellsADamagedOrder() {
    // Four punches of one employee on one day, each appended and committed through its own table
    // object.
    for (const char *time : {"08:00", "12:00", "13:00", "17:00"}) {
      tables::MOPERS t(tableFolders());
      QVERIFY(t.append().ok());
      QVERIFY(t.put("COD", "1001").ok());
      QVERIFY(t.put("NOME", "ROSSI MARIO").ok());
      QVERIFY(t.put("DATA", Date::fromYmd(2026, 12, 14)).ok());
      QVERIFY(t.put("ORA", time).ok());
      QVERIFY(t.commit().ok());
    }
    const std::string bag = fsutil::resolve(G().DIRARC, "MOPERS.cdx");
    // Breaking the root of the DNOME order leaves the DATA order whole, so the day's list still
    // shows all 4 rows without error.
    QVERIFY(testing::breakOrderRoot(bag, "DTOS(DATA) + NOME + ORA")); // DNOME: one employee's day
    QPointer<INGRESSI> w = new INGRESSI();
    w->showIn(area.get());
    QCOMPARE(w->INGRESSIBROW->browseModel()->rowCount(), 4); // the whole day, through DATA
    QVERIFY(rec->texts(Kind::Error).empty());

    w->CBNOME->setCurrentIndex(w->CBNOME->findText("ROSSI MARIO"));
    w->LISTBOXSELECT();
    // Picking a name switches to DNOME: the list empties and one Error gives the index file and
    // order, and a .dmg file appears beside MOPERS.QMX.
    QCOMPARE(w->INGRESSIBROW->browseModel()->rowCount(), 0);
    const auto errors = rec->texts(Kind::Error);
    QCOMPARE(errors.size(), size_t(1));
    QVERIFY2(errors[0].rfind("Impossibile elencare le timbrature: indice " + bag + ", ordine DNOME: ", 0) == 0,
             errors[0].c_str());
    QVERIFY(std::filesystem::exists(fsutil::resolve(G().DIRARC, "MOPERS.QMX") + ".dmg"));
    // Told once, not at every change of day.
    w->CPDATA->setDate(QDate(2026, 12, 13));
    // Changing the day does not repeat the Error.
    QCOMPARE(rec->texts(Kind::Error).size(), size_t(1));
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    QTRY_VERIFY(w.isNull());
  }

  // The same met only when the list is scrolled past its first rows.
  void punchViewerTellsDamageMetWhileScrolling() {
    {
      tables::MOPERS t(tableFolders());
      for (int i = 0; i < 400; ++i) {
        QVERIFY(t.append().ok());
        QVERIFY(t.put("NOME", "ROSSI MARIO").ok());
        QVERIFY(t.put("DATA", Date::fromYmd(2026, 12, 14)).ok());
        // Times run from 06:00 in minute steps: i = 60 gives "07:00", i = 399 gives "12:39", so
        // each of the 400 keys is distinct.
        QVERIFY(t.put("ORA", PadL(std::to_string(i / 60 + 6), 2, '0') + ":" + PadL(std::to_string(i % 60), 2, '0')).ok());
      }
      QVERIFY(t.commit().ok());
    }
    // Damages leaf 3 of the day-and-time order, so the first rows load cleanly and the damage is
    // met only while fetching further.
    QVERIFY(testing::breakOrderLeaf(fsutil::resolve(G().DIRARC, "MOPERS.cdx"), "DTOS(DATA) + ORA", 3));
    QPointer<INGRESSI> w = new INGRESSI();
    w->showIn(area.get());
    BrowseModel *model = w->INGRESSIBROW->browseModel();
    QVERIFY(model->rowCount() > 0);
    QVERIFY(rec->texts(Kind::Error).empty());
    while (model->canFetchMore({}))
      model->fetchMore({});
    QVERIFY(model->rowCount() < 400);
    // Fetching stops short of 400 rows; QTRY allows the Error to arrive after the fetch returns.
    QTRY_COMPARE(rec->texts(Kind::Error).size(), size_t(1));
    QVERIFY2(rec->texts(Kind::Error)[0].rfind("Impossibile elencare le timbrature: indice ", 0) == 0,
             rec->texts(Kind::Error)[0].c_str());
    QTest::mouseClick(w->ABBANDONABUTTON, Qt::LeftButton);
    QTRY_VERIFY(w.isNull());
  }
};

// Supplies main, creating the QApplication that the offscreen widgets need.
QTEST_MAIN(WeeklyUiTest)
#include "weekly_ui_test.moc"
