// The printer choice against a private spooler: the sorted list, the current
// default selected, and the choice made the user's default.
#include "reports/ui/Stampante.h"

#include "platform/outside/messages.h"
#include "platform/printers/printers.h"
#include "support/cupsd.h"
#include "support/message_recorder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace vdz;

class PrintersUiTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::PrivateCupsd> spooler;

private slots:
  // One spooler serves both tests; the queues are added out of alphabetical order, so a sorted
  // list shows that the dialog does the sorting.
  void initTestCase() {
    spooler = std::make_unique<test::PrivateCupsd>();
    QVERIFY(spooler->addQueue("Zeta"));
    QVERIFY(spooler->addQueue("Alfa"));
    QVERIFY(spooler->addQueue("Mezzo"));
  }
  void cleanupTestCase() { spooler.reset(); }

  void listsSortedShowsTheDefaultAndSetsTheChoice() {
    // The middle name is made the default, so the check cannot pass just because the first item is
    // selected.
    QVERIFY(printers::SETDEFPRINTER("Mezzo"));
    outside::ScopedRecorder messages;
    STAMPANTE dialog(nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("STAMPANTE"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Selezione stampante"));
    for (const char *name : {"GROUPBOX1", "AIUTO", "CONFERMA", "ANNULLA", "CBPRINTERS"})
      QVERIFY2(dialog.findChild<QWidget *>(QLatin1String(name)), name);
    QStringList items;
    for (int i = 0; i < dialog.CBPRINTERS->count(); ++i)
      items << dialog.CBPRINTERS->itemText(i);
    QCOMPARE(items, (QStringList{"Alfa", "Mezzo", "Zeta"}));
    QCOMPARE(dialog.CBPRINTERS->currentText(), QStringLiteral("Mezzo"));

    // Index 2 of the sorted list is "Zeta".
    dialog.CBPRINTERS->setCurrentIndex(2);
    QTest::mouseClick(dialog.CONFERMABUTTON, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // lpstat -d asks the private spooler for its default queue.
    QVERIFY(spooler->lpstat({"-d"}).find("Zeta") != std::string::npos);
    QVERIFY(messages.entries().empty());
  }

  void cancelAndAnEmptyChoiceChangeNothing() {
    QVERIFY(printers::SETDEFPRINTER("Alfa"));
    {
      STAMPANTE dialog(nullptr);
      // "Zeta" is chosen and then cancelled, so "Alfa" must stay the default.
      dialog.CBPRINTERS->setCurrentIndex(2);
      QTest::mouseClick(dialog.ANNULLABUTTON, Qt::LeftButton);
    }
    QCOMPARE(printers::GETDEFPRINTER(), std::string("Alfa"));
    STAMPANTE dialog(nullptr);
    // With no item selected, confirming must leave the default as it was.
    dialog.CBPRINTERS->setCurrentIndex(-1);
    QTest::mouseClick(dialog.CONFERMABUTTON, Qt::LeftButton);
    QCOMPARE(printers::GETDEFPRINTER(), std::string("Alfa"));
  }
};

QTEST_MAIN(PrintersUiTest)
#include "printers_ui_test.moc"
