/*
 * ACPART shows the special-exits table in a read-only browse ordered by "COD", with buttons to
 * add, change and delete rows. ACCFORM is the modal dialog it opens to collect a code and a
 * description. EDITFORM locks the current row for a change and passes the row's values to ACCFORM.
 * After exec returns, it reads LOK, SCOD and SDESC and hands them to ACPART_SAVE, which checks for
 * duplicates and writes. Deletions go through ACPART_ELIMINA. The row lock is taken before the
 * dialog opens and lasts until EDITFORM returns.
 */
#include "rules/AcpartWindow.h"

#include "platform/xbase.h"
#include "registry/CodeRows.h"
#include "rules/CodeControls.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include <QGroupBox>
#include <QPushButton>

namespace vdz {

// ---- ACCFORM ---------------------------------------------------------------

ACCFORM::ACCFORM(QWidget *owner, AccValues values)
    : FormWindow(owner, "AccForm", QSize(224, 81)), values_(std::move(values)) {
  setWindowTitle(QStringLiteral("Dettaglio Uscita particolare"));
  setHelpTopic("Uscite particolari");
  using namespace codeui;
  label(this, "FIXEDTEXT1", QStringLiteral("Codice"), dlu(8, 40, 44, 12));
  CCOD = digitsEdit(this, "CCOD", dlu(56, 40, 24, 12), 2);
  label(this, "FIXEDTEXT2", QStringLiteral("Descrizione"), dlu(8, 59, 44, 12));
  CDESC = lineEdit(this, "CDESC", dlu(56, 59, 160, 12), 35);
  GB1 = buttonBar(this, dlu(2, 0, 220, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(164, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(192, 7, 24, 22));

  POSTINIT();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
}

void ACCFORM::POSTINIT() {
  // An empty code means a new entry: the code stays editable, limited by digitsEdit to two digits.
  if (values_.code.empty()) {
    CCOD->setFocus();
    return;
  }
  // The stored code is shown whole, four digits, and cannot be changed.
  CCOD->setValidator(nullptr);
  CCOD->setMaxLength(4);
  CCOD->setText(QString::fromStdString(values_.code));
  CDESC->setText(QString::fromStdString(values_.description));
  setReadOnlyInput(CCOD, true);
  CDESC->setFocus();
}

void ACCFORM::SALVA() {
  const std::string code = CCOD->text().toStdString();
  const std::string description = CDESC->text().toStdString();
  // Without a code above 0 and a description the dialog simply stays.
  if (!accformAccepts(code, description))
    return;
  LOK = true;
  // Only trimmed here; ACPART_SAVE pads it, so "12" is written as "0012".
  SCOD = AllTrim(code);
  SDESC = casDescription(description);
  closeWindow(QDialog::Accepted);
}

void ACCFORM::ABBANDONA() {
  // LOK false tells EDITFORM there is nothing to save.
  LOK = false;
  closeWindow();
}

// ---- ACPART ----------------------------------------------------------------

ACPART::ACPART() : ListWindow("AcPart", QSize(219, 169)) {
  setWindowTitle(QStringLiteral("Uscite particolari"));
  setMinimumSize(dluSize(219, 169));
  setHelpTopic("Uscite particolari");
  // The table server is owned here and must outlive ACCBROW, which the destructor deletes first.
  apart_ = std::make_unique<tables::APART>(tableFolders());

  GB1 = buttonBar(this, dlu(4, 0, 211, 32));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo Inserimento"), dlu(102, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Visualizza dettaglio"), dlu(130, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(158, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(186, 7, 24, 22));
  AREA = codeui::listArea(this, dlu(4, 38, 211, 127));
  ACCBROW = new DATABROWSER(AREA, *apart_,
                            {{"CODU", "Codice", "CODU", {}, 7, false, {}},
                             {"DESU", "Descrizione", "DESU", {}, 42, false, {}}},
                            "ACCBROW");
  ACCBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AREA->layout()->addWidget(ACCBROW);

  setTabOrder(ACCBROW, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  POSTINIT();

  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
}

ACPART::~ACPART() {
  // The browse reads the server: it goes first.
  delete ACCBROW;
  ACCBROW = nullptr;
}

void ACPART::POSTINIT() {
  // An empty table is at eof from the start, so change and delete begin disabled.
  setRowButtons(!apart_->eof());
  // A missing order is only logged; the browse keeps whatever order the table has.
  if (!ACCBROW->browseModel()->selectOrder("COD"))
    LOGG("e", "Ordine COD mancante in " + apart_->CNAME());
  apart_->goTop();
  ACCBROW->setFocus();
}

void ACPART::setRowButtons(bool on) {
  MODIFICABUTTON->setEnabled(on);
  ELIMINABUTTON->setEnabled(on);
}

void ACPART::NUOVO() { EDITFORM("S"); }

void ACPART::MODIFICA() { EDITFORM("M"); }

void ACPART::EDITFORM(const std::string &mode) {
  const bool modify = mode == "M";
  if (modify && apart_->eof())
    return;
  // The row being changed stays locked until its change is written.
  std::unique_ptr<coderows::RowLock> lock;
  AccValues values;
  if (modify) {
    // If another holder has the row, the message names that holder and no dialog opens.
    lock = std::make_unique<coderows::RowLock>(*apart_, "ACPART:EDITFORM");
    if (!lock->held()) {
      outside::Error(codeui::owner(this), coderows::busyText(lock->holder()));
      return;
    }
    // The paid flag is read too, but ACCFORM shows only the code and the description.
    values = {AllTrim(apart_->get("CODU")), AllTrim(apart_->get("DESU")), apart_->logic("RETR")};
  }
  ACCFORM form(this, values);
  form.exec();
  if (!form.LOK)
    return;
  // ACPART_SAVE shows its own refusals and write errors. On any early return here, the lock is
  // released as it goes out of scope.
  if (!ACPART_SAVE(codeui::owner(this), *apart_, mode, form.SCOD, form.SDESC))
    return;
  // The list stands on the highest code.
  apart_->goBottom();
  // After a save the table has at least one row, so the row buttons are enabled.
  setRowButtons(true);
}

void ACPART::ELIMINA() {
  if (apart_->eof())
    return;
  // ACPART_ELIMINA moves to the top after deleting, so eof there means the table is now empty.
  if (ACPART_ELIMINA(codeui::owner(this), *apart_) && apart_->eof())
    setRowButtons(false);
}

void ACPART::ABBANDONA() { closeWindow(); }

} // namespace vdz
