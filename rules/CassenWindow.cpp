/*
 * CASSEN lists the justification and supplement codes in a read-only browse with two search edits.
 * It opens CASFORM to create ("S") or change ("M") a row. CASFORM gathers its controls into
 * CasEntries and passes them to CASFORM_SALVA. It keeps the returned CasSave so that, after exec
 * returns, CASSEN can move to a row whose code was numbered automatically. In "M" mode CASFORM
 * locks the row in POSTINIT and keeps the lock until a save succeeds or the form is abandoned.
 * MODICON enables the supplement controls only for the supplement type. registerCodeWindows also
 * registers ACPART and FESTIVITA as non-modal windows.
 */
#include "rules/CassenWindow.h"
#include "widgets/QtText.h"

#include "platform/xbase.h"
#include "registry/CodeRows.h"
#include "rules/AcpartWindow.h"
#include "rules/CodeControls.h"
#include "rules/FestivitaWindow.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace vdz {
namespace {


// Only the position and width of where are used; its height (57 for CBTGIUST) is replaced by 13
// dialog units. names must yield const char* items.
QComboBox *dropDown(QWidget *parent, const char *name, QRect where, const auto &names) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(where.x(), where.y(), where.width(), dlu(0, 0, 0, 13).height());
  for (const char *n : names)
    c->addItem(QString::fromUtf8(n));
  return c;
}

QRadioButton *radio(QWidget *parent, const char *name, const QString &text, QRect where) {
  auto *r = new QRadioButton(text, parent);
  r->setObjectName(QLatin1String(name));
  r->setGeometry(where);
  return r;
}

// Releases one button of an automatic group: the group alone never lets
// its pressed button go.
void release(QRadioButton *b) {
  // Used here only on RBOREC, so afterwards none of the three thresholds may be checked; entries
  // then reports Threshold::None.
  b->setAutoExclusive(false);
  b->setChecked(false);
  b->setAutoExclusive(true);
}

} // namespace

// ---- CASFORM ---------------------------------------------------------------

