// The punch report dialog driven offscreen: captions and enabling, the
// year field, which report is made and where it goes, the terminal reading
// through the shell window, the department head's limit, and the viewer's
// punch table left as it was.
#include "reports/ui/IngrestaWindow.h"

#include "attendance/Ingressi.h"
#include "attendance/IngressiWindow.h"
#include "platform/clock.h"
#include "platform/xbase.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/ui/MainWindow.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/program_run.h"
#include "support/shell_hooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

// Records each path the dialog asks to open and reports success, so a test can check which PDF
// would be shown without starting a viewer; init installs it with setPdfLauncher and cleanup
// removes it.
struct FakeLauncher : PdfLauncher {
  std::vector<std::string> opened;
  bool open(const std::string &path) override {
    opened.push_back(path);
    return true;
  }
};
// Records each (path, copies) pair and reports success; tests compare the whole list, so each run
// must print exactly one copy of exactly one file.
struct FakePrinter : PrintBackend {
  std::vector<std::pair<std::string, int>> printed;
  PrintResult print(const std::string &path, int copies) override {
    printed.emplace_back(path, copies);
    return {true, {}};
  }
};

// Appends and commits one MOPERS row through its own handle, so the row is on disk before the
// viewer or a report reads it. `ok` is empty by default; init passes "X" for the 07:00:00 punch,
// which the "present, scan" row expects to be missing from the present list.
void punch(const char *nome, const char *reparto, const Date &d, const char *ora, const char *ok = "") {
  tables::MOPERS t(tableFolders());
  QVERIFY(t.append().ok());
  QVERIFY(t.put("NOME", nome).ok());
  QVERIFY(t.put("REPARTO", reparto).ok());
  QVERIFY(t.put("DATA", d).ok());
  QVERIFY(t.put("ORA", ora).ok());
  QVERIFY(t.put("OK", ok).ok());
  QVERIFY(t.commit().ok());
}

// Converts with `pdftotext -layout` into a sibling .txt file; a nonzero status gives an empty
// string, so the caller's find fails and QVERIFY2 shows the empty text.
std::string pdfText(const std::string &pdf) {
  const std::string out = pdf + ".txt";
  const auto r = testing::runProgram({"pdftotext", "-layout", pdf, out}, pdf + ".log");
  return r.status == 0 ? testing::readAll(out) : std::string();
}

} // namespace

// init rebuilds every fixture before each test function and cleanup tears them down, so no test
// sees another's rows, files or hooks.
class IngrestaUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  // The table INGRESTA receives by reference; state() snapshots it before and after a report.
  std::unique_ptr<tables::MOPERS> viewer;
  FakeLauncher launcher;
  FakePrinter printer;
  std::vector<std::string> scans;

  // With the clock fixed at 10:00:00 on this day, the present list's heading reads "14/12/26 ore
  // 10:00:00".
  const Date today = Date::fromYmd(2026, 12, 14);

  // The viewer's punch table on one day of everybody, standing on its
  // second row.
  void viewerOn(const Date &d) {
    viewer = std::make_unique<tables::MOPERS>(tableFolders());
    PunchView v = PunchView::forOperator(d);
    applyPunchView(*viewer, v);
    // Leaving the table off its first row means a dialog that moves the row, even back to the top,
    // changes recNo and fails the comparison in state().
    viewer->skip(1);
  }
  // The defaulted == compares all three members, so a changed index order, a different set of
  // visible rows or a moved current row each fails.
  struct ServerState {
    std::string order;
    uint32_t recno;
    std::vector<uint32_t> rows;
    bool operator==(const ServerState &) const = default;
  };
  // Walks every visible row from the top and then returns to the saved record, so taking a
  // snapshot leaves the viewer where it stood and a second snapshot is comparable.
  ServerState state() {
    ServerState s{viewer->currentOrder(), viewer->recNo(), {}};
    const uint32_t at = viewer->recNo();
    for (viewer->goTop(); !viewer->eof(); viewer->skip(1))
      s.rows.push_back(viewer->recNo());
    viewer->goTo(at);
    return s;
  }
  // Replaces the shell's WINDOWNLOAD class with a stub that records its mode string. The stub also
  // adds COLOMBO's punch, so COLOMBO appears in the present list only if the report is made after
  // the terminals are read.
  void registerScanStub() {
    MAINWINDOW::registerWindowClass("WINDOWNLOAD", [this](MAINWINDOW &, std::string_view mode) {
      scans.emplace_back(mode);
      // What the terminals gave: the report made afterwards must list it.
      punch("COLOMBO ANDREA", "MAGAZZINO", today, "09:15:00");
    });
  }

