// The masked and time edits as Qt controls: typed into on a dialog and as
// cell editors of a table view, with the clipboard and the beep.
#include "widgets/MaskedEditUi.h"
#include "widgets/Inputs.h"
#include "widgets/TimeSleUi.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QTest>

using namespace vdz::widgets;

namespace {

// A dialog with an ESCAPE operation, as owners of the edit may have.
class OwnerDialog : public QDialog {
  Q_OBJECT
public:
  int escapes = 0;
  Q_INVOKABLE void ESCAPE() { ++escapes; }
};

// Cell editors of the three kinds, by column: hours, plain text, amount. A
// cell is written back only when the user changed its editor.
class EditorsByColumn : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The column index alone picks the editor: 0 gets the time edit, 1 a plain QLineEdit, and every
  // other column a masked edit. The spec's fields, in order, are type, length, decimals, picture
  // and nullable, so the amount is a numeric field of width 8 with two decimals and no picture.
  // This is why 12.50 shows as "   12,50".
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
    switch (index.column()) {
    case 0: return new TIMESLE(parent);
    case 1: return new QLineEdit(parent);
    default: {
      auto *edit = new TOLVANESLE(parent);
      edit->setFieldSpec({'N', 8, 2, "", false});
      // The editor follows the program-wide Insert toggle, which init resets before each test.
      edit->setOverwriteSetting(MaskedEdit::kFollowInsertKey);
      return edit;
    }
    }
  }
  // Loads the cell's display text into whichever of the three kinds was created. The static_cast
  // holds only because createEditor makes nothing other than these three.
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    const QString text = index.data().toString();
    if (auto *time = qobject_cast<TIMESLE *>(editor))
      time->setTextValue(text);
    else if (auto *masked = qobject_cast<TOLVANESLE *>(editor))
      masked->setTextValue(text);
    else
      static_cast<QLineEdit *>(editor)->setText(text);
  }
  // A cell is written only when its editor reports a user change, so an untouched editor leaves
  // the model's text as it was. For example, "12.50" is not rewritten from the masked value.
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    bool written = true;
    if (auto *time = qobject_cast<TIMESLE *>(editor)) {
      if (time->userChanged())
        written = model->setData(index, time->value());
    } else if (auto *masked = qobject_cast<TOLVANESLE *>(editor)) {
      // updateValue turns what was typed into the edit's value before it is read. On a dialog this
      // step turns "   12,5 " into "   12,50" with the value 12.5.
      masked->updateValue();
      if (masked->userChanged())
        written = model->setData(index, QString::fromStdString(valueText(masked->value())));
    } else if (auto *plain = static_cast<QLineEdit *>(editor); plain->isModified()) {
      written = model->setData(index, plain->text());
    }
    // A refused setData fails the running test from inside the delegate. QVERIFY2 only returns
    // from this void method, so the editor still closes.
    QVERIFY2(written, "the model refused a cell");
  }
};

