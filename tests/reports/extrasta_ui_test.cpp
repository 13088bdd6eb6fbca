// The attendance report dialog driven as an operator would, over an
// attendance table scoped to one day as the daily list holds it: initial
// choices, the fields the choices enable, refused runs and their focus, the
// report of each kind opened or printed, and the table given back.
#include "reports/ui/ExtraSta.h"

#include "attendance/attendance_fixture.h"
#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "reports/ReportRun.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/ui/QtMessages.h"
#include "support/data_folder.h"
#include "support/files.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "tables/TableServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <tuple>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace vdz;
using namespace vdz::reports;
using Kind = outside::MessageRecorder::Kind;
namespace fs = std::filesystem;

namespace {

// Records every path the dialog asks to open and answers success, so a preview can be checked
// without starting a viewer; init installs it through setPdfLauncher and cleanup removes it.
struct FakeLauncher : PdfLauncher {
  std::vector<std::string> opened;
  bool open(const std::string &path) override {
    opened.push_back(path);
    return true;
  }
};
// Records each path and copy count handed to the print backend and answers success, so the print
// cases can demand exactly one pair with one copy.
struct FakePrinter : PrintBackend {
  std::vector<std::pair<std::string, int>> printed;
  PrintResult print(const std::string &path, int copies) override {
    printed.emplace_back(path, copies);
    return {true, {}};
  }
};

// The year defaults to 2011, the working year init sets; for example day(2, 3) is 2 March 2011,
// the day the daily list shows.
Date day(int d, int m, int y = 2011) { return Date::fromYmd(y, m, d); }

// Clears the field by select-all and Delete, then types each key, so the dialog's edit handling
// runs as it would for an operator rather than through setText.
void type(QLineEdit *e, const QString &text) {
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, text);
}

// What the daily list's table looks like from outside.
struct TableState {
  // Index order in effect; with the scope top, the filter flag and the record number it is
  // compared as a whole, since the equality operator is defaulted over all four members.
  std::string order;
  std::optional<std::string> top;
  bool filtered;
  uint32_t recno;
  bool operator==(const TableState &) const = default;
};

} // namespace

// QTEST_MAIN runs each private slot as a test, calling init before it and cleanup after it, so
// every test gets a fresh folder, clock, table and dialog.
class ExtraStaTest : public QObject {
  Q_OBJECT

  std::unique_ptr<testing::ScratchDataFolder> folder;
  std::unique_ptr<clock::ScopedFixedClock> fixed;
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<tables::ROVU> rovu;
  FakeLauncher launcher;
  FakePrinter printer;
  // Record the daily list stands on after init, the second row of the scoped day; dayList demands
  // the table come back to it.
  uint32_t shownRecord = 0;

  TableState state() {
    return {rovu->currentOrder(), rovu->scopeTop(), rovu->engine()->hasFilter(), rovu->recNo()};
  }
  // The table as the daily list holds it: order DNOME, scope top at the dtos key of 2 March, no
  // filter, on shownRecord; tests compare state() with it after each run to show the dialog hands
  // the table back unchanged.
  TableState dayList() { return {"DNOME", day(2, 3).dtos(), false, shownRecord}; }

