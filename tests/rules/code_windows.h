#pragma once
// Helpers of the tests that drive the code windows: what a list shows, a
// modal form run from a click, typing into an edit, pictures for looking at
// by hand, and what the independent reader lists.
#include "codes_fixture.h"
#include "platform/fsutil.h"
#include "support/dbf_files.h"
#include "widgets/BrowseRows.h"
#include "shell/ui/MainWindow.h"
#include "widgets/DataBrowser.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QTimer>
#include <QTest>

#include <functional>

namespace vdz::testing {


// The texts of one column of a list, as shown.
inline QStringList shown(const DATABROWSER *list, int column = 0) {
  QCoreApplication::processEvents(); // the list catches up with its server
  QAbstractItemModel *m = list->model();
  while (m->canFetchMore({}))
    m->fetchMore({});
  QStringList out;
  for (int r = 0; r < m->rowCount(); ++r)
    out << m->index(r, column).data().toString().trimmed();
  return out;
}

// The shown text of the list's current row in a column; "" with none.
inline QString currentText(DATABROWSER *list, int column = 0) {
  QCoreApplication::processEvents();
  const int row = list->browseModel()->currentRow();
  return row < 0 ? QString() : list->model()->index(row, column).data().toString().trimmed();
}

// Runs `act` on the modal form that `open` shows; false when none showed.
template <typename Form> bool onForm(const std::function<void()> &open, const std::function<void(Form *)> &act) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto *form = qobject_cast<Form *>(QApplication::activeModalWidget());
    if (!form)
      return;
    seen = true;
    act(form);
    // A form the action left open is left now, so the test goes on.
    if (form->isVisible())
      QTimer::singleShot(0, form, [form] { form->closeWindow(); });
  });
  open();
  return seen;
}

inline void typeInto(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// A picture of a window for looking at by hand: only when VDZ_SHOTS names a folder.
inline void saveShot(QWidget *w, const char *name) {
  const QString folder = qEnvironmentVariable("VDZ_SHOTS");
  if (!folder.isEmpty())
    QVERIFY(w->grab().save(QStringLiteral("%1/codes-%2.png").arg(folder, QString::fromUtf8(name))));
}

// The keys of one order as the independent reader lists them.
inline std::vector<std::string> readerKeys(const char *table, const char *tag) {
  tables::TableServer t(*tables::findTable(table), tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> out;
  for (const auto &[key, recno] :
       dbf::testing::indexDump(fsutil::resolve(t.CDBFPATH(), t.decl().bagName() + ".cdx"), tag))
    out.push_back(key);
  return out;
}

// The first field of every row as dbf_dump lists the table file.
inline std::vector<std::string> readerRows(const char *table) {
  tables::TableServer t(*tables::findTable(table), tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  std::vector<std::string> out;
  for (const std::string &line :
       dbf::testing::splitLines(dbf::testing::runCommand("dbf_dump --fs '|' '" + t.engine()->path() + "' 2>&1")))
    out.push_back(line.substr(0, line.find('|')));
  return out;
}


// The list window a menu command opened in the main window's area, once it
// is exposed (a window that never is fails the test at its first click).
template <typename W> W *openFromMenu(MAINWINDOW &main, const char *event) {
  if (!main.dispatch(event))
    return nullptr;
  const auto subs = main.mdiArea()->subWindowList();
  auto *w = subs.isEmpty() ? nullptr : qobject_cast<W *>(subs.last()->widget());
  return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

} // namespace vdz::testing
