/*
 * Builds the "Operatori" list window: a button bar and a read-only browse of OPER drawn through
 * browseServer_, whose handlers pass that same server to the operator form and to the deletion, so
 * the list shows whatever those change. A second OPER server, own_, is read only once, while the
 * window is built, to decide whether Elimina is enabled. Nuovo and Modifica set mode_ before
 * EDITFORM passes it on, so each must set it first. The destructor removes the browse before the
 * servers it reads are destroyed.
 */
#include "registry/OperatorsWindow.h"

#include "registry/OperatorForm.h"
#include "registry/Operators.h"
#include "shell/services/Globals.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QFrame>
#include <QGroupBox>
#include <QPushButton>

namespace vdz {

OPERATORI::OPERATORI() : ListWindow("Operatori", QSize(184, 166)) {
  setWindowTitle(QStringLiteral("Operatori"));
  setMinimumSize(dluSize(184, 166));
  setHelpTopic("operatori");
  // Two separate servers on the same tables: reading own_ here does not move the browse's current
  // row.
  own_ = std::make_unique<tables::OPER>(tableFolders());
  browseServer_ = std::make_unique<tables::OPER>(tableFolders());

  GB1 = buttonBar(this, dlu(4, 0, 176, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(11, 7, 24, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo operatore"), dlu(70, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Modifica operatore"), dlu(96, 7, 24, 22));
  ELIMINABUTTON =
      imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Cancella operatore"), dlu(122, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(149, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(6, 38, 169, 123));
  OPER_BROWSE = new DATABROWSER(AREA, *browseServer_,
                                {{"COD", "Cod.", "COD", {}, 6, false, {}},
                                 {"OPERATORE", "Operatore", "OPERATORE", {}, 33, false, {}}},
                                "OPER_BROWSE");
  // Placed before its columns are fitted: they are fitted to this size.
  OPER_BROWSE->setGeometry(AREA->rect());
  OPER_BROWSE->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The predicate picks only the second column, OPERATORE.
  OPER_BROWSE->fitColumns([](int column) { return column == 1; });

  setTabOrder(OPER_BROWSE, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  // Checked once: the button stays as it is while the window is open.
  ELIMINABUTTON->setEnabled(!own_->eof());

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  OPER_BROWSE->setFocus();
}

OPERATORI::~OPERATORI() {
  // The browse reads the server: it goes first.
  delete OPER_BROWSE;
  OPER_BROWSE = nullptr;
}

void OPERATORI::NUOVO() {
  mode_ = "S";
  EDITFORM();
}

void OPERATORI::MODIFICA() {
  // Mode "M" opens the server's current operator, so with no current row there is nothing to
  // change.
  if (browseServer_->eof())
    return;
  mode_ = "M";
  EDITFORM();
}

void OPERATORI::EDITFORM() {
  // The list shows the saved row through its server; whether the form saved
  // changes nothing here.
  [[maybe_unused]] const bool saved = openOperatorForm(window(), *browseServer_, mode_);
}

void OPERATORI::ELIMINA() {
  // The list follows a deletion through its server.
  [[maybe_unused]] const bool deleted =
      OPERATORI_ELIMINA(static_cast<const QWidget *>(window()), static_cast<const QWidget *>(this), *browseServer_);
}

void OPERATORI::ABBANDONA() { closeWindow(); }

} // namespace vdz