  // Shows the dialog so visibility and focus checks work; the caller owns it, so it is destroyed
  // at the end of each test.
  std::unique_ptr<EXTRASTA> open(const Date &shown = day(2, 3)) {
    auto dlg = std::make_unique<EXTRASTA>(nullptr, *rovu, shown);
    dlg->show();
    return dlg;
  }
  // Reports are written into the program's tmp folder; tests check each file by this path.
  std::string report(const char *name) { return G().DIRPROG + "tmp/" + name; }

private slots:
  // The fixed clock comes first so the folder and the dialog both see 15 March 2011 as today,
  // which makes 16/03/11 a date in the future.
  void init() {
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{day(15, 3), 10});
    folder = std::make_unique<testing::ScratchDataFolder>();
    // create returns an error text, empty on success; comparing it as a QString shows the text if
    // it fails.
    QCOMPARE(QString::fromStdString(folder->create(false, fixed.get())), QString());
    testing::actAs("TESTER", "PC1");
    rec = std::make_unique<outside::ScopedRecorder>();
    // With the working year at 2011 the year field starts at 2011 and the from date at 01/01/11.
    G().ANNOLAV = 2011;
    G().DIREXP = folder->root() + "export/";
    // The reports read their width files beside the program.
    for (const auto &f : fs::directory_iterator(VDZ_FONT_DIR))
      if (f.path().extension() == ".ftb")
        fs::copy_file(f.path(), G().DIRPROG + f.path().filename().string());
    // Two of the four rows fall on 2 March, so the day scope below leaves exactly two, the count
    // the report cases check.
    rovu = std::make_unique<tables::ROVU>(tableFolders());
    struct R {
      const char *nome;
      Date data;
      const char *comm, *descom, *cant, *orec;
    } rows[] = {
        {"ROSSI", day(1, 3), "         7", "Scavi", "A", " 8:00"},
        {"VERDI", day(2, 3), "         7", "Scavi", "B", " 4:00"},
        {"ROSSI", day(2, 3), "         9", "Ponte", "A", " 2:00"},
        {"ROSSI", day(3, 3), "         7", "Scavi", "A", " 1:00"},
    };
    for (const R &r : rows)
      QCOMPARE(QString::fromStdString(testing::addRow(*rovu, {{"COD", "1"}, {"NOME", r.nome}, {"DATA", r.data},
                                                              {"COMM", r.comm}, {"DESCOM", r.descom},
                                                              {"DITTA", "ACME"}, {"CANT", r.cant},
                                                              {"OREC", r.orec}})),
               QString());
    // As the daily list holds it: order DNOME, one day, on its second row.
    QVERIFY(rovu->selectOrder("DNOME"));
    // The scope runs from and to the same dtos key, so only one day is visible; goTop then skip
    // puts the table on its second row.
    rovu->setScope(day(2, 3).dtos(), day(2, 3).dtos());
    rovu->goTop();
    rovu->skip();
    shownRecord = rovu->recNo();
    // A zero record number would mean the skip found no second row, and dayList could not tell a
    // moved table from an unmoved one.
    QVERIFY(shownRecord != 0);
    // The fakes are members kept across tests, so their records are emptied before the dialog can
    // add to them.
    launcher.opened.clear();
    printer.printed.clear();
    setPdfLauncher(&launcher);
    setPrintBackend(&printer);
  }
  // Undoes init in reverse: the fakes are unhooked first, and the table is closed before the
  // recorder, the folder and the clock go.
  void cleanup() {
    setPdfLauncher(nullptr);
    setPrintBackend(nullptr);
    rovu.reset();
    rec.reset();
    folder.reset();
    fixed.reset();
  }

  void initialStateInTheWorkingYear() {
    auto dlg = open(day(2, 3));
    // Without a close box Escape must not close the dialog, which cancelClosesWithoutReport
    // checks.
    QVERIFY(!dlg->hasCloseBox());
    // Each widget must exist under this object name; the data-driven tests find radio buttons and
    // compare focus by these names.
    for (const char *name : {"GB1", "PREVIEW", "STAMPA", "ANNULLA", "RBMESE", "RBMESEB", "CBMESE", "SLANNO", "VSP1",
                             "RBCOMM", "RBLINEA", "RBDITTA", "RBCANT", "SCDAL", "CFROMDATA", "SCAL", "CTODATA",
                             "GROUPBOX3", "CBEXP", "FIXEDTEXT10", "CPATH"})
      QVERIFY2(dlg->findChild<QWidget *>(name), name);
    QVERIFY(dlg->RBMESE->isChecked());
    // The month comes from the shown date, 2 March, so March.
    QCOMPARE(dlg->CBMESE->currentText(), QStringLiteral("Marzo"));
    QCOMPARE(dlg->CBMESE->count(), 12);
    QCOMPARE(dlg->SLANNO->text(), QStringLiteral("2011"));
    // With the monthly report chosen, the date range and its spinners are off and the month and
    // year fields are on.
    for (QWidget *w : {static_cast<QWidget *>(dlg->SCAL), static_cast<QWidget *>(dlg->SCDAL),
                       static_cast<QWidget *>(dlg->CFROMDATA), static_cast<QWidget *>(dlg->CTODATA)})
      QVERIFY(!w->isEnabled());
    QVERIFY(dlg->CBMESE->isEnabled() && dlg->SLANNO->isEnabled() && dlg->VSP1->isEnabled());
    // The shown year is the working year, so the range runs from its first day to today, 15/03/11;
    // in another year it ends on 31 December instead.
    QCOMPARE(dlg->CFROMDATA->text(), QStringLiteral("01/01/11"));
    QCOMPARE(dlg->CTODATA->text(), QStringLiteral("15/03/11"));
    QCOMPARE(dlg->CPATH->text(), QString::fromStdString(G().DIREXP));
    QVERIFY(!dlg->CPATH->isEnabled());
    QVERIFY(!dlg->CBEXP->isChecked());
    // The spinner: 2000 to next year, one a step from the year shown, up
    // raising it; typing is free.
    QCOMPARE(dlg->VSP1->minimum(), 2000);
    // The maximum is one past the working year, 2011 + 1.
    QCOMPARE(dlg->VSP1->maximum(), 2012);
    // Clicks the spinner's right edge in its upper or lower quarter to hit the up or down arrow,
    // then reads the year field the spinner drives.
    const auto arrow = [&](bool up) {
      QTest::mouseClick(dlg->VSP1, Qt::LeftButton, {},
                        QPoint(dlg->VSP1->width() - 4, up ? dlg->VSP1->height() / 4 : dlg->VSP1->height() * 3 / 4));
      return dlg->SLANNO->text();
    };
    // From 2011, down gives 2010, then up twice gives 2011 and 2012, the maximum.
    QCOMPARE(arrow(false), QStringLiteral("2010"));
    QCOMPARE(arrow(true), QStringLiteral("2011"));
    QCOMPARE(arrow(true), QStringLiteral("2012"));
    // The field itself takes a year outside the spinner's range.
    type(dlg->SLANNO, "1990");
    QCOMPARE(dlg->SLANNO->text(), QStringLiteral("1990"));
    // A typed year out of range: the arrows step from the nearest end.
    for (const auto &[typed, up, stepped] : {std::tuple{"1990", true, "2001"}, std::tuple{"1990", false, "2000"},
                                             std::tuple{"2090", false, "2011"}, std::tuple{"2090", true, "2012"}}) {
      type(dlg->SLANNO, typed);
      QCOMPARE(arrow(up), QString::fromLatin1(stepped));
    }
    // The print button shows STAMPA while nothing is exported; ticking export switches it to
    // SALVA.
    QCOMPARE(dlg->STAMPABUTTON->property("image").toString(), QStringLiteral("STAMPA"));
  }

  void initialStateInAnotherWorkingYear() {
    G().ANNOLAV = 2010;
    // Working year 2010 with 20 December shown: month December, and the range ends on 31/12/10
    // rather than today.
    auto dlg = open(day(20, 12, 2010));
    QCOMPARE(dlg->CBMESE->currentText(), QStringLiteral("Dicembre"));
    QCOMPARE(dlg->SLANNO->text(), QStringLiteral("2010"));
    QCOMPARE(dlg->CFROMDATA->text(), QStringLiteral("01/01/10"));
    QCOMPARE(dlg->CTODATA->text(), QStringLiteral("31/12/10"));
  }

  void exportBoxOnAndOff() {
    auto dlg = open();
    // A totals choice turns the date range on and the month off.
    QTest::mouseClick(dlg->RBDITTA, Qt::LeftButton);
    QVERIFY(dlg->RBDITTA->isChecked());
    QVERIFY(dlg->CFROMDATA->isEnabled() && !dlg->CBMESE->isEnabled());
    // Ticking export forces the monthly kind: every other kind is unchecked and disabled, the date
    // fields go off, the path becomes editable and preview is refused.
    QTest::mouseClick(dlg->CBEXP, Qt::LeftButton);
    QVERIFY(dlg->CBEXP->isChecked());
    QVERIFY(dlg->RBMESE->isChecked());
    for (QRadioButton *r : {dlg->RBMESEB, dlg->RBCOMM, dlg->RBLINEA, dlg->RBDITTA, dlg->RBCANT}) {
      QVERIFY(!r->isChecked());
      QVERIFY(!r->isEnabled());
    }
    QVERIFY(!dlg->CFROMDATA->isEnabled() && !dlg->CTODATA->isEnabled() && !dlg->SCAL->isEnabled());
    QVERIFY(dlg->CBMESE->isEnabled() && dlg->SLANNO->isEnabled());
    QVERIFY(dlg->CPATH->isEnabled());
    QVERIFY(!dlg->PREVIEWBUTTON->isEnabled());
    QCOMPARE(dlg->STAMPABUTTON->property("image").toString(), QStringLiteral("SALVA"));

    // Unticking enables the other kinds again but leaves the monthly kind chosen.
    QTest::mouseClick(dlg->CBEXP, Qt::LeftButton);
    QVERIFY(!dlg->CBEXP->isChecked());
    for (QRadioButton *r : {dlg->RBMESEB, dlg->RBCOMM, dlg->RBLINEA, dlg->RBDITTA, dlg->RBCANT})
      QVERIFY(r->isEnabled());
    QVERIFY(dlg->RBMESE->isChecked());
    QVERIFY(!dlg->CPATH->isEnabled());
    QVERIFY(dlg->PREVIEWBUTTON->isEnabled());
    QCOMPARE(dlg->STAMPABUTTON->property("image").toString(), QStringLiteral("STAMPA"));

    // A totals choice, then the job-order summary: month fields again.
    QTest::mouseClick(dlg->RBCOMM, Qt::LeftButton);
    // The job-order summary works by month, so it turns the date range off again after RBCOMM
    // turned it on.
    QTest::mouseClick(dlg->RBMESEB, Qt::LeftButton);
    QVERIFY(!dlg->CFROMDATA->isEnabled() && dlg->CBMESE->isEnabled());
  }

  void refusedRunsKeepTheDialogOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Any date after the fixed today, or a to date before the from date, is refused with focus on
    // the offending field; a year that is not a number or lies past the range is refused with
    // focus on the year.
    QTest::newRow("from after today") << "RBCOMM" << "16/03/11" << "15/03/11" << "2011" << "Data non corretta"
                                      << "CFROMDATA";
    QTest::newRow("to after today") << "RBCANT" << "01/03/11" << "16/03/11" << "2011" << "Data non corretta"
                                    << "CTODATA";
    QTest::newRow("to before from") << "RBLINEA" << "02/03/11" << "01/03/11" << "2011" << "Data non corretta"
                                    << "CTODATA";
    QTest::newRow("year abc") << "RBMESE" << "" << "" << "abc" << "Anno non valido" << "SLANNO";
    QTest::newRow("year 2057") << "RBMESEB" << "" << "" << "2057" << "Anno non valido" << "SLANNO";
  }
  void refusedRunsKeepTheDialogOpen() {
    QFETCH(QString, kind);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, year);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    auto dlg = open();
    QTest::mouseClick(dlg->findChild<QRadioButton *>(kind), Qt::LeftButton);
    // Year rows leave the dates at their defaults.
    if (!from.isEmpty()) {
      type(dlg->CFROMDATA, from);
      type(dlg->CTODATA, to);
    }
    type(dlg->SLANNO, year);
    QTest::mouseClick(dlg->STAMPABUTTON, Qt::LeftButton);
    // Exactly one error, with this text.
    QCOMPARE(rec->texts(Kind::Error), std::vector<std::string>{message.toStdString()});
    // A refused run keeps the dialog open with all three buttons usable, writes no report, calls
    // neither fake and leaves the table as found.
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->focusWidget()->objectName(), focus);
    QVERIFY(dlg->STAMPABUTTON->isEnabled() && dlg->PREVIEWBUTTON->isEnabled() && dlg->ANNULLABUTTON->isEnabled());
    QVERIFY(!fs::exists(G().DIRPROG + "tmp/PrMens.pdf") && !fs::exists(report("PrMenB.pdf")) &&
            !fs::exists(report("PrSald.pdf")) && !fs::exists(report("PrSaldC.pdf")));
    QVERIFY(launcher.opened.empty() && printer.printed.empty());
    QVERIFY(state() == dayList());
  }

  void previewOpensAndPrintPrintsTheChosenReport_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("file");
    // RBMESEB writes PrMenB.pdf, RBCOMM, RBLINEA and RBDITTA share PrSald.pdf, and RBCANT writes
    // PrSaldC.pdf.
    QTest::newRow("job orders, preview") << "RBMESEB" << true << "PrMenB.pdf";
    QTest::newRow("job orders, print") << "RBMESEB" << false << "PrMenB.pdf";
    QTest::newRow("by job order, print") << "RBCOMM" << false << "PrSald.pdf";
    QTest::newRow("by line, preview") << "RBLINEA" << true << "PrSald.pdf";
    QTest::newRow("by company, print") << "RBDITTA" << false << "PrSald.pdf";
    QTest::newRow("by site, preview") << "RBCANT" << true << "PrSaldC.pdf";
  }
  void previewOpensAndPrintPrintsTheChosenReport() {
    QFETCH(QString, kind);
    QFETCH(bool, preview);
    QFETCH(QString, file);
    auto dlg = open();
    QTest::mouseClick(dlg->findChild<QRadioButton *>(kind), Qt::LeftButton);
    QTest::mouseClick(preview ? dlg->PREVIEWBUTTON : dlg->STAMPABUTTON, Qt::LeftButton);
    // A run that succeeds records no message of any kind.
    QVERIFY(rec->entries().empty());
    const std::string path = report(file.toUtf8().constData());
    QVERIFY(fs::exists(path));
    if (preview) {
      // Preview hands the path to the launcher only; print sends it to the backend once with one
      // copy.
      QCOMPARE(launcher.opened, std::vector<std::string>{path});
      QVERIFY(printer.printed.empty());
    } else {
      QVERIFY(launcher.opened.empty());
      QCOMPARE(printer.printed, (std::vector<std::pair<std::string, int>>{{path, 1}}));
    }
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QVERIFY(state() == dayList());
    // The daily list still sees its day only.
    int rows = 0;
    for (rovu->goTop(); !rovu->eof(); rovu->skip())
      ++rows;
    QCOMPARE(rows, 2);
  }

  void monthWithoutRecordsWritesNoJobOrderSummary() {
    auto dlg = open();
    QTest::mouseClick(dlg->RBMESEB, Qt::LeftButton);
    // Index 0 is January, so 3 is April, a month with no rows.
    dlg->CBMESE->setCurrentIndex(3); // Aprile: nothing recorded
    QTest::mouseClick(dlg->PREVIEWBUTTON, Qt::LeftButton);
    // An empty month gives a warning, writes no file and still closes the dialog, unlike a refused
    // run.
    QCOMPARE(rec->texts(Kind::Warning), std::vector<std::string>{"Nessun dato da stampare."});
    QVERIFY(!fs::exists(report("PrMenB.pdf")));
    QVERIFY(launcher.opened.empty());
    QVERIFY(!dlg->isVisible());
    QVERIFY(state() == dayList());
  }

  void refusedDestinationKeepsTheDialogOpen() {
    auto dlg = open();
    QTest::mouseClick(dlg->CBEXP, Qt::LeftButton);
    type(dlg->CPATH, QString::fromStdString(folder->root() + "missing"));
    // The recorder answers no when asked whether to create the missing folder.
    rec->answer(false); // do not create the folder
    QTest::mouseClick(dlg->STAMPABUTTON, Qt::LeftButton);
    // One confirmation is asked; declining it keeps the dialog open with focus on the path and
    // creates nothing.
    QCOMPARE(rec->texts(Kind::Conferma).size(), size_t(1));
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->focusWidget(), static_cast<QWidget *>(dlg->CPATH));
    QVERIFY(!fs::exists(folder->root() + "missing"));
    QVERIFY(!fs::exists(G().DIRPROG + "tmp/PrMens.pdf"));
    QVERIFY(state() == dayList());
    // Still exporting: no preview.
    QVERIFY(!dlg->PREVIEWBUTTON->isEnabled() && dlg->STAMPABUTTON->isEnabled());
  }

  // The export's warnings wait for the operator only once both new files are
  // in the folder: a program ended while a box is open leaves the new pair,
  // not the new payroll file beside last month's copy.
  void exportWarningsWaitWithTheNewPairInPlace() {
    {
      // The inner block closes this table before the dialog runs.
      tables::MACCOP maccop(tableFolders());
      QCOMPARE(QString::fromStdString(testing::addRow(maccop, {{"COD", "1"}, {"NOME", "ROSSI"}, {"DITTA", "ACME"}})),
               QString());
    }
    // Seven justifications on a day, none in the justification table: both
    // warnings, one after the other.
    for (int i = 1; i <= 7; ++i)
      QCOMPARE(QString::fromStdString(testing::addRow(*rovu, {{"COD", "1"}, {"NOME", "ROSSI"}, {"DATA", day(4, 3)},
                                                              {"GASS", PadL(std::to_string(90 + i), 4)},
                                                              {"OREC", " 0:30"}, {"DITTA", "ACME"}})),
               QString());
    const std::string dest = folder->root() + "paghe/";
    fs::create_directories(dest);
    // Both files share the base name built from the company code, month 3 and year 2011.
    const std::string base = exportBase(readExpPar().coDit, 3, 2011);
    const std::string zev = dest + base + ".zev", copy = dest + base + "zev.pdf";
    // Stale content in both files lets each snapshot tell whether a file was already replaced.
    std::ofstream(zev, std::ios::binary) << std::string(2570, '7');
    std::ofstream(copy, std::ios::binary) << "%PDF-1.4 copia del mese scorso\n";

    struct Seen {
      QString text;
      std::vector<std::string> files;
      std::string zev, copy;
    };
    std::vector<Seen> seen;
    // The boxes are modal and block the button click, so this timer runs inside each box's event
    // loop; it snapshots the box text, the sorted folder listing and both files, then clicks the
    // first button to let the export go on.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      // Ticks with no visible modal box do nothing.
      if (!box || !box->isVisible())
        return;
      Seen now{box->text(), {}, testing::readAll(zev), testing::readAll(copy)};
      for (const auto &e : fs::directory_iterator(dest))
        now.files.push_back(e.path().filename().string());
      std::sort(now.files.begin(), now.files.end());
      seen.push_back(now);
      box->buttons().front()->click();
    });
    // Real Qt boxes replace the recorder so the timer has QMessageBoxes to find; the recorder is
    // restored once the click returns.
    ui::QtMessageSink boxes;
    outside::setMessages(&boxes);
    poll.start();
    auto dlg = open();
    QTest::mouseClick(dlg->CBEXP, Qt::LeftButton);
    type(dlg->CPATH, QString::fromStdString(dest));
    QTest::mouseClick(dlg->STAMPABUTTON, Qt::LeftButton);
    poll.stop();
    outside::setMessages(rec.get());

    // Two boxes, in this order: justifications missing from their table, then days with more than
    // six codes.
    QCOMPARE(seen.size(), size_t(2));
    QVERIFY(seen[0].text.startsWith(QStringLiteral("Alcuni giustificativi non hanno")));
    QVERIFY(seen[1].text.startsWith(QStringLiteral("Alcune giornate hanno più di sei codici")));
    const std::string newCopy = testing::readAll(copy);
    QVERIFY(newCopy.starts_with("%PDF") && newCopy != "%PDF-1.4 copia del mese scorso\n");
    // At each box the folder already holds just the two files, the payroll file is the same length
    // but new, and the copy is the new one.
    for (const Seen &s : seen) {
      QCOMPARE(s.files, (std::vector<std::string>{base + ".zev", base + "zev.pdf"}));
      QCOMPARE(s.zev.size(), size_t(2570));
      QVERIFY(s.zev != std::string(2570, '7'));
      QVERIFY(s.copy == newCopy);
    }
    QVERIFY(!dlg->isVisible());
  }

  void cancelClosesWithoutReport() {
    auto dlg = open();
    QTest::mouseClick(dlg->ANNULLABUTTON, Qt::LeftButton);
    QVERIFY(!dlg->isVisible());
    // Cancelling creates not even the tmp folder.
    QVERIFY(!fs::exists(G().DIRPROG + "tmp"));
    // Escape does not close a dialog without a close box.
    auto again = open();
    // Escape goes to the second dialog, which stays open.
    QTest::keyClick(again.get(), Qt::Key_Escape);
    QVERIFY(again->isVisible());
  }
};

// Creates the QApplication the widgets need and runs each test slot.
QTEST_MAIN(ExtraStaTest)
#include "extrasta_ui_test.moc"
