// Opening a browse on a large table reads the rows it shows and at most one
// block beyond them, counted by the engine's read counter: nothing walks or
// counts the whole table.
#include "widgets/DataBrowser.h"

#include "widgets/BrowseRows.h"

#include "browse_fixture.h"
#include "platform/dbf/file.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QTest>

#include <memory>

using namespace vdz;

class BrowserBigTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vdz::testing::ScratchDataFolder> folder;

private slots:
  void initTestCase() {
    folder = std::make_unique<vdz::testing::ScratchDataFolder>();
    QCOMPARE(folder->create(false), std::string());
    vdz::testing::actAs("PROVA", "PC1");
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(vdz::testing::fillCommesse(1, 200000), std::string());
    qInfo("200000 righe scritte in %lld ms", timer.elapsed());
  }

  void cleanupTestCase() { folder.reset(); }

  void openingReadsAtMostOneBlockBeyondTheVisibleRows() {
    tables::COMMESSE server(tableFolders());
    QVERIFY(server.selectOrder("PROT"));
    server.goTop();

    dbf::resetIoCounts();
    DATABROWSER view(nullptr, server, {{"NPROT", "Protocollo", "NPROT", {}, 10, false, {}},
                                       {"DESCRIZ", "Descrizione", "DESCRIZ", {}, 30, false, {}}});
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const uint64_t reads = dbf::ioCounts().reads;

    const int rowHeight = view.verticalHeader()->defaultSectionSize();
    const int visible = view.viewport()->height() / rowHeight + 1;
    const int block = int(view.browseModel()->rows().blockSize());
    const int fetched = view.browseModel()->rowCount();
    qInfo("righe visibili %d, lette %d, letture %llu", visible, fetched, static_cast<unsigned long long>(reads));
    QVERIFY(fetched <= visible + block);
    // One read per row fetched, and the opening's own reads (header, fields,
    // the index's root-to-leaf pages): a few dozen at most.
    QVERIFY2(reads <= uint64_t(visible + block + 40), qPrintable(QString::number(reads)));
  }
};

QTEST_MAIN(BrowserBigTest)
#include "browser_big_test.moc"