private slots:
  // create returns an error text, empty on success. The folder comes first: DIRPROG, the fonts
  // copied into it and the tables all live there. The viewer is opened last, after the three
  // punches of today exist.
  void init() {
    folder = std::make_unique<testing::ScratchDataFolder>();
    QCOMPARE(QString::fromStdString(folder->create(true)), QString());
    rec = std::make_unique<outside::ScopedRecorder>();
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{today, 10, 0, 0});
    for (const auto &e : std::filesystem::directory_iterator(VDZ_FONT_DIR))
      if (e.path().extension() == ".ftb")
        std::filesystem::copy_file(e.path(), G().DIRPROG + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    setPdfLauncher(&launcher);
    setPrintBackend(&printer);
    launcher.opened.clear();
    printer.printed.clear();
    scans.clear();
    // Shell hooks are replaced, and the session acts as ROSSI on PC1 at level "M"; the "head" data
    // row switches to BIANCHI at level "C".
    shellHooks() = testing::skippingHooks();
    testing::actAs("ROSSI", "PC1");
    G().LIVOPER = "M";
    punch("ROSSI MARIO", "PRODUZIONE", today, "08:00:10");
    punch("BIANCHI LUCIA", "AMMINISTRAZIONE", today, "08:30:00");
    punch("ROSSI MARIO", "PRODUZIONE", today, "07:00:00", "X");
    viewerOn(today);
  }
  // Clears the global launcher, printer and opener so they no longer point at this object's
  // members. Teardown runs in reverse order of creation, so the viewer's table is closed before
  // its folder is removed.
  void cleanup() {
    MAINWINDOW::unregisterWindowClass("WINDOWNLOAD");
    setPdfLauncher(nullptr);
    setPrintBackend(nullptr);
    setIngrestaOpener({});
    viewer.reset();
    fixed.reset();
    rec.reset();
    folder.reset();
  }

  void controlsCaptionsAndEnabling() {
    QWidget owner;
    // 5 November 2026 should give "Novembre" in the month box and "2026" in the year field.
    INGRESTA d(&owner, *viewer, Date::fromYmd(2026, 11, 5), "ROSSI MARIO");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    for (const char *name : {"GB1", "PREVIEW", "STAMPA", "ANNULLA", "RBMESE", "CBMESE", "SLANNO", "VSP1",
                             "RBPRESENTI", "CBSCAN"})
      QVERIFY2(d.findChild<QWidget *>(QString::fromLatin1(name)), name);
    QCOMPARE(d.windowTitle(), QStringLiteral("Stampa ingressi e presenze ROSSI MARIO"));
    QVERIFY(d.RBMESE->isChecked());
    QCOMPARE(d.CBMESE->currentText(), QStringLiteral("Novembre"));
    QCOMPARE(d.CBMESE->count(), 12);
    QCOMPARE(d.SLANNO->text(), QStringLiteral("2026"));
    QVERIFY(d.CBSCAN->isChecked());
    QVERIFY(!d.CBSCAN->isEnabled());
    QCOMPARE(d.VSP1->minimum(), 2000);
    QCOMPARE(d.VSP1->maximum(), 2027);
    QVERIFY(!d.hasCloseBox());
    QCOMPARE(QApplication::focusWidget(), d.RBMESE);

    // Choosing the present list drops the employee's name from the caption, disables month and
    // year, and enables the terminal checkbox, which stays ticked.
    QTest::mouseClick(d.RBPRESENTI, Qt::LeftButton);
    QCOMPARE(d.windowTitle(), QStringLiteral("Stampa ingressi e presenze "));
    QVERIFY(!d.CBMESE->isEnabled());
    QVERIFY(!d.SLANNO->isEnabled());
    QVERIFY(d.CBSCAN->isEnabled());
    QVERIFY(d.CBSCAN->isChecked());
    QVERIFY(d.VSP1->isEnabled());
    QTest::mouseClick(d.RBMESE, Qt::LeftButton);
    QCOMPARE(d.windowTitle(), QStringLiteral("Stampa ingressi e presenze ROSSI MARIO"));
    QVERIFY(d.CBMESE->isEnabled());
    QVERIFY(!d.CBSCAN->isEnabled());

    // The spinner writes into the year field.
    d.VSP1->stepUp();
    QCOMPARE(d.SLANNO->text(), QStringLiteral("2027"));
    // A typed year moves the spinner with it, one out of range to its end.
    d.SLANNO->setText(QStringLiteral("2020"));
    d.VSP1->stepUp();
    QCOMPARE(d.SLANNO->text(), QStringLiteral("2021"));
    d.SLANNO->setText(QStringLiteral("1990"));
    d.VSP1->stepUp();
    QCOMPARE(d.SLANNO->text(), QStringLiteral("2001"));
    d.SLANNO->setText(QStringLiteral("2026"));

    // Every employee: the caption ends in its blank; a year past the
    // spinner's range still shows.
    INGRESTA all(&owner, *viewer, Date::fromYmd(2031, 1, 2), "");
    QCOMPARE(all.windowTitle(), QStringLiteral("Stampa ingressi e presenze "));
    QCOMPARE(all.SLANNO->text(), QStringLiteral("2031"));
    QCOMPARE(all.CBMESE->currentText(), QStringLiteral("Gennaio"));
  }

  void badYearIsRefusedBeforeAnythingRuns() {
    // The old PrIng.pdf must survive every refused attempt, which shows that no report was
    // started.
    std::ofstream(G().DIRPROG + "PrIng.pdf") << "copia vecchia";
    QWidget owner;
    INGRESTA d(&owner, *viewer, today, "");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // A non-digit, the two years just outside 1957..2056 and an empty field; each must give the
    // one error, keep the dialog open and return focus to the year field.
    for (const char *typed : {"20x6", "1956", "2057", ""}) {
      rec->clear();
      d.SLANNO->setText(QString::fromLatin1(typed));
      QTest::mouseClick(d.STAMPABUTTON, Qt::LeftButton);
      QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{"Anno non valido"});
      QVERIFY(d.isVisible());
      QVERIFY(d.STAMPABUTTON->isEnabled());
      QCOMPARE(QApplication::focusWidget(), d.SLANNO);
    }
    QVERIFY(std::filesystem::exists(G().DIRPROG + "PrIng.pdf"));
    QVERIFY(printer.printed.empty());
    int year = 0;
    // The range ends are accepted, surrounding blanks are ignored, and the parsed year is written
    // out.
    QVERIFY(validReportYear("1957", year));
    QVERIFY(validReportYear(" 2056 ", year));
    QCOMPARE(year, 2056);
  }

  void gridFromTheViewerLeavesItsTableAsItWas() {
    // A November punch, so the November grid has a 07:58 row to show.
    punch("ROSSI MARIO", "PRODUZIONE", Date::fromYmd(2026, 11, 3), "07:58:00");
    const ServerState before = state();
    QVERIFY(before.rows.size() >= 2);

    // Through the viewer's own Stampa and the registered opener.
    registerPunchReportWindows();
    QMdiArea area;
    auto *ingressi = new INGRESSI();
    ingressi->showIn(&area);
    bool seen = false;
    // A zero timer fires inside STAMPA's modal loop, once the dialog is the active modal widget.
    // Index 10 of the twelve months is Novembre. `seen` proves the lambda ran.
    QTimer::singleShot(0, [&] {
      auto *d = qobject_cast<INGRESTA *>(QApplication::activeModalWidget());
      QVERIFY(d);
      seen = true;
      QCOMPARE(d->windowTitle(), QStringLiteral("Stampa ingressi e presenze "));
      d->CBMESE->setCurrentIndex(10);
      QTest::mouseClick(d->PREVIEWBUTTON, Qt::LeftButton);
    });
    ingressi->STAMPA();
    QVERIFY(seen);
    QCOMPARE(launcher.opened, std::vector<std::string>{G().DIRPROG + "PrIng.pdf"});
    const std::string text = pdfText(G().DIRPROG + "PrIng.pdf");
    QVERIFY2(text.find("Novembre 2026") != std::string::npos, text.c_str());
    QVERIFY(text.find("07:58") != std::string::npos);

    // Printing on the caller's own table: order, scope, filter and row kept.
    INGRESTA d(nullptr, *viewer, Date::fromYmd(2026, 11, 3), "ROSSI MARIO");
    QTest::mouseClick(d.STAMPABUTTON, Qt::LeftButton);
    QCOMPARE(printer.printed, (std::vector<std::pair<std::string, int>>{{G().DIRPROG + "PrIng.pdf", 1}}));
    QVERIFY(state() == before);
  }

  // Each row gives the operator level, whether the present list is chosen, the terminal tick, the
  // scan modes expected, and the texts that must and must not appear.
  void presentReadsTheTerminalsOnlyWhenTicked_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("presenti");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("absent");
    QTest::newRow("month") << "M" << false << true << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("present, scan") << "M" << true << true << QStringList{"P"}
                                   << QStringList{"ROSSI MARIO", "08:00:10", "BIANCHI LUCIA", "COLOMBO ANDREA"}
                                   << QStringList{"07:00:00"};
    // Without the tick the stub never runs, so COLOMBO, added only by the stub, must be absent.
    QTest::newRow("present, no scan") << "M" << true << false << QStringList{}
                                      << QStringList{"ROSSI MARIO", "BIANCHI LUCIA"} << QStringList{"COLOMBO"};
    // A department head may not read the terminals; the list is made all
    // the same, with the department's punches only.
    QTest::newRow("head") << "C" << true << true << QStringList{} << QStringList{"BIANCHI LUCIA"}
                          << QStringList{"ROSSI MARIO", "COLOMBO"};
  }
  void presentReadsTheTerminalsOnlyWhenTicked() {
    QFETCH(QString, level);
    QFETCH(bool, presenti);
    QFETCH(bool, scan);
    QFETCH(QStringList, scans);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, absent);
    if (level == "C")
      testing::actAs("BIANCHI", "PC1");
    G().LIVOPER = level.toStdString();
    registerScanStub();
    // The shell window is the dialog's parent, so the dialog reaches the registered WINDOWNLOAD
    // stub through it.
    MAINWINDOW shell;
    INGRESTA d(&shell, *viewer, today, "");
    if (presenti) {
      QTest::mouseClick(d.RBPRESENTI, Qt::LeftButton);
      d.CBSCAN->setChecked(scan);
    }
    QTest::mouseClick(d.STAMPABUTTON, Qt::LeftButton);
    QStringList got;
    for (const std::string &s : this->scans)
      got << QString::fromStdString(s);
    QCOMPARE(got, scans);
    // For a department head, a single warning stands in for reading the terminals.
    if (level == "C")
      QCOMPARE(rec->texts(Kind::Warning).size(), size_t(1));
    // For the month report only the scan modes are checked.
    if (!presenti)
      return;
    // The present list is printed as PrRovu.pdf, one copy.
    QCOMPARE(printer.printed, (std::vector<std::pair<std::string, int>>{{G().DIRPROG + "PrRovu.pdf", 1}}));
    const std::string text = pdfText(G().DIRPROG + "PrRovu.pdf");
    QVERIFY2(text.find("Personale presente il 14/12/26 ore 10:00:00") != std::string::npos, text.c_str());
    for (const QString &t : listed)
      QVERIFY2(text.find(t.toStdString()) != std::string::npos, qPrintable(t));
    for (const QString &t : absent)
      QVERIFY2(text.find(t.toStdString()) == std::string::npos, qPrintable(t));
  }

  void emptyDocumentOpensNothing() {
    // An older grid must not be shown in place of this run's.
    std::ofstream(G().DIRPROG + "PrIng.pdf") << "copia vecchia";
    // NESSUNO has no punches, so the grid would be empty; the stale PrIng.pdf must be removed, and
    // neither viewer nor printer may be called.
    INGRESTA d(nullptr, *viewer, today, "NESSUNO");
    QTest::mouseClick(d.PREVIEWBUTTON, Qt::LeftButton);
    QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{"Errore nella creazione del PDF: Documento vuoto"});
    QVERIFY(!std::filesystem::exists(G().DIRPROG + "PrIng.pdf"));
    QVERIFY(launcher.opened.empty());
    QVERIFY(printer.printed.empty());
  }
};

QTEST_MAIN(IngrestaUiTest)
#include "ingresta_ui_test.moc"
