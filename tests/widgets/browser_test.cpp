// The data browser over the job-order table: rows in the server's order,
// scope and filter, fetched in blocks through a second opening; the
// selection and the server's current record in step; changes shown; the
// server never moved by drawing; fields written through the server.
// The Qt header first: moc reads the engine's <compare> only after one.
#include "widgets/DataBrowser.h"

#include "widgets/BrowseRows.h"

#include "browse_fixture.h"
#include "platform/dbf/file.h"
#include "platform/fsutil.h"
#include "support/files.h"
#include "support/message_recorder.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace vdz;
using vdz::testing::nprot;

namespace {

std::vector<BrowseColumn> columns() {
  std::vector<BrowseColumn> c(3);
  c[0] = {"NPROT", "Protocollo", "NPROT", {}, 10, false, {}};
  c[1] = {"DESCRIZ", "Descrizione", "DESCRIZ", {}, 30, true, {}};
  c[2] = {"STATO", "Stato", "STATO", {}, 2, false, colourRule(&COLORACELLA)};
  return c;
}

// Counts the server's moves.
class MoveCounter : public dbf::TableObserver {
public:
  explicit MoveCounter(dbf::Table &t) : t_(t) { t_.attach(this); }
  ~MoveCounter() override { t_.detach(this); }
  void tableNotify(dbf::Table &, dbf::TableEvent e) override { moves += e == dbf::TableEvent::Moved; }
  int moves = 0;

private:
  dbf::Table &t_;
};

QStringList column0(QAbstractItemModel &m) {
  while (m.canFetchMore({}))
    m.fetchMore({});
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r)
    out << m.index(r, 0).data().toString();
  return out;
}

QStringList prots(std::initializer_list<int> ids) {
  QStringList out;
  for (int i : ids)
    out << QString::fromStdString(nprot(i));
  return out;
}

} // namespace

class BrowserTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vdz::testing::ScratchDataFolder> folder;
  std::unique_ptr<tables::COMMESSE> server;

