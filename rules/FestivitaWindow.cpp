/*
 * Runs the holiday table window, a FESTE server that the window owns, shown by date order with a
 * name edit and a day/month edit for a new entry. Salva passes the raw texts and G().ANNOLAV to
 * FESTIVITA_SALVA, and Elimina passes the server to FESTIVITA_ELIMINA. The window itself only
 * clears the edits, moves the focus and keeps the Elimina button in step with whether the table
 * has a current row.
 */
#include "rules/FestivitaWindow.h"

#include "rules/CodeControls.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QGroupBox>
#include <QPushButton>

namespace vdz {

FESTIVITA::FESTIVITA() : ListWindow("FESTIVITA", QSize(188, 168)) {
  setWindowTitle(QStringLiteral("Tabella Festività"));
  setMinimumSize(dluSize(188, 168));
  // Created before the browse that reads it. The destructor deletes the browse first.
  feste_ = std::make_unique<tables::FESTE>(tableFolders());

  GB1 = buttonBar(this, dlu(4, 0, 180, 32));
  // Salva reuses the NUOVO image.
  SALVABUTTON = imageButton(this, "SALVA", "NUOVO", QStringLiteral("Salva"), dlu(100, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(128, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(156, 7, 24, 22));
  AREA = codeui::listArea(this, dlu(4, 38, 180, 110));
  FESTIVITA_BROWSE = new DATABROWSER(AREA, *feste_,
                                     {{"FESTA", "Festività", "FESTA", {}, 34, false, {}},
                                      {"DATA", "Data", "DATA", {}, 7, false, {}}},
                                     "FESTIVITA_BROWSE");
  FESTIVITA_BROWSE->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AREA->layout()->addWidget(FESTIVITA_BROWSE);
  CFESTA = codeui::lineEdit(this, "CFESTA", dlu(4, 151, 134, 12), kFestaWidth);
  CFESTA->setToolTip(QStringLiteral("Festività"));
  CDATA = codeui::maskedEdit(this, "CDATA", dlu(142, 151, 42, 12), "99/99");
  CDATA->setToolTip(QStringLiteral("Giorno e mese (gg/mm)"));

  setTabOrder(CFESTA, CDATA);
  setTabOrder(CDATA, SALVABUTTON);
  setTabOrder(SALVABUTTON, FESTIVITA_BROWSE);
  setTabOrder(FESTIVITA_BROWSE, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  POSTINIT();

  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
}

FESTIVITA::~FESTIVITA() {
  // The browse reads the server: it goes first.
  delete FESTIVITA_BROWSE;
  FESTIVITA_BROWSE = nullptr;
}

void FESTIVITA::POSTINIT() {
  // A missing VDATA order is only logged, and the list keeps the server's current order.
  if (!FESTIVITA_BROWSE->browseModel()->selectOrder("VDATA"))
    LOGG("e", "Ordine VDATA mancante in " + feste_->CNAME());
  feste_->goTop();
  // Elimina starts enabled only when the table has at least one holiday.
  ELIMINABUTTON->setEnabled(!feste_->eof());
  CFESTA->setFocus();
}

void FESTIVITA::SALVA() {
  // The working year G().ANNOLAV goes with the date text. The edits are cleared only on a
  // successful save, so a refused entry stays for correction.
  const FesteSave r = FESTIVITA_SALVA(codeui::owner(this), *feste_, CFESTA->text().toStdString(),
                                      CDATA->text().toStdString(), G().ANNOLAV);
  if (r.saved) {
    CFESTA->clear();
    CDATA->setTextValue(QString());
  }
  // Here the button is only ever enabled, never disabled.
  if (!feste_->eof())
    ELIMINABUTTON->setEnabled(true);
  (r.focus == FesteSave::Focus::Date ? static_cast<QWidget *>(CDATA) : CFESTA)->setFocus();
}

void FESTIVITA::ELIMINA() {
  // The delete is tried only when a row is current. The button is disabled only when the delete
  // succeeded and left the table empty.
  if (!feste_->eof() && FESTIVITA_ELIMINA(codeui::owner(this), *feste_) && feste_->eof())
    ELIMINABUTTON->setEnabled(false);
  CFESTA->setFocus();
}

void FESTIVITA::ABBANDONA() { closeWindow(); }

} // namespace vdz