CASFORM::CASFORM(QWidget *owner, tables::TableServer &caas, std::string mode)
    : FormWindow(owner, "CasForm", QSize(226, 194)), caas_(caas), mode_(std::move(mode)) {
  setWindowTitle(QStringLiteral("Dettaglio giustificativo o supplemento"));
  setHelpTopic("Giustificativi");
  using namespace codeui;
  // Created in the order the Tab key walks them.
  label(this, "FTCOD", QStringLiteral("Codice"), dlu(8, 40, 26, 12));
  CCOD = digitsEdit(this, "CCOD", dlu(36, 40, 28, 12), 4);
  label(this, "FTCODESP", QStringLiteral("Codice esportazione"), dlu(76, 40, 92, 12));
  CCODESP = lineEdit(this, "CCODESP", dlu(170, 40, 47, 12), 10);
  label(this, "FTDESC", QStringLiteral("Descrizione"), dlu(8, 59, 44, 11));
  CDESC = lineEdit(this, "CDESC", dlu(84, 59, 134, 12), 35);
  label(this, "FTTIPO", QStringLiteral("Tipo"), dlu(8, 77, 22, 12));
  // The item index is the type minus one: entries adds 1, and POSTINIT subtracts it.
  CBTGIUST = dropDown(this, "CBTGIUST", dlu(46, 77, 92, 57), kTipiGiust);
  GROUPBOX1 = new QGroupBox(this);
  GROUPBOX1->setObjectName(QStringLiteral("GROUPBOX1"));
  GROUPBOX1->setGeometry(dlu(2, 95, 220, 95));
  // Lowered in the stacking order so the frame never covers the controls placed over its area.
  GROUPBOX1->lower();
  FTGAPP = label(this, "FTGAPP", QStringLiteral("Giorni di applicazione"), dlu(9, 106, 108, 12));
  CBGAPP = dropDown(this, "CBGAPP", dlu(122, 106, 92, 56), kGiorniApp);
  // The three threshold buttons do not fit one line with their texts whole:
  // the time goes on a second line beside "oltre le".
  RBOREB = radio(this, "RBOREB", QStringLiteral("Orario base"), dlu(9, 123, 70, 12));
  RBOREC = radio(this, "RBOREC", QStringLiteral("Oltre orario part-time"), dlu(84, 123, 130, 12));
  RBORES = radio(this, "RBORES", QStringLiteral("oltre le"), dlu(9, 138, 52, 12));
  COREST = maskedEdit(this, "COREST", dlu(64, 138, 30, 12), "99:99");
  FTDALLE = label(this, "FTDALLE", QStringLiteral("Intervallo dalle ore"), dlu(9, 155, 84, 12));
  CDALLE = maskedEdit(this, "CDALLE", dlu(96, 155, 30, 12), "99:99");
  FTALLE = label(this, "FTALLE", QStringLiteral("alle ore"), dlu(142, 155, 40, 12));
  CALLE = maskedEdit(this, "CALLE", dlu(184, 155, 30, 12), "99:99");
  FTSUP = label(this, "FTSUP", QStringLiteral("Supplemento"), dlu(9, 172, 60, 12));
  CPERC = digitsEdit(this, "CPERC", dlu(96, 172, 22, 12), 2);
  FTPERCN = label(this, "FTPERCN", QStringLiteral("%"), dlu(121, 172, 13, 12));
  GB1 = buttonBar(this, dlu(2, 0, 220, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(164, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(192, 7, 24, 22));

  POSTINIT();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(CBTGIUST, &QComboBox::activated, this, [this] { LISTBOXSELECT(); });
  for (QRadioButton *b : {RBOREB, RBOREC, RBORES})
    connect(b, &QRadioButton::clicked, this, [this, b] { BUTTONCLICK(b); });
}

// Defined here, where RowLock is a complete type, as unique_ptr needs to destroy it.
CASFORM::~CASFORM() = default; // the row's lock goes with lock_

void CASFORM::POSTINIT() {
  // Starts disabled; only the "oltre le" branch below turns it on.
  COREST->setEnabled(false);
  if (mode_ != "M") {
    RBOREB->setChecked(true);
    CBTGIUST->setCurrentIndex(0);
    // No day class selected: entries gives dayClass 0, and CASFORM_SALVA then writes GAPP empty.
    CBGAPP->setCurrentIndex(-1);
    CCOD->setFocus();
  } else {
    // The lock is taken on the table's current row, which CASSEN left on the row being changed.
    lock_ = std::make_unique<coderows::RowLock>(caas_, "CASFORM:POSTINIT");
    // Another operator's row is shown, not saved; the form says nothing.
    SALVABUTTON->setEnabled(lock_->held());
    setReadOnlyInput(CCOD, true);
    CCOD->setText(qs(caas_.get("CAAS")));
    CCODESP->setText(qs(RTrim(caas_.get("CEXP"))));
    CDESC->setText(qs(RTrim(caas_.get("DESAS"))));
    // TIPOG holds text, for example " 2", which gives 2 and index 1; a blank or out-of-range value
    // falls back to index 0.
    const int type = static_cast<int>(Val(caas_.get("TIPOG")));
    CBTGIUST->setCurrentIndex(type >= 1 && type <= 3 ? type - 1 : 0);
    const int day = static_cast<int>(Val(caas_.get("GAPP")));
    // Unlike a new form, which shows no day class, a blank or out-of-range GAPP shows the first
    // one.
    CBGAPP->setCurrentIndex(day >= 1 && day <= 5 ? day - 1 : 0);
    // ORAPP is encoded as empty for base hours, "/" for beyond part-time, or a time for "oltre
    // le", the same coding CASFORM_SALVA writes.
    const std::string orapp = AllTrim(caas_.get("ORAPP"));
    if (orapp.empty()) {
      RBOREB->setChecked(true);
    } else if (orapp == "/") {
      RBOREC->setChecked(true);
    } else {
      RBORES->setChecked(true);
      COREST->setEnabled(true);
      COREST->setTextValue(qs(orapp));
    }
    CDALLE->setTextValue(qs(RTrim(caas_.get("INTORE1"))));
    CALLE->setTextValue(qs(RTrim(caas_.get("INTORE2"))));
    // The stored percentage is cut to an integer, so 12.5 shows as 12.
    CPERC->setText(QString::number(static_cast<int>(caas_.num("PERC"))));
    CDESC->setFocus();
  }
  // Runs after the values are loaded so the enabled controls match the type shown; it also
  // disables COREST unless "oltre le" is checked.
  MODICON();
  // lock_ exists only in "M" mode; an unheld lock also disabled SALVABUTTON above.
  if (lock_ && !lock_->held())
    setInputsReadOnly(this, ABBANDONABUTTON);
}

void CASFORM::MODICON() {
  // Compares the 1-based type with kSupplemento; every other type is a justification.
  const bool supplement = CBTGIUST->currentIndex() + 1 == kSupplemento;
  for (QWidget *w : std::initializer_list<QWidget *>{FTGAPP, CBGAPP, RBOREB, RBOREC, RBORES, FTDALLE, CDALLE,
                                                     FTALLE, CALLE, FTSUP, CPERC, FTPERCN})
    w->setEnabled(supplement);
  COREST->setEnabled(supplement && RBORES->isChecked());
}

void CASFORM::LISTBOXSELECT() {
  // Connected to activated, which Qt emits only for the user's picks, so the setCurrentIndex calls
  // in POSTINIT do not reset these values.
  CBGAPP->setCurrentIndex(0);
  release(RBOREC);
  MODICON();
}

void CASFORM::BUTTONCLICK(QRadioButton *button) {
  // Choosing any other threshold clears the time, so a time typed earlier is not saved under it.
  if (button == RBORES) {
    COREST->setEnabled(true);
    return;
  }
  COREST->setTextValue(QString());
  COREST->setEnabled(false);
}

CasEntries CASFORM::entries() const {
  CasEntries e;
  e.mode = mode_;
  e.code = CCOD->text().toStdString();
  e.exportCode = CCODESP->text().toStdString();
  e.description = CDESC->text().toStdString();
  e.type = CBTGIUST->currentIndex() + 1;
  e.dayClass = CBGAPP->currentIndex() + 1;
  // None can occur after LISTBOXSELECT released RBOREC. CASFORM_SALVA writes "/" for it, as for
  // part-time.
  e.threshold = RBOREB->isChecked()   ? Threshold::Base
                : RBOREC->isChecked() ? Threshold::PartTime
                : RBORES->isChecked() ? Threshold::After
                                      : Threshold::None;
  // The texts keep the mask's separator. CASFORM_SALVA treats ":" alone as no time.
  e.after = COREST->text().toStdString();
  e.from = CDALLE->text().toStdString();
  e.to = CALLE->text().toStdString();
  e.percent = CPERC->text().toStdString();
  return e;
}

void CASFORM::SALVA() {
  // Kept even when the save fails, so lastSave always reports the latest attempt.
  save_ = CASFORM_SALVA(codeui::owner(this), caas_, entries());
  if (save_.focusDescription)
    CDESC->setFocus();
  if (save_.result != CasSave::Result::Saved)
    return;
  // Released only after a successful write; a refused save keeps the lock so the user can correct
  // and retry.
  if (lock_)
    lock_->release();
  closeWindow(QDialog::Accepted);
}

void CASFORM::ABBANDONA() {
  if (lock_)
    lock_->release();
  closeWindow();
}

// ---- CASSEN ----------------------------------------------------------------

CASSEN::CASSEN() : ListWindow("Cassen", QSize(211, 182)) {
  setWindowTitle(QStringLiteral("Giustificativi e supplementi"));
  setMinimumSize(dluSize(211, 182));
  // Created before the browse, which reads it; the destructor deletes the browse first.
  caas_ = std::make_unique<tables::CAAS>(tableFolders());

  GB1 = buttonBar(this, dlu(4, 0, 201, 32));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo Inserimento"), dlu(92, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Visualizza dettaglio"), dlu(120, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(148, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(176, 7, 24, 22));
  AREA = codeui::listArea(this, dlu(4, 40, 201, 123));
  CASBROW = new DATABROWSER(AREA, *caas_,
                            {{"CAAS", "Codice", "CAAS", {}, 8, false, {}},
                             {"DESAS", "Descrizione", "DESAS", {}, 39, false, {}}},
                            "CASBROW");
  CASBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Column 0 is the code, right-aligned like the numbers it holds.
  CASBROW->setColumnAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  AREA->layout()->addWidget(CASBROW);
  // The search edits: up to 2 digits for the code and 25 characters for the description.
  CCODG = codeui::digitsEdit(this, "CCODG", dlu(4, 165, 31, 12), 2);
  CCODG->setToolTip(QStringLiteral("Cerca per codice"));
  CDESG = codeui::lineEdit(this, "CDESG", dlu(36, 165, 156, 12), 25);
  CDESG->setToolTip(QStringLiteral("Cerca per descrizione"));

  setTabOrder(CASBROW, CCODG);
  setTabOrder(CCODG, CDESG);
  setTabOrder(CDESG, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  POSTINIT();

  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(CCODG, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CCODG); });
  connect(CDESG, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CDESG); });
}