private slots:
  void init() {
    folder = std::make_unique<vdz::testing::ScratchDataFolder>();
    QCOMPARE(folder->create(false), std::string());
    vdz::testing::actAs("PROVA", "PC1");
    QCOMPARE(vdz::testing::fillCommesse(1, 30), std::string());
    server = std::make_unique<tables::COMMESSE>(tableFolders());
    QVERIFY(server->isOpen());
    QVERIFY(server->selectOrder("PROT"));
    server->goTop();
  }

  void cleanup() {
    dbf::setFaultHook(nullptr);
    server.reset();
    folder.reset();
  }

  void rowsFollowOrderScopeAndFilterInBlocks() {
    BrowseModel model(*server, columns(), nullptr, 8);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 8); // one block
    QCOMPARE(model.index(7, 0).data().toString(), QString::fromStdString(nprot(8)));
    QCOMPARE(column0(model).size(), 30);

    // STATO + DESCRIZ: the three states in turn, descriptions as text.
    QVERIFY(model.selectOrder("SDESC"));
    QStringList want;
    for (const char *s : {"A", "C", "R"}) {
      QStringList group;
      for (int i = 1; i <= 30; ++i)
        if (std::string(vdz::testing::stato(i)) == s)
          group << QString::fromStdString(nprot(i));
      std::sort(group.begin(), group.end(), [](const QString &a, const QString &b) {
        return ("Commessa " + QString::number(a.toInt())) < ("Commessa " + QString::number(b.toInt()));
      });
      want += group;
    }
    QCOMPARE(column0(model), want);
    QCOMPARE(server->currentOrder(), std::string("SDESC"));

    model.setScope(std::string("R"), std::string("R"));
    QCOMPARE(column0(model), prots({12, 15, 18, 21, 24, 27, 3, 30, 6, 9}));
    model.setFilter([](const dbf::Table &t) { return t.getString("DESCRIZ").find("Commessa 1") == 0; });
    QCOMPARE(column0(model), prots({12, 15, 18}));
    model.clearScope();
    model.clearFilter();
    QCOMPARE(column0(model).size(), 30);
    QVERIFY(!model.selectOrder("NOSUCH"));
  }

  void changesShowThroughTheServerAtOnceAndFromOthersOnRefresh() {
    BrowseModel model(*server, columns(), nullptr, 8);
    QCOMPARE(column0(model).size(), 30);

    // Through the same server: shown once the change is complete.
    QVERIFY(server->append().ok());
    QVERIFY(server->put("NPROT", nprot(31)).ok());
    QVERIFY(server->put("DESCRIZ", "Nuova").ok());
    QVERIFY(server->commit().ok());
    QTRY_COMPARE(column0(model).size(), 31);
    QCOMPARE(model.index(model.currentRow(), 1).data().toString(), QStringLiteral("Nuova"));
    QVERIFY(server->goTo(5));
    QVERIFY(server->deleteRecord().ok());
    QTRY_COMPARE(column0(model).size(), 30);
    QVERIFY(!column0(model).contains(QString::fromStdString(nprot(5))));

    // Through another opening (another window, another workstation): a
    // refresh brings them in.
    {
      tables::COMMESSE other(tableFolders());
      QVERIFY(other.append().ok());
      QVERIFY(other.put("NPROT", nprot(0)).ok());
      QVERIFY(other.commit().ok());
      QVERIFY(other.selectOrder("PROT"));
      QVERIFY(other.seek(nprot(10)));
      QVERIFY(other.deleteRecord().ok());
    }
    QVERIFY(server->goTo(20));
    model.refresh();
    const QStringList after = column0(model);
    QCOMPARE(after.first(), QString::fromStdString(nprot(0)));
    QVERIFY(!after.contains(QString::fromStdString(nprot(10))));
    QCOMPARE(after.size(), 30);
    QCOMPARE(model.index(model.currentRow(), 0).data().toString(), QString::fromStdString(nprot(20)));

    // Suspended: nothing moves until resumed.
    model.suspendUpdates();
    QVERIFY(server->append().ok());
    QVERIFY(server->put("NPROT", nprot(40)).ok());
    QVERIFY(server->commit().ok());
    QTest::qWait(20);
    QCOMPARE(model.rowCount(), 30);
    model.resumeUpdates();
    QCOMPARE(column0(model).size(), 31);
  }

  void selectionAndCurrentRecordMoveTogether() {
    DATABROWSER view(nullptr, *server, columns());
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BrowseModel *m = view.browseModel();
    QCOMPARE(view.currentIndex().row(), 0);

    // The server moves past what was fetched: the browse fetches up to it.
    QVERIFY(server->seek(nprot(27)));
    QCOMPARE(view.currentIndex().row(), 26);
    QVERIFY(m->rowCount() >= 27);

    // The user picks a row: the server follows.
    const QRect cell = view.visualRect(m->index(26, 0));
    QVERIFY(cell.isValid());
    view.scrollToTop();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(m->index(2, 0)).center());
    QCOMPARE(server->recNo(), uint32_t(3));
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(server->recNo(), uint32_t(4));
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);

    // A new scope: the server stands on its first row.
    m->setScope(std::string(nprot(10)), std::string(nprot(19)));
    QCOMPARE(server->recNo(), uint32_t(10));
    QCOMPARE(view.currentIndex().row(), 0);
    // A record outside the scope is no row: the selection goes.
    QVERIFY(server->goTo(3));
    QCOMPARE(view.currentIndex().row(), -1);
    QVERIFY(view.selectionModel()->selectedRows().isEmpty());
    QVERIFY(server->seek(nprot(15)));
    QCOMPARE(view.currentIndex().row(), 5);
  }

  void drawingAndScrollingNeverMoveTheServer() {
    QVERIFY(server->goTo(7));
    DATABROWSER view(nullptr, *server, columns(), "BROWSE");
    MoveCounter moves(*server->engine());
    view.resize(400, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 5; ++i) {
      view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum()); // fetches more
      view.grab();
      QCoreApplication::processEvents();
    }
    view.resize(600, 500);
    view.grab();
    QCOMPARE(view.browseModel()->rowCount(), 30);
    QCOMPARE(moves.moves, 0);
    QCOMPARE(server->recNo(), uint32_t(7));
  }

  void cellColoursComeFromTheColumnsRule() {
    BrowseModel model(*server, columns(), nullptr, 50);
    column0(model);
    // Row 3 holds STATO "R", row 1 "A": only the codes the rule knows colour.
    QCOMPARE(model.index(2, 2).data(Qt::ForegroundRole).value<QColor>(), numberedColour(NumberedColour::Red));
    QCOMPARE(model.index(2, 2).data(Qt::BackgroundRole).value<QColor>(), numberedColour(NumberedColour::Red));
    QVERIFY(!model.index(0, 2).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(2, 1).data(Qt::ForegroundRole).isValid()); // a column without a rule
  }

  void editableColumnsWriteThroughTheServerOrSayWhyNot() {
    outside::ScopedRecorder rec;
    BrowseModel model(*server, columns(), nullptr, 50);
    column0(model);
    QVERIFY(!(model.flags(model.index(1, 1)) & Qt::ItemIsEditable)); // not an editable browse
    model.setEditable(true);
    QVERIFY(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(1, 0)) & Qt::ItemIsEditable));

    QVERIFY(model.setData(model.index(1, 1), QStringLiteral("Rinnovo uffici")));
    QCOMPARE(server->recNo(), uint32_t(2));
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("Rinnovo uffici"));
    {
      tables::COMMESSE other(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
      QVERIFY(other.goTo(2));
      QCOMPARE(RTrim(other.get("DESCRIZ")), std::string("Rinnovo uffici"));
    }
    QVERIFY(rec.entries().empty());

    // A value wider than the field: refused, nothing written.
    QVERIFY(!model.setData(model.index(1, 1), QString(61, QLatin1Char('x'))));
    QCOMPARE(rec.texts(outside::MessageRecorder::Kind::Error).size(), size_t(1));

    // The disk refuses the write: one message, the file as before.
    rec.clear();
    dbf::setFaultHook([](dbf::IoKind kind, const std::string &path) {
      return kind == dbf::IoKind::Write && Upper(path).find("COMMESSE") != std::string::npos ? EIO : 0;
    });
    QVERIFY(!model.setData(model.index(4, 1), QStringLiteral("Mai scritta")));
    dbf::setFaultHook(nullptr);
    QCOMPARE(rec.texts(outside::MessageRecorder::Kind::Error).size(), size_t(1));
    tables::COMMESSE other(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
    QVERIFY(other.goTo(5));
    QCOMPARE(RTrim(other.get("DESCRIZ")), std::string("Commessa 5"));
  }

  // A browse whose reads meet a damaged order keeps the rows read before it,
  // fetches no more, and tells the operator once when its window does not.
  void damageMetByAFetchEndsTheRowsAndIsTold() {
    server.reset();
    QCOMPARE(vdz::testing::fillCommesse(31, 400), std::string());
    QVERIFY(vdz::testing::breakOrderLeaf(fsutil::resolve(G().DIRARC, "COMMESSE.cdx"), "NPROT", 3));
    server = std::make_unique<tables::COMMESSE>(tableFolders());
    QVERIFY(server->selectOrder("PROT"));
    server->goTop();
    outside::ScopedRecorder rec;
    BrowseModel model(*server, columns(), nullptr, 50);
    const int rows = column0(model).size();
    QVERIFY2(rows > 0 && rows < 400, std::to_string(rows).c_str());
    QVERIFY(!model.canFetchMore({}));
    const auto errors = rec.texts(outside::MessageRecorder::Kind::Error);
    QCOMPARE(errors.size(), size_t(1));
    QVERIFY2(errors[0].rfind("Il file indice COMMESSE sembra corrotto o mancante !", 0) == 0, errors[0].c_str());
    model.fetchMore({});
    QCOMPARE(rec.texts(outside::MessageRecorder::Kind::Error).size(), size_t(1));
  }
};

QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
