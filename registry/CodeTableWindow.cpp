/*
 * Builds the code-table window for one CodeTableMember and wires its buttons to CODETABLE_SALVA
 * and CODETABLE_ELIMINA. The window owns the member's table server, opened in the initializer
 * list, and shows it in a read-only, one-column browse. The entry edit supplies the text for
 * SALVA. After each save or delete, Elimina is enabled only while the table has a current row.
 */
#include "registry/CodeTableWindow.h"

#include "shell/ui/MainWindow.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vdz {

CODETABLE::CODETABLE(const CodeTableMember &member)
    : ListWindow(member.windowClass, QSize(185, 169)), member_(member), table_(openCodeTable(member)) {
  setWindowTitle(QString::fromUtf8(member.caption));
  setMinimumSize(dluSize(185, 169));

  GB1 = buttonBar(this, dlu(6, 0, 173, 32));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(97, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(124, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(150, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(6, 39, 173, 111));
  // One column, the member's field headed Descrizione and 40 wide; rows change only through SALVA
  // and ELIMINA.
  BROWSE = new DATABROWSER(AREA, *table_, {{member.field, "Descrizione", member.field, {}, 40, false, {}}},
                           member.browseName);
  BROWSE->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto *layout = new QVBoxLayout(AREA);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(BROWSE);
  ENTRY = new QLineEdit(this);
  ENTRY->setObjectName(QLatin1String(member.editName));
  ENTRY->setGeometry(dlu(6, 153, 173, 12));
  ENTRY->setMaxLength(kCodeEntryWidth);
  ENTRY->setToolTip(QStringLiteral("Nuova voce"));

  setTabOrder(ENTRY, SALVABUTTON);
  setTabOrder(SALVABUTTON, BROWSE);
  setTabOrder(BROWSE, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  POSTINIT();

  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  // Entries are upper case as they are typed.
  connect(ENTRY, &QLineEdit::textEdited, this, [this](const QString &text) {
    // textEdited fires only for typing, not for setText, so this rewrite does not call the lambda
    // again. setText moves the cursor to the end, hence the saved position: typing a after AB
    // gives ABA with the cursor kept at 3.
    const QString upper = text.toUpper();
    if (upper == text)
      return;
    const int at = ENTRY->cursorPosition();
    ENTRY->setText(upper.left(kCodeEntryWidth));
    ENTRY->setCursorPosition(at);
  });
}

CODETABLE::~CODETABLE() {
  // The browse reads the server: it goes first.
  delete BROWSE;
  BROWSE = nullptr;
}

void CODETABLE::POSTINIT() {
  ELIMINABUTTON->setEnabled(!table_->eof());
  ENTRY->setFocus();
}

void CODETABLE::SALVA() {
  // A refusal has been told; the edit is emptied either way.
  [[maybe_unused]] const bool added =
      CODETABLE_SALVA(static_cast<const QWidget *>(this), *table_, member_, ENTRY->text().toStdString());
  if (!table_->eof())
    ELIMINABUTTON->setEnabled(true);
  ENTRY->clear();
  ENTRY->setFocus();
}

void CODETABLE::ELIMINA() {
  // Disabled only when a delete succeeded and left no current row.
  if (!table_->eof() && CODETABLE_ELIMINA(static_cast<const QWidget *>(this), *table_, member_) &&
      table_->eof())
    ELIMINABUTTON->setEnabled(false);
  ENTRY->setFocus();
}

void CODETABLE::ABBANDONA() { closeWindow(); }

void registerCodeTableWindows() {
  // Each factory ignores its string argument; the members have static storage, so the captured
  // pointers stay valid.
  for (const CodeTableMember *m : {&kDitte, &kCantieri, &kLinee})
    MAINWINDOW::registerWindowClass(m->windowClass, [m](MAINWINDOW &owner, std::string_view) {
      (new CODETABLE(*m))->showIn(owner.mdiArea());
    });
}

} // namespace vdz
