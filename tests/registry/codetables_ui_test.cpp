// The company, site and production-line windows opened by their menu
// commands on a scratch data folder and driven as a user drives them.
#include "registry/CodeTableWindow.h"

#include "rules/code_windows.h"
#include "shell/ui/MainWindow.h"
#include "support/shell_hooks.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

using namespace vdz;
namespace vt = vdz::testing;
using Kind = outside::MessageRecorder::Kind;
using vt::currentText;
using vt::readerKeys;
using vt::readerRows;
using vt::saveShot;
using vt::shown;

class CodeTablesUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<vt::CodesData> data;
  std::unique_ptr<MAINWINDOW> main;

  template <typename W> W *open(const char *event) { return vt::openFromMenu<W>(*main, event); }

private slots:
  void init() {
    data = std::make_unique<vt::CodesData>();
    QCOMPARE(data->create(), std::string());
    shellHooks() = vt::skippingHooks();
    registerCodeTableWindows();
    main = std::make_unique<MAINWINDOW>();
    main->resize(1100, 750);
    main->show();
    main->SET_MENU();
  }
  void cleanup() {
    main.reset();
    for (const char *c : {"DITTE", "CANTIERI", "LINEE"})
      MAINWINDOW::unregisterWindowClass(c);
    data.reset();
  }

  void companiesSitesLines() {
    struct Member {
      const char *event, *edit, *caption;
      const CodeTableMember &member;
    };
    for (const Member &m : {Member{"_DITTE", "CDITTA", "Ditte", kDitte},
                            Member{"_CANTIERI", "CCANT", "Sedi o Cantieri", kCantieri},
                            Member{"_LINEE", "CLINEE", "Linee di produzione", kLinee}}) {
      data->messages.clear();
      CODETABLE *w = open<CODETABLE>(m.event);
      QVERIFY(w);
      QCOMPARE(w->windowTitle(), QString::fromUtf8(m.caption));
      QCOMPARE(w->ENTRY->objectName(), QLatin1String(m.edit));
      QVERIFY(!w->ELIMINABUTTON->isEnabled());
      QVERIFY(w->ENTRY->hasFocus());
      // Typed in lower case with blanks before: stored upper case without them.
      QTest::keyClicks(w->ENTRY, QStringLiteral(" acme"));
      QCOMPARE(w->ENTRY->text(), QStringLiteral(" ACME"));
      QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
      QVERIFY(w->ENTRY->text().isEmpty() && w->ENTRY->hasFocus());
      QVERIFY(w->ELIMINABUTTON->isEnabled());
      // The beginning of a stored entry is a new entry; the whole one is not.
      for (const char *typed : {"ac", "acme"}) {
        QTest::keyClicks(w->ENTRY, QString::fromUtf8(typed));
        QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
      }
      QCOMPARE(data->messages.texts(Kind::Error), std::vector<std::string>{m.member.present});
      QCOMPARE(currentText(w->BROWSE), QStringLiteral("ACME"));
      // No more than 25 characters are taken.
      QTest::keyClicks(w->ENTRY, QString(30, QLatin1Char('b')));
      QCOMPARE(w->ENTRY->text(), QString(25, QLatin1Char('B')));
      QTest::mouseClick(w->SALVABUTTON, Qt::LeftButton);
      QCOMPARE(shown(w->BROWSE), (QStringList{"AC", "ACME", QString(25, QLatin1Char('B'))}));
      if (m.member.windowClass == std::string("DITTE"))
        saveShot(w, "ditte");

      // Held on another workstation: not deleted. Then the delete steps back.
      const uint32_t held = w->server().recNo();
      QCOMPARE(vt::CodesData::lockAsOther(w->server(), held), std::string());
      w->ELIMINA();
      QCOMPARE(data->messages.texts(Kind::Error).back(),
               std::string("La voce è occupata dall'utente ALTRO.\rRiprovare più tardi"));
      QVERIFY(vt::CodesData::unlockAsOther(w->server(), held));
      data->messages.answer(true);
      w->ELIMINA();
      QCOMPARE(data->messages.texts(Kind::Conferma), std::vector<std::string>{m.member.question});
      QCOMPARE(shown(w->BROWSE), (QStringList{"AC", "ACME"}));
      QCOMPARE(currentText(w->BROWSE), QStringLiteral("ACME"));
      w->ABBANDONA();
    }
  }

  // What the window wrote, read by the independent reader: the rows and
  // the order's keys in the order the window lists them.
  void independentReaderSeesTheWindowsOrder() {
    if (dbf::testing::runCommand("command -v index_dump").empty() ||
        dbf::testing::runCommand("command -v dbf_dump").empty())
      QSKIP("dbf_dump/index_dump not installed");
    CODETABLE *d = open<CODETABLE>("_DITTE");
    for (const char *typed : {"zeta", " acme", "beta"}) {
      QTest::keyClicks(d->ENTRY, QString::fromUtf8(typed));
      QTest::mouseClick(d->SALVABUTTON, Qt::LeftButton);
    }
    QCOMPARE(shown(d->BROWSE), (QStringList{"ACME", "BETA", "ZETA"}));
    QCOMPARE(readerKeys("DITT", "DITTA"), (std::vector<std::string>{"ACME", "BETA", "ZETA"}));
    QCOMPARE(readerRows("DITT"), (std::vector<std::string>{"ZETA", "ACME", "BETA"}));
    QVERIFY(data->messages.entries().empty());
  }
};

QTEST_MAIN(CodeTablesUiTest)
#include "codetables_ui_test.moc"