CASSEN::~CASSEN() {
  // The browse reads the server: it goes first.
  delete CASBROW;
  CASBROW = nullptr;
}

void CASSEN::POSTINIT() {
  // An empty table starts at eof, which disables change and delete.
  setRowButtons(!caas_->eof());
  useOrder("CODAS");
  caas_->goTop();
  CASBROW->setFocus();
}

void CASSEN::setRowButtons(bool on) {
  MODIFICABUTTON->setEnabled(on);
  ELIMINABUTTON->setEnabled(on);
}

void CASSEN::useOrder(const char *tag) {
  // Skips reselecting when the order is already active, so each keystroke in a search edit does
  // not re-sort the browse.
  if (Upper(caas_->currentOrder()) == tag)
    return;
  // A missing order is only logged; the previous order stays.
  if (!CASBROW->browseModel()->selectOrder(tag))
    LOGG("e", std::string("Ordine ") + tag + " mancante in " + caas_->CNAME());
}

void CASSEN::NUOVO() { EDITFORM("S"); }

void CASSEN::MODIFICA() { EDITFORM("M"); }

void CASSEN::EDITFORM(const std::string &mode) {
  // With no current row there is nothing to change.
  if (mode == "M" && caas_->eof())
    return;
  // The form's constructor runs POSTINIT, which in "M" mode locks the current row before exec.
  CASFORM form(this, *caas_, mode);
  form.exec();
  // The form is still alive on the stack here, so its last outcome can be read.
  const CasSave &saved = form.lastSave();
  // numbered is true only for a new row whose code nextCasCode assigned. If its record cannot be
  // reached, the list falls back to the top.
  if (saved.result == CasSave::Result::Saved && saved.numbered) {
    // A numbered row is shown in code order.
    useOrder("CODAS");
    if (!caas_->goTo(saved.recno))
      caas_->goTop();
  }
  // Enabled whatever the form's outcome; MODIFICA and ELIMINA still return early at eof.
  setRowButtons(true);
}