// Return commits and closes a cell editor (the view does it queued); the
// closed editor is deleted at once so that the next one is found alone.
void closeEditor(QWidget *editor) {
  QTest::keyClick(editor, Qt::Key_Return);
  // Runs the commit and close that the view queued on Return.
  QCoreApplication::processEvents();
  // processEvents does not deliver DeferredDelete events, so they are sent explicitly. Without
  // this, the old editor would still be a child of the viewport when the next findChild runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// QtTest runs each private slot between init and cleanup. beeps_ counts the beeps raised while the
// slot runs.
class EditUiTest : public QObject {
  Q_OBJECT
  int beeps_ = 0;

private slots:
  void init() {
    beeps_ = 0;
    // Routes every beep of the edits into beeps_, so a test can count refused keys.
    setBeepHook([this] { ++beeps_; });
    // The insert toggle is one flag shared by every edit. A test that presses Insert would
    // otherwise leave the next test in insert mode, whereas with the toggle false the first edit
    // overwrites, as the zzcd case checks.
    setInsertToggle(false);
  }
  void cleanup() {
    // The empty hook means nothing calls back into this object once the test is over.
    setBeepHook({});
    setInsertToggle(false);
  }

  void numberTypedOnADialog() {
    OwnerDialog dialog;
    auto *edit = new TOLVANESLE(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    edit->setFieldSpec({'N', 8, 2, "", false});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    // An N(8,2) field with no value shows zero, right-aligned, with a decimal comma.
    QCOMPARE(edit->text(), QStringLiteral("    0,00"));

    edit->selectAll();
    // The typed point jumps to the decimal places. The second decimal place stays blank, and the
    // cursor is left at 7, before that blank.
    QTest::keyClicks(edit, QStringLiteral("12.5"));
    QCOMPARE(edit->text(), QStringLiteral("   12,5 "));
    QCOMPARE(edit->cursorPosition(), 7);
    // isModified is QLineEdit's own flag, and userChanged is the edit's. Both must report the
    // typing.
    QVERIFY(edit->isModified());
    QVERIFY(edit->userChanged());

    // A letter at a digit place is refused with one beep, and the text is kept.
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(beeps_, 1);
    QCOMPARE(edit->text(), QStringLiteral("   12,5 "));

    // updateValue fills the empty decimal place, and value() holds a double.
    edit->updateValue();
    QCOMPARE(edit->text(), QStringLiteral("   12,50"));
    QCOMPARE(std::get<double>(edit->value()), 12.5);

    // Escape in the edit reaches the owner dialog's ESCAPE operation.
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(dialog.escapes, 1);
  }

  void insertKeyIsOneFlagForEveryEdit() {
    QDialog dialog;
    auto *first = new TOLVANESLE(&dialog);
    auto *second = new TOLVANESLE(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(first);
    layout->addWidget(second);
    for (auto *e : {first, second}) {
      // A four-character text field with no picture.
      e->setFieldSpec({'C', 4, 0, "", false});
      e->setTextValue(QStringLiteral("abcd"));
    }
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    first->setFocus();
    first->setCursorPosition(0);
    // In overwrite mode the two z's replace a and b.
    QTest::keyClicks(first, QStringLiteral("zz"));
    QCOMPARE(first->text(), QStringLiteral("zzcd")); // overwrite at start

    // Insert pressed in the first edit flips the program-wide flag, not a flag of that edit.
    QTest::keyClick(first, Qt::Key_Insert);
    QVERIFY(!ISOVERWRITEMODEENABLED());
    second->setFocus();
    second->setCursorPosition(0);
    QTest::keyClicks(second, QStringLiteral("y"));
    // Inserting at the start shifts the text right. The field holds four characters, so the d is
    // dropped.
    QCOMPARE(second->text(), QStringLiteral("yabc")); // insert in the other edit too
  }

  void clipboardKeysGoThroughTheTemplate() {
    QDialog dialog;
    auto *edit = new TOLVANESLE(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    edit->setFieldSpec({'C', 5, 0, "", false});
    // A fixed overwrite setting makes the test independent of the shared Insert toggle.
    edit->setOverwriteSetting(MaskedEdit::kOverwrite);
    edit->setTextValue(QStringLiteral("abcde"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();

    // QLineEdit's setSelection takes a start and a length, so this selects "bc".
    edit->setSelection(1, 2);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc"));
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc"));
    // The cut shifts the rest left and pads with blanks to the field's five places. The cursor is
    // left where the selection began.
    QCOMPARE(edit->text(), QStringLiteral("ade  "));
    QCOMPARE(edit->cursorPosition(), 1);

    QApplication::clipboard()->setText(QStringLiteral("XY"));
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // In overwrite mode the pasted XY fills the two trailing blanks.
    QCOMPARE(edit->text(), QStringLiteral("adeXY"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z takes back only the paste, not the earlier cut.
    QCOMPARE(edit->text(), QStringLiteral("ade  "));

    // Word deletion would go round the template: not taken.
    edit->setCursorPosition(3);
    // The key is left untaken, so the text is unchanged and no beep counts.
    QTest::keyClick(edit, Qt::Key_Backspace, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("ade  "));
    QCOMPARE(beeps_, 0);
  }

  void contextMenuEditsThroughTheTemplate() {
    QDialog dialog;
    auto *edit = new TOLVANESLE(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    // An empty N(6,2) edit shows "  0,00", as the final undo confirms.
    edit->setFieldSpec({'N', 6, 2, "", false});
    edit->setOverwriteSetting(MaskedEdit::kOverwrite);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    edit->selectAll();

    QApplication::clipboard()->setText(QStringLiteral("3,5"));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &event);
    // The event handler gives no pointer to the menu, so it is found among the visible top-level
    // widgets.
    QMenu *menu = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
        menu = m;
    QVERIFY(menu);
    // Qt's standard context menu names its actions, which lets them be found by name.
    auto *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
    auto *undo = menu->findChild<QAction *>(QStringLiteral("edit-undo"));
    QVERIFY(paste && undo);
    // Undo is off because nothing has been edited yet.
    QVERIFY(!undo->isEnabled());
    paste->trigger();
    menu->close();
    // Typed through the template: the integer part right-aligned.
    QCOMPARE(edit->text(), QStringLiteral("  3,5 "));
    QVERIFY(edit->userChanged());
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // Undo returns to the zero shown before the paste.
    QCOMPARE(edit->text(), QStringLiteral("  0,00"));
  }

  void focusSelectsTheTextOfATextField() {
    QDialog dialog;
    auto *other = new QLineEdit(&dialog);
    auto *edit = new TOLVANESLE(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(other);
    layout->addWidget(edit);
    edit->setFieldSpec({'C', 5, 0, "", false});
    edit->setTextValue(QStringLiteral("ab"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    other->setFocus();
    // Focus given by a mouse click still selects the text of a C field. QTRY_COMPARE keeps
    // processing events until the selection shows up.
    edit->setFocus(Qt::MouseFocusReason);
    // Only the two characters in use are selected, not the trailing blanks of "ab   ".
    QTRY_COMPARE(edit->selectedText(), QStringLiteral("ab"));
  }

  // A fresh edit with a picture and no value yet: its separators show from
  // the start, and what is typed on its first focus by Tab is kept.
  void pictureShownAndKeptOnFirstFocus() {
    QDialog dialog;
    auto *before = new QLineEdit(&dialog);
    auto *hours = new TOLVANESLE(&dialog);
    auto *after = new QLineEdit(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    for (QWidget *w : {static_cast<QWidget *>(before), static_cast<QWidget *>(hours), static_cast<QWidget *>(after)})
      layout->addWidget(w);
    // The separators of a picture show before any value is set or any focus is given.
    hours->setFieldSpec({'C', 5, 0, "99:99", false});
    QCOMPARE(hours->text(), QStringLiteral("  :  "));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    before->setFocus();
    // Tab order follows creation order, so Tab from before lands on hours.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(hours->hasFocus());
    // The four digits fill the digit places and skip the colon.
    QTest::keyClicks(hours, QStringLiteral("0800"));
    QTest::keyClick(hours, Qt::Key_Tab);
    QVERIFY(after->hasFocus());
    QCOMPARE(hours->text(), QStringLiteral("08:00"));
    // The value keeps the separator: it is the text "08:00", not the digits alone.
    QCOMPARE(std::get<std::string>(hours->value()), std::string("08:00"));
  }

  // An empty masked date entered by a click anywhere in it, or by Tab: what
  // is typed fills it from its first position.
  void emptyMaskedDateFilledFromTheStart() {
    struct Case {
      const char *name;
      bool engine; // the masked edit, else a line edit with an input mask
      bool click;
    };
    // The same four entries run on a line edit with an input mask and on the masked edit, so the
    // masked edit is checked against the plain control.
    for (const Case &c : {Case{"mask, click", false, true}, Case{"mask, Tab", false, false},
                          Case{"masked edit, click", true, true}, Case{"masked edit, Tab", true, false}}) {
      QDialog dialog;
      auto *before = new QLineEdit(&dialog);
      QLineEdit *date = nullptr;
      if (c.engine) {
        auto *masked = new TOLVANESLE(&dialog);
        masked->setFieldSpec({'C', 5, 0, "99/99", false});
        date = masked;
      } else {
        date = new QLineEdit(&dialog);
        vdz::setEditMask(date, QStringLiteral("00/00"));
      }
      auto *layout = new QVBoxLayout(&dialog);
      layout->addWidget(before);
      layout->addWidget(date);
      dialog.show();
      // Waits for activation, not only exposure: focus, and so hasFocus, exist only in the active
      // window.
      QVERIFY(QTest::qWaitForWindowActive(&dialog));
      before->setFocus();
      if (c.click)
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 6, date->height() / 2));
      else
        QTest::keyClick(before, Qt::Key_Tab);
      QVERIFY2(date->hasFocus(), c.name);
      QTest::qWait(20); // the user types after the click has been handled
      QTest::keyClicks(date, QStringLiteral("0110"));
      // The date text is put into the failure message so that a wrong fill shows which entry
      // produced it.
      QVERIFY2(date->text() == QStringLiteral("01/10"), qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + date->text()));
    }
  }

  void withoutTemplateItIsAPlainEdit() {
    QDialog dialog;
    // With no field spec the edit takes keys as a plain QLineEdit does.
    auto *edit = new TOLVANESLE(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("libero"));
    QCOMPARE(edit->text(), QStringLiteral("libero"));
    edit->updateValue();
    // Without a type, updateValue stores the typed text as a string.
    QCOMPARE(std::get<std::string>(edit->value()), std::string("libero"));
  }

  void timeTypedOnADialog() {
    QDialog dialog;
    auto *other = new QLineEdit(&dialog);
    auto *time = new TIMESLE(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(other);
    layout->addWidget(time);
    time->setTextValue(QStringLiteral("12:30"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    other->setFocus();
    // Focus selects the hours, so the first digit typed replaces them.
    time->setFocus();
    QCOMPARE(time->selectedText(), QStringLiteral("12"));

    QTest::keyClicks(time, QStringLiteral("978x"));
    // After 9, 7, 8 and x the text still reads as a valid time. The cursor is left after the
    // minute tens.
    QCOMPARE(time->text(), QStringLiteral("23:50"));
    QCOMPARE(time->cursorPosition(), 4);
    QVERIFY(time->userChanged());

    QApplication::clipboard()->setText(QStringLiteral("7:45"));
    time->selectAll();
    QTest::keyClick(time, Qt::Key_V, Qt::ControlModifier);
    // The pasted text goes through the time's places and is shown in hh:mm form.
    QCOMPARE(time->text(), QStringLiteral("07:05"));

    other->setFocus();
    // Unlike the masked edit, the time edit's value() is a QString.
    QCOMPARE(time->value(), QStringLiteral("07:05"));
    // Losing focus clears the selection.
    QVERIFY(!time->hasSelectedText());
  }

  void editorsInATableView() {
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"ORA", "DESCRIZ", "IMPORTO"});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("08:30")));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("Cantiere")));
    model.setItem(0, 2, new QStandardItem(QStringLiteral("12.50")));
    QTableView view;
    EditorsByColumn delegate;
    // The delegate is owned by this function and outlives the view's use of it, because view is
    // destroyed first.
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Hours: typed over the places and written back normalised.
    view.setCurrentIndex(model.index(0, 0));
    view.edit(model.index(0, 0));
    // closeEditor's deferred delete ensures this finds the open editor and not an earlier one.
    auto *time = view.viewport()->findChild<TIMESLE *>();
    QVERIFY(time);
    QCOMPARE(time->text(), QStringLiteral("08:30"));
    QTest::keyClicks(time, QStringLiteral("17"));
    QCOMPARE(time->text(), QStringLiteral("17:30"));
    closeEditor(time);
    QCOMPARE(model.item(0, 0)->text(), QStringLiteral("17:30"));

    // An amount opened and left untouched keeps its value as it was.
    view.setCurrentIndex(model.index(0, 2));
    view.edit(model.index(0, 2));
    auto *amount = view.viewport()->findChild<TOLVANESLE *>();
    QVERIFY(amount);
    QCOMPARE(amount->text(), QStringLiteral("   12,50"));
    closeEditor(amount);
    // The untouched masked editor would have produced a different text through valueText. Keeping
    // "12.50" shows that nothing was written.
    QCOMPARE(model.item(0, 2)->text(), QStringLiteral("12.50"));

    // Typed into, it is stored.
    view.edit(model.index(0, 2));
    amount = view.viewport()->findChild<TOLVANESLE *>();
    QVERIFY(amount);
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("7.25"));
    closeEditor(amount);
    QCOMPARE(model.item(0, 2)->text(), QStringLiteral("7.25"));

    // The plain editor of a text column, untouched, writes nothing either.
    view.setCurrentIndex(model.index(0, 1));
    view.edit(model.index(0, 1));
    // The masked and time edits are QLineEdits too. This finds the plain editor only because
    // closeEditor deleted both earlier ones.
    auto *plain = view.viewport()->findChild<QLineEdit *>();
    QVERIFY(plain);
    closeEditor(plain);
    QCOMPARE(model.item(0, 1)->text(), QStringLiteral("Cantiere"));
  }
};

// QTEST_MAIN builds the QApplication and runs the slots. The moc include is needed because the
// Q_OBJECT classes are declared in this file.
QTEST_MAIN(EditUiTest)
#include "edit_ui_test.moc"
