/*
 * Builds the two Qt windows over JobOrderForm and one COMMESSE server. COMMMAIN owns the server,
 * shows it through a DATABROWSER scoped to the tab's state letter, and opens COMMDETT modally on
 * that same server, for a new job order ("P") or the current one ("M"). COMMDETT copies the form's
 * values into its controls once, at construction, and reads them back only when Salva is pressed;
 * locking, checks and writing stay in JobOrderForm. After each form or deletion, the list window
 * recomputes its buttons from whether the server is at eof and from LIVOPER.
 */
#include "registry/JobOrdersWindow.h"
#include "widgets/QtText.h"

#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

namespace vdz {
namespace {


// Each helper here names its widget and places it at an absolute rectangle; the parent owns it
// through Qt's parent tree, so nothing here deletes it.
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect where) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  return l;
}

// maxLength caps what can be typed; the callers pass 10 for a number, 60 for a description and 8
// for a date.
QLineEdit *edit(QWidget *parent, const char *name, QRect where, int maxLength) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(where);
  e->setMaxLength(maxLength);
  return e;
}

// Eight characters under the 99/99/99 mask match the dd/mm/yy text that JobOrderForm's start and
// delivery hold.
QLineEdit *dateEdit(QWidget *parent, const char *name, QRect where) {
  QLineEdit *e = edit(parent, name, where, 8);
  setEditMask(e, QStringLiteral("99/99/99"));
  return e;
}

// A drop-down that takes only its items; the stored value (or none) chosen.
QComboBox *dropDown(QWidget *parent, const char *name, QRect where, const std::vector<std::string> &items,
                    const std::string &chosen) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(where);
  for (const std::string &i : items)
    c->addItem(qs(i));
  // An empty stored value gives index -1, so no item is chosen; findText would also give -1 for an
  // unlisted value, but the form's lists already include every stored value.
  c->setCurrentIndex(chosen.empty() ? -1 : c->findText(qs(chosen)));
  return c;
}

} // namespace