void CASSEN::ELIMINA() {
  if (caas_->eof())
    return;
  // CASSEN_ELIMINA moves to the top after deleting, so eof there means the table is now empty.
  if (CASSEN_ELIMINA(codeui::owner(this), *caas_) && caas_->eof())
    setRowButtons(false);
}

void CASSEN::EDITCHANGE(QLineEdit *edit) {
  const std::string text = edit->text().toStdString();
  // Clearing an edit leaves the order and the current row as they were.
  if (text.empty())
    return;
  const bool byCode = edit == CCODG;
  // The order follows the edit being typed in, so switching edits re-sorts the list.
  useOrder(byCode ? "CODAS" : "DESAS");
  // A search that finds nothing leaves the list with no current row and
  // says nothing.
  [[maybe_unused]] const bool found = caas_->seek(byCode ? casCode(text) : Proper(text));
}

void CASSEN::ABBANDONA() { closeWindow(); }

void registerCodeWindows() {
  // Each window is created with new and shown non-modally in the main window's MDI area, unlike
  // the modal STAMPANTE dialog.
  MAINWINDOW::registerWindowClass("CASSEN", [](MAINWINDOW &owner, std::string_view) {
    (new CASSEN())->showIn(owner.mdiArea());
  });
  MAINWINDOW::registerWindowClass("ACPART", [](MAINWINDOW &owner, std::string_view) {
    (new ACPART())->showIn(owner.mdiArea());
  });
  MAINWINDOW::registerWindowClass("FESTIVITA", [](MAINWINDOW &owner, std::string_view) {
    (new FESTIVITA())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
