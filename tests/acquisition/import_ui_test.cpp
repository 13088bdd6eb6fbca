// The menu command "da &File": the file dialog, the import it runs and the
// warning that shows the result, through the main window's dispatch.
#include "acquisition/PunchImportUi.h"

#include "platform/clock.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/textcodec.h"
#include "shell/services/Globals.h"
#include "shell/startup/Startup.h"
#include "shell/ui/MainWindow.h"
#include "support/fixed_clock.h"
#include "support/message_recorder.h"
#include "support/scratch.h"
#include "support/shell_hooks.h"
#include "tables/TableServer.h"
#include "tools/mkdata/DataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

// Each test runs against its own demo data folder under the scratch folder, with freshly reset
// globals, a fixed clock and a recorder that captures every message shown instead of displaying
// it.
class ImportUiTest : public QObject {
  Q_OBJECT

  vdz::testing::ScratchFolder tmp{"vdz-ui"};
  // The folder for the current test function, ending in "/", so that punchFile and the data and
  // program folders can be appended to it directly.
  std::string root;
  std::unique_ptr<outside::ScopedRecorder> rec;
  std::unique_ptr<clock::ScopedFixedClock> fixed;

  // Converts the UTF-8 text with textcodec before writing, and writes in binary so the "\r\n" line
  // ends reach the file unchanged. The root folder already exists because init created its "prog"
  // subfolder.
  std::string punchFile(const std::string &name, const std::string &lines) {
    const std::string path = root + name;
    std::ofstream(path, std::ios::binary) << textcodec::fromUtf8(lines);
    return path;
  }
  // Reads the NOTE of every REPIN row in table order, opened shared and read-only.
  static std::vector<std::string> journalNotes() {
    tables::REPIN t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    std::vector<std::string> out;
    for (t.goTop(); !t.eof(); t.skip(1))
      out.push_back(t.get("NOTE"));
    return out;
  }
  // Counts every MOPERS row by walking the table.
  static size_t punchCount() {
    tables::MOPERS t(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    size_t n = 0;
    for (t.goTop(); !t.eof(); t.skip(1))
      ++n;
    return n;
  }

private slots:
  // The folder is named after the test function, so no test sees another's data. The globals are
  // reset before the data and program folders are set into them.
  void init() {
    QVERIFY(tmp.made());
    root = tmp.path() + "/" + QTest::currentTestFunction() + "/";
    fixed = std::make_unique<clock::ScopedFixedClock>(clock::DateTime{Date::fromYmd(2026, 3, 9), 10, 0, 0});
    G() = Globals{};
    mkdata::DataFolderOptions opt;
    opt.dataFolder = root + "data";
    opt.programFolder = root + "prog";
    std::filesystem::create_directories(opt.programFolder);
    opt.demo = true;
    // An empty string from createDataFolder means the folder was built.
    QCOMPARE(mkdata::createDataFolder(opt), std::string());
    setDataFolder(G(), opt.dataFolder);
    setProgramFolder(G(), opt.programFolder);
    G().NOMEOPER = "ROSSI";
    G().LIVOPER = "M";
    outside::StdSettings s;
    s.nomeOper = "ROSSI";
    s.workstation = "PC1";
    s.dirArc = G().DIRARC;
    outside::InitStd(s);
    shellHooks() = vdz::testing::skippingHooks();
    rec = std::make_unique<outside::ScopedRecorder>();
    ui::registerImportWindows();
  }
  void cleanup() {
    // Clears the chooser so a later test gets the real file dialog again. The recorder is dropped
    // before the clock.
    ui::setPunchFileChooser({});
    MAINWINDOW::unregisterWindowClass("IMPOTIMB");
    rec.reset();
    fixed.reset();
  }

  void menuCommandIsLive() {
    QVERIFY(MAINWINDOW::hasWindowClass("IMPOTIMB"));
    QVERIFY(MAINWINDOW::isLive("_IMPOFILE"));
  }

  // The real dialog: it lists ".txt" files; the chosen one is imported.
  void dialogChoosesTheFile() {
    const std::string file = punchFile("p.txt", "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n"
                                                "01\t02/03/26\t08:05\tX7777\t0\tT001\r\n");
    QStringList filters;
    QString folder;
    bool sawDialog = false;
    // A zero-delay timer fires only once dispatch is blocked in the modal dialog's event loop. If
    // no file dialog is active then, sawDialog stays false and the test fails.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      sawDialog = true;
      filters = dialog->nameFilters();
      folder = dialog->directory().absolutePath();
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept checks the choice
    });
    MAINWINDOW w;
    QVERIFY(w.dispatch("_IMPOFILE"));
    QVERIFY(sawDialog);
    QVERIFY(filters.contains(QStringLiteral("*.txt")));
    // It opens in the data folder, where punch files are.
    QCOMPARE(folder, QDir(QString::fromStdString(G().DIRMAIN)).absolutePath());
    // Of the two lines, only the X1001 punch is stored; the X7777 punch is reported in the single
    // warning instead.
    QCOMPARE(punchCount(), size_t(1));
    const auto warnings = rec->texts(Kind::Warning);
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings[0], std::string("Il terminale ha registrato le seguenti timbrature :\r\n"
                                      "- 7777  del 02/03/26  ore: 08:05\r\n"
                                      "che non corrispondono ad alcun addetto !"));
  }

  // Cancelling shows no message but still writes exactly one journal row.
  void cancelledDialogJournalsAndShowsNothing() {
    QTimer::singleShot(0, [] {
      if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    MAINWINDOW w;
    QVERIFY(w.dispatch("_IMPOFILE"));
    QVERIFY(rec->entries().empty());
    const auto notes = journalNotes();
    QCOMPARE(notes.size(), size_t(1));
    QCOMPARE(notes[0].substr(0, 18), std::string("File dati Mancante"));
  }

  void allKnownShowsNothing() {
    const std::string file = punchFile("ok.txt", "01\t02/03/26\t08:00\tX1001\t0\tT001\r\n");
    // The chooser stands in for the dialog, so dispatch imports this path without any window
    // opening.
    ui::setPunchFileChooser([&] { return file; });
    MAINWINDOW w;
    QVERIFY(w.dispatch("_IMPOFILE"));
    QVERIFY(rec->entries().empty());
    QCOMPARE(punchCount(), size_t(1));
  }

  void failureIsShown() {
    // The file is never created, so the import fails and the warning names its full path.
    const std::string missing = root + "nowhere.txt";
    ui::setPunchFileChooser([&] { return missing; });
    MAINWINDOW w;
    QVERIFY(w.dispatch("_IMPOFILE"));
    QCOMPARE(rec->texts(Kind::Warning),
             std::vector<std::string>{"Impossibile aprire il file: " + missing + "!"});
  }
};

// QTEST_MAIN builds the QApplication that the file dialog and timers need.
QTEST_MAIN(ImportUiTest)
#include "import_ui_test.moc"