// form_ is built in the initializer list, before any control, because the lists, caption, values
// and enabled flags it computes (with the lock in mode "M") decide what the controls show.
COMMDETT::COMMDETT(QWidget *owner, tables::COMMESSE &server, std::string mode, std::string tabState,
                   COMMMAIN *window)
    : FormWindow(owner, "CommDett", QSize(405, 136)),
      form_(owner, server, std::move(mode), std::move(tabState)), window_(window) {
  setHelpTopic("Commesse");
  setWindowTitle(qs(form_.caption));
  GB1 = buttonBar(this, dlu(6, 0, 394, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  GESTIONEBUTTON =
      imageButton(this, "GESTIONE", "GESTIONE", QStringLiteral("Chiusura commessa"), dlu(272, 7, 24, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(340, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(369, 7, 24, 22));
  label(this, "SC_PROT", QStringLiteral("N°"), dlu(8, 42, 13, 10));
  // Wide enough for all ten characters of a number.
  CNPROT = edit(this, "CNPROT", dlu(24, 40, 50, 12), 10);
  label(this, "SC_DESCRIZ", QStringLiteral("Descrizione"), dlu(80, 42, 44, 10));
  CDESCRIZ = edit(this, "CDESCRIZ", dlu(128, 40, 212, 12), 60);
  // The label starts blank; its text and colour are set further down from form_.state.
  SC_STATO = label(this, "SC_STATO", QString(), dlu(348, 40, 52, 12));
  SC_STATO->setAlignment(Qt::AlignCenter);
  SC_STATO->setAutoFillBackground(true);
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 10);
  bold.setBold(true);
  SC_STATO->setFont(bold);
  label(this, "SC_LINEA", QStringLiteral("Linea di produzione"), dlu(8, 64, 76, 10));
  CBLINEA = dropDown(this, "CBLINEA", dlu(86, 62, 126, 13), form_.lines, form_.line);
  label(this, "SC_TIPO", QStringLiteral("Tipo"), dlu(266, 64, 24, 10));
  CBTIPO = dropDown(this, "CBTIPO", dlu(299, 62, 100, 13), form_.types, form_.type);
  label(this, "SC_CANTIERE", QStringLiteral("Sede"), dlu(8, 86, 24, 10));
  CBCANTIERE = dropDown(this, "CBCANTIERE", dlu(36, 84, 148, 13), form_.sites, form_.site);
  label(this, "SC_INIZIO", QStringLiteral("Inizio"), dlu(232, 86, 26, 10));
  CINIZIO = dateEdit(this, "CINIZIO", dlu(260, 84, 36, 13));
  label(this, "SC_SCADENZA", QStringLiteral("Consegna"), dlu(316, 86, 42, 10));
  CSCADENZA = dateEdit(this, "CSCADENZA", dlu(360, 84, 36, 13));
  label(this, "SC_NOTE", QStringLiteral("Note"), dlu(8, 109, 22, 10));
  CNOTE = new QPlainTextEdit(this);
  CNOTE->setObjectName(QStringLiteral("CNOTE"));
  CNOTE->setGeometry(dlu(32, 107, 368, 24));
  CNOTE->setLineWrapMode(QPlainTextEdit::NoWrap);
  CNOTE->setTabChangesFocus(true);

  // Values go from form_ to the controls only here; readTyped copies them back, so the form sees
  // an edit only at Salva.
  CNPROT->setText(qs(form_.number));
  CDESCRIZ->setText(qs(form_.description));
  CINIZIO->setText(qs(form_.start));
  CSCADENZA->setText(qs(form_.delivery));
  CNOTE->setPlainText(qs(form_.notes));
  // What a save never stores cannot be typed into, nor reached with Tab; a
  // text longer than its box shows from its start.
  for (QLineEdit *fixed : {CNPROT, CDESCRIZ, CINIZIO}) {
    // With fixedEnabled false, number, description and start become read-only, matching that a
    // save stores them only at creation.
    if (!form_.fixedEnabled)
      setReadOnlyInput(fixed, true);
    fixed->setCursorPosition(0);
  }
  // Nothing that a user may not save looks as if it could be changed.
  if (!form_.saveEnabled)
    setInputsReadOnly(this);
  // Any state but "V" counts as open, so an unexpected value shows "in corso" on green.
  const bool open = form_.state != "V";
  SC_STATO->setText(open ? QStringLiteral("in corso") : QStringLiteral("chiusa"));
  QPalette p = SC_STATO->palette();
  p.setColor(QPalette::Window, open ? QColor(170, 230, 170) : QColor(240, 180, 170));
  SC_STATO->setPalette(p);
  // The buttons follow the form's own decision, so a lock held by another operator leaves Salva
  // and the closing disabled.
  SALVABUTTON->setEnabled(form_.saveEnabled);
  GESTIONEBUTTON->setEnabled(form_.closeEnabled);

  // The notes field holds what NOTE holds, and no more.
  connect(CNOTE, &QPlainTextEdit::textChanged, this, [this] {
    // A paste past kNoteWidth (150) is cut back to 150 characters; setPlainText fires textChanged
    // again, but the text then fits, so the handler stops there, with the cursor moved to the end.
    const QString text = CNOTE->toPlainText();
    if (text.size() > int(kNoteWidth)) {
      CNOTE->setPlainText(text.left(int(kNoteWidth)));
      CNOTE->moveCursor(QTextCursor::End);
    }
  });
  // The chain follows the form top to bottom, then the buttons Salva, Abbandona, Chiusura commessa
  // and Aiuto.
  setTabOrder(CNPROT, CDESCRIZ);
  setTabOrder(CDESCRIZ, CBLINEA);
  setTabOrder(CBLINEA, CBTIPO);
  setTabOrder(CBTIPO, CBCANTIERE);
  setTabOrder(CBCANTIERE, CINIZIO);
  setTabOrder(CINIZIO, CSCADENZA);
  setTabOrder(CSCADENZA, CNOTE);
  setTabOrder(CNOTE, SALVABUTTON);
  setTabOrder(SALVABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, GESTIONEBUTTON);
  setTabOrder(GESTIONEBUTTON, AIUTOBUTTON);
  (form_.fixedEnabled ? static_cast<QWidget *>(CNPROT) : CBLINEA)->setFocus();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(GESTIONEBUTTON, &QPushButton::clicked, this, [this] { GESTIONE(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
}

// Takes each control's text as it stands; a drop-down with no item chosen gives an empty string.
void COMMDETT::readTyped() {
  form_.number = CNPROT->text().toStdString();
  form_.description = CDESCRIZ->text().toStdString();
  form_.start = CINIZIO->text().toStdString();
  form_.delivery = CSCADENZA->text().toStdString();
  form_.line = CBLINEA->currentText().toStdString();
  form_.type = CBTIPO->currentText().toStdString();
  form_.site = CBCANTIERE->currentText().toStdString();
  form_.notes = CNOTE->toPlainText().toStdString();
}

// The window closes only when the form saved; on a refusal the form has shown its Error and the
// controls keep what was typed.
void COMMDETT::SALVA() {
  readTyped();
  if (form_.SALVA())
    closeWindow(QDialog::Accepted);
}

// After a closing, the list is refiltered before this form closes, so a row now in state "V"
// leaves the "In Corso" tab; window_ may be null, and then only the form closes.
void COMMDETT::GESTIONE() {
  if (!form_.GESTIONE())
    return;
  if (window_)
    window_->FILTRA();
  closeWindow(QDialog::Accepted);
}

// The form releases only the lock it took; the dialog then ends as rejected.
void COMMDETT::ABBANDONA() {
  form_.ABBANDONA();
  closeWindow(QDialog::Rejected);
}

// The window owns its COMMESSE server in server_; the browse is built over it, and every form and
// deletion works on that same server and its current row.
COMMMAIN::COMMMAIN() : ListWindow("CommMain", QSize(518, 281)) {
  setWindowTitle(QStringLiteral("Commesse"));
  setMinimumSize(dluSize(518, 281));
  setHelpTopic("Commesse");
  server_ = std::make_unique<tables::COMMESSE>(tableFolders());
  GB1 = buttonBar(this, dlu(4, 0, 511, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuova commessa"), dlu(405, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Modifica commessa"), dlu(432, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina commessa"), dlu(458, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(485, 7, 24, 22));
  TABCOM = new QTabBar(this);
  TABCOM->setObjectName(QStringLiteral("TABCOM"));
  TABCOM->setGeometry(dlu(4, 38, 511, 17));
  TABCOM->addTab(QStringLiteral("In Corso"));
  TABCOM->addTab(QStringLiteral("Chiuse"));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(4, 55, 511, 221));
  // Each column gives a field of COMMESSE, its caption and a width; the order matters, since
  // setColumnAlignment and fitColumns refer to columns by index (0 is NPROT; 2, 3 and 4 are
  // description, line and site).
  COMMBROW = new DATABROWSER(AREA, *server_,
                             {{"NPROT", "Protocollo", "NPROT", {}, 11, false, {}},
                              {"INIZIO", "Data", "INIZIO", {}, 9, false, {}},
                              {"DESCRIZ", "Descrizione", "DESCRIZ", {}, 40, false, {}},
                              {"LINEA", "Linea di produzione", "LINEA", {}, 22, false, {}},
                              {"CANTIERE", "Sede o cantiere", "CANTIERE", {}, 33, false, {}},
                              {"SCADENZA", "Consegna", "SCADENZA", {}, 10, false, {}}},
                             "COMMBROW");
  // Placed before its columns are fitted: they are fitted to this size.
  COMMBROW->setGeometry(AREA->rect());
  // The browse cannot be edited in place: changes go only through COMMDETT.
  COMMBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  COMMBROW->setColumnAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
  // Without SPROT only a log line is written and the window still opens.
  if (!COMMBROW->browseModel()->selectOrder("SPROT"))
    LOGG("e", "Ordine SPROT mancante nell'archivio delle commesse");
  // The predicate picks columns 2, 3 and 4 (description, line and site) for fitting.
  COMMBROW->fitColumns([](int column) { return column == 2 || column == 3 || column == 4; });

  setTabOrder(TABCOM, COMMBROW);
  setTabOrder(COMMBROW, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  // FILTRA runs once before the tab signal is connected, so the first tab's scope and buttons are
  // set without waiting for a tab change.
  FILTRA();
  connect(TABCOM, &QTabBar::currentChanged, this, [this] { FILTRA(); });
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  COMMBROW->setFocus();
}

// server_ is destroyed with the members, before the base widget deletes its children, so without
// the deletion in this body the browse would outlive the server it reads; the pointer is then
// cleared.
COMMMAIN::~COMMMAIN() {
  // The browse reads the server: it goes first.
  delete COMMBROW;
  COMMBROW = nullptr;
}

// Tab index 1 ("Chiuse") gives "V"; any other index, -1 for no tab included, gives "R". A scope
// from state_ to state_ keeps only rows of that state.
void COMMMAIN::FILTRA() {
  state_ = TABCOM->currentIndex() == 1 ? "V" : "R";
  BrowseModel *model = COMMBROW->browseModel();
  // One redraw for the change of scope.
  model->suspendUpdates();
  model->setScope(state_, state_);
  model->resumeUpdates();
  // The scope may have left no row, so the buttons are recomputed after every filtering.
  enableButtons();
}

// eof after scoping means the tab shows no row. LIVOPER "C" may change a job order but neither
// create nor delete one, and a new one is offered only on the open tab.
void COMMMAIN::enableButtons() {
  const bool rows = !server_->eof();
  const bool head = G().LIVOPER == "C";
  NUOVOBUTTON->setEnabled(state_ == "R" && !head);
  MODIFICABUTTON->setEnabled(rows);
  ELIMINABUTTON->setEnabled(rows && !head);
}

// window() places the dialog over the top-level window; this is passed so that a closing can
// refilter the list, and state_ tells the form which tab it came from.
void COMMMAIN::EDITFORM(const std::string &mode) {
  COMMDETT form(window(), *server_, mode, state_, this);
  // Saved or not, the buttons follow what the list now holds.
  [[maybe_unused]] const int result = form.exec();
  enableButtons();
}

// The button's enabling rules are checked again, so a direct call keeps them too.
void COMMMAIN::NUOVO() {
  if (state_ == "R" && G().LIVOPER != "C")
    EDITFORM("P");
}

// A change needs a current row; on an empty tab nothing opens.
void COMMMAIN::MODIFICA() {
  if (!server_->eof())
    EDITFORM("M");
}

// A LIVOPER of "C" may not delete, as enableButtons also shows; the function asks, locks, deletes
// and moves the server, and the buttons then follow whether any row is left.
void COMMMAIN::ELIMINA() {
  if (G().LIVOPER == "C")
    return;
  // The list follows the deletion through its server.
  [[maybe_unused]] const bool deleted = COMMMAIN_ELIMINA(static_cast<const QWidget *>(this), *server_);
  enableButtons();
}

void COMMMAIN::ABBANDONA() { closeWindow(); }

} // namespace vdz
