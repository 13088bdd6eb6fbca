/*
 * Puts the department logic of DepartmentForm and REPARTI_ELIMINA behind two Qt windows. REPARTI
 * owns one REP server, shows it in a DATABROWSER and opens REPFORM modally in mode "S" for Nuovo
 * and "M" for Modifica, handing over that same server so the form works on the row the browse
 * stands on. REPFORM builds its widgets, then copies the form's caption, values and enable flags
 * into them, and on Salva copies the typed texts back before calling DepartmentForm::SALVA.
 * Elimina goes straight to REPARTI_ELIMINA, with the list as the owner of its messages.
 */
#include "registry/DepartmentsWindow.h"
#include "widgets/QtText.h"

#include "shell/services/Globals.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vdz {
namespace {


} // namespace

// form_ is built in the initializer list, so its constructor (including any lock it takes in mode
// "M") has finished before any widget exists; the widgets below only read the caption, heads,
// values and flags it has already settled.
REPFORM::REPFORM(QWidget *owner, tables::REP &server, std::string mode)
    : FormWindow(owner, "RepForm", QSize(176, 87)), form_(owner, server, std::move(mode)) {
  setHelpTopic("Reparti");
  setWindowTitle(qs(form_.caption));
  GB1 = buttonBar(this, dlu(4, 0, 168, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(11, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(116, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(143, 7, 24, 22));
  FTREP = new QLabel(QStringLiteral("Reparto"), this);
  FTREP->setObjectName(QStringLiteral("FTREP"));
  FTREP->setGeometry(dlu(8, 44, 52, 10));
  CREP = new QLineEdit(this);
  CREP->setObjectName(QStringLiteral("CREP"));
  CREP->setGeometry(dlu(62, 42, 106, 12));
  // The field takes at most kDepartmentWidth (25) characters, the width the department name is
  // stored in.
  CREP->setMaxLength(int(kDepartmentWidth));
  FTCAPOR = new QLabel(QStringLiteral("Capo Reparto"), this);
  FTCAPOR->setObjectName(QStringLiteral("FTCAPOR"));
  FTCAPOR->setGeometry(dlu(8, 64, 52, 10));
  CBCAPO = new QComboBox(this);
  CBCAPO->setObjectName(QStringLiteral("CBCAPO"));
  CBCAPO->setGeometry(dlu(62, 62, 106, 13));
  // Editable so a head missing from the list can still be shown and typed; NoInsert keeps typed
  // text out of the item list, and the line edit is capped at 35 characters.
  CBCAPO->setEditable(true);
  CBCAPO->setInsertPolicy(QComboBox::NoInsert);
  CBCAPO->lineEdit()->setMaxLength(35);
  // Heads are added in the order the form gives them; no sorting happens here.
  for (const std::string &h : form_.heads())
    CBCAPO->addItem(qs(h));

  CREP->setText(qs(form_.name));
  CREP->setEnabled(form_.nameEnabled);
  // A stored head no longer offered still shows, and is saved unchanged.
  CBCAPO->setEditText(qs(form_.head));
  // Long names show from their start.
  CREP->setCursorPosition(0);
  CBCAPO->lineEdit()->setCursorPosition(0);
  // When the form has disabled saving, the inputs are also made read-only, so values that cannot
  // be stored cannot be changed either.
  SALVABUTTON->setEnabled(form_.saveEnabled);
  if (!form_.saveEnabled)
    setInputsReadOnly(this, ABBANDONABUTTON);

  // Tab goes through the name, the head, then Salva, Abbandona and Aiuto.
  setTabOrder(CREP, CBCAPO);
  setTabOrder(CBCAPO, SALVABUTTON);
  setTabOrder(SALVABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);
  (form_.nameEnabled ? static_cast<QWidget *>(CREP) : CBCAPO)->setFocus();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
}

// The typed texts are copied into the form first because its SALVA reads them from name and head;
// the window closes Accepted only when the save succeeds, otherwise it stays open for another try
// or Abbandona.
void REPFORM::SALVA() {
  form_.name = CREP->text().toStdString();
  form_.head = CBCAPO->currentText().toStdString();
  if (form_.SALVA())
    closeWindow(QDialog::Accepted);
}

// The lock is released before the window closes, so the record is free again by the time the list
// regains control.
void REPFORM::ABBANDONA() {
  form_.ABBANDONA();
  closeWindow(QDialog::Rejected);
}

// The list owns its REP server for its whole life; the browse, every form it opens and the
// deletion all work through this one server.
REPARTI::REPARTI() : ListWindow("Reparti", QSize(180, 166)) {
  setWindowTitle(QStringLiteral("Reparti"));
  setMinimumSize(dluSize(180, 166));
  setHelpTopic("Reparti");
  server_ = std::make_unique<tables::REP>(tableFolders());
  GB1 = buttonBar(this, dlu(4, 0, 172, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(11, 7, 23, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo reparto"), dlu(66, 7, 24, 22));
  MODIFICABUTTON = imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Modifica reparto"), dlu(92, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina reparto"), dlu(118, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(145, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(4, 38, 172, 123));
  // Two columns, department and head, read from the REP and CAPO fields of the list's server.
  REPBROW = new DATABROWSER(AREA, *server_,
                            {{"REP", "Reparto", "REP", {}, 19, false, {}},
                             {"CAPO", "Caporeparto", "CAPO", {}, 24, false, {}}},
                            "REPBROW");
  // Placed before its columns are fitted: they are fitted to this size.
  REPBROW->setGeometry(AREA->rect());
  // The list cannot be edited in place; changes go only through the form or Elimina.
  REPBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The names are what the list is read for: the heads give up what does not fit.
  REPBROW->fitColumns([](int column) { return column == 1; });

  setTabOrder(REPBROW, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  // Focus starts on the browse so the arrow keys move between departments straight away.
  REPBROW->setFocus();
}

// The explicit delete runs in the destructor body, before the unique_ptr member releases the
// server and before the base class deletes its remaining child widgets.
REPARTI::~REPARTI() {
  // The browse reads the server: it goes first.
  delete REPBROW;
  // Deleting a child widget removes it from its parent, so the base class does not delete it a
  // second time.
  REPBROW = nullptr;
}

// The form lives on the stack and is destroyed as soon as exec returns, so whatever its destructor
// does is finished before control goes back to the list.
void REPARTI::EDITFORM(const std::string &mode) {
  REPFORM form(this, *server_, mode);
  // Saved or not, the list shows the table through its server.
  [[maybe_unused]] const int result = form.exec();
}

void REPARTI::NUOVO() { EDITFORM("S"); }

void REPARTI::MODIFICA() {
  // With the server at end of file there is no current department, and mode "M" needs one, so
  // Modifica then does nothing.
  if (!server_->eof())
    EDITFORM("M");
}

void REPARTI::ELIMINA() {
  // The list follows a deletion through its server.
  [[maybe_unused]] const bool deleted = REPARTI_ELIMINA(static_cast<const QWidget *>(this), *server_);
}

void REPARTI::ABBANDONA() { closeWindow(); }

} // namespace vdz
