// The data browser's cell editor: the control chosen by the column's name,
// bound to the column's field, and a cell written back only when the user
// changed it. Typed into as a user would, on a table with an hours column,
// a description and an amount.
// The Qt header first: moc reads the engine's <compare> only after one.
#include "widgets/DataColumn.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"
#include "widgets/TimeSleUi.h"

#include "platform/dbf/table.h"
#include "shell/services/Globals.h"
#include "support/data_folder.h"
#include "support/message_recorder.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace vdz;
using namespace vdz::widgets;

namespace {

// A table of this test only: hours, a description, an amount N(8,2) and a
// state whose colour rule paints the cell.
const tables::TableDecl &cellTable() {
  static const tables::TableDecl decl{
      "CELLE", "CELLE.QMX", "celle", "celle", tables::Folder::Archive,
      {{"ORA", 'C', 8, 0}, {"DESCRIZ", 'C', 30, 0}, {"IMPORTO", 'N', 8, 2}, {"STATO", 'C', 1, 0}},
      {}};
  return decl;
}

std::vector<BrowseColumn> columns() {
  std::vector<BrowseColumn> c(5);
  c[0] = {"ORA", "Ora", "ORA", {}, 8, true, {}};
  c[1] = {"descriz", "Descrizione", "DESCRIZ", {}, 30, true, {}};
  c[2] = {"IMPORTO", "Importo", "IMPORTO", {}, 10, true, {}};
  c[3] = {"STATO", "Stato", "STATO", {}, 3, true, colourRule(&COLORACELLA)};
  c[4] = {"NOTA", "Nota", "", [](const dbf::Table &) { return std::string("calcolata  "); }, 10, false, {}};
  return c;
}

// Return commits and closes a cell editor (the view does it queued); the
// closed editor is deleted at once so that the next one is found alone.
void closeEditor(QWidget *editor) {
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class ColumnTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vdz::testing::ScratchDataFolder> folder;
  std::unique_ptr<tables::TableServer> server;
  std::unique_ptr<outside::ScopedRecorder> messages;

  QWidget *openCell(DATABROWSER &view, int column) {
    const QModelIndex at = view.model()->index(0, column);
    view.setCurrentIndex(at);
    view.edit(at);
    // The editor the view opened has the focus (an earlier one may still
    // wait for its deletion).
    return QApplication::focusWidget();
  }

private slots:
  void init() {
    // The view refuses to commit or close an editor it has already let go.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("editor that does not belong to this view")));
    folder = std::make_unique<vdz::testing::ScratchDataFolder>();
    QCOMPARE(folder->create(false), std::string());
    vdz::testing::actAs("PROVA", "PC1");
    messages = std::make_unique<outside::ScopedRecorder>();
    std::vector<dbf::FieldDef> fields;
    for (const auto &f : cellTable().fields)
      fields.push_back({f.name, f.type, f.width, f.decimals});
    QVERIFY(dbf::createTable(tableFolders().DIRARC + "CELLE.QMX", fields).ok());
    server = std::make_unique<tables::TableServer>(cellTable(), tableFolders());
    QVERIFY(server->isOpen());
    for (dbf::Status s : {server->append(), server->put("ORA", "08:30"), server->put("DESCRIZ", "Cantiere nord"),
                          server->put("IMPORTO", 12.5), server->put("STATO", "R"), server->commit()})
      QVERIFY2(s.ok(), s.text().c_str());
    server->goTop();
  }

  void cleanup() {
    server.reset();
    messages.reset();
    folder.reset();
  }

  void controlChosenByColumnName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    const int plain = int(ColumnEditor::Plain), time = int(ColumnEditor::Time), masked = int(ColumnEditor::Masked);
    for (const char *n : {"CONTO", "descriz", "Da", "COD_IVA", "SCONTO"})
      QTest::newRow(n) << n << plain;
    QTest::newRow("ORA") << "ORA" << time;
    QTest::newRow("ora") << "ora" << time;
    for (const char *n : {"ORARIO", "DESCRIZIONE", "D", "IMPORTO", ""})
      QTest::newRow(n[0] ? n : "empty") << n << masked;
  }
  void controlChosenByColumnName() {
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(editorForColumn(name.toStdString())), kind);
  }

  void cellsEditedInPlace() {
    QWidget window;
    DATABROWSER view(&window, *server, columns());
    view.browseModel()->setEditable(true);
    MYDATACOLUMN column;
    view.setItemDelegate(&column);
    QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
    view.setFont(font);
    view.resize(700, 200);
    window.resize(720, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Hours: the time edit, typed over the places, stored normalised.
    auto *time = qobject_cast<TIMESLE *>(openCell(view, 0));
    QVERIFY(time);
    QVERIFY(!time->hasFrame());
    QCOMPARE(time->font(), view.font());
    QCOMPARE(time->text(), QStringLiteral("08:30"));
    QTest::keyClicks(time, QStringLiteral("17"));
    QCOMPARE(time->text(), QStringLiteral("17:30"));
    QCOMPARE(time->cursorPosition(), 3);
    closeEditor(time);
    QCOMPARE(server->get("ORA"), std::string("17:30   "));

    // The description: a plain edit with the text trimmed on the right,
    // limited to the field's width; untouched, nothing is written.
    auto *plain = qobject_cast<QLineEdit *>(openCell(view, 1));
    QVERIFY(plain);
    QVERIFY(!qobject_cast<TOLVANESLE *>(plain) && !qobject_cast<TIMESLE *>(plain));
    QCOMPARE(plain->text(), QStringLiteral("Cantiere nord"));
    QCOMPARE(plain->maxLength(), 30);
    closeEditor(plain);
    QCOMPARE(server->get("DESCRIZ"), std::string("Cantiere nord") + std::string(17, ' '));
    plain = qobject_cast<QLineEdit *>(openCell(view, 1));
    QVERIFY(plain);
    plain->selectAll();
    QTest::keyClicks(plain, QStringLiteral("Sede"));
    closeEditor(plain);
    QCOMPARE(server->get("DESCRIZ"), std::string("Sede") + std::string(26, ' '));

    // The amount: the masked edit on the field N(8,2). Opened and left
    // untouched, the stored value stays as it is.
    auto *amount = qobject_cast<TOLVANESLE *>(openCell(view, 2));
    QVERIFY(amount);
    QVERIFY(!amount->hasFrame());
    QCOMPARE(amount->text(), QStringLiteral("   12,50"));
    closeEditor(amount);
    QCOMPARE(server->num("IMPORTO"), 12.5);
    QVERIFY(messages->entries().empty());

    // Typed into: the number grows towards the decimal point.
    amount = qobject_cast<TOLVANESLE *>(openCell(view, 2));
    QVERIFY(amount);
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("7.25"));
    QCOMPARE(amount->text().trimmed(), QStringLiteral("7,25"));
    closeEditor(amount);
    QCOMPARE(server->num("IMPORTO"), 7.25);

    // Pasted over the selection: stored as typed text would be.
    QApplication::clipboard()->setText(QStringLiteral("31,75"));
    amount = qobject_cast<TOLVANESLE *>(openCell(view, 2));
    QVERIFY(amount);
    amount->selectAll();
    QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(amount->text().trimmed(), QStringLiteral("31,75"));
    closeEditor(amount);
    QCOMPARE(server->num("IMPORTO"), 31.75);
    // Once the editor is gone the rows are read again.
    QCOMPARE(view.model()->index(0, 2).data().toString().trimmed(), QStringLiteral("31.75"));

    QVERIFY(messages->entries().empty());
  }

  void columnWithoutFieldGetsAnEmptyMaskedEdit() {
    DATABROWSER view(nullptr, *server, columns());
    MYDATACOLUMN column;
    const QModelIndex at = view.model()->index(0, 4);
    QCOMPARE(at.data().toString(), QStringLiteral("calcolata  "));
    std::unique_ptr<QWidget> editor(column.createEditor(view.viewport(), {}, at));
    auto *masked = qobject_cast<TOLVANESLE *>(editor.get());
    QVERIFY(masked);
    column.setEditorData(masked, at);
    // No type and no picture: the text converts to no value.
    QCOMPARE(masked->text(), QString());
    QCOMPARE(masked->font(), view.font());
  }

  void colourRulesArePainted() {
    DATABROWSER view(nullptr, *server, columns());
    MYDATACOLUMN column;
    view.setItemDelegate(&column);
    view.resize(700, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.clearSelection(); // a selected row paints in the selection colours
    view.setCurrentIndex({});
    const QRect cell = view.visualRect(view.model()->index(0, 3));
    const QImage shot = view.viewport()->grab().toImage();
    // "R": red text on red.
    QCOMPARE(QColor(shot.pixel(cell.left() + 2, cell.top() + 2)), QColor(255, 0, 0));
    const QRect other = view.visualRect(view.model()->index(0, 1));
    QVERIFY(QColor(shot.pixel(other.right() - 2, other.top() + 2)) != QColor(255, 0, 0));
  }
};

QTEST_MAIN(ColumnTest)
#include "column_test.moc"
