/*
 * Builds MAOPFORM, the employee detail dialog, and ties its widgets to the logic of EmployeeForm.
 * The constructor reads the lists, builds the widgets, fills the combos, and only then POSTINIT
 * locks and loads the record in mode "M" and sets what may be changed according to G().LIVOPER.
 * entries() turns the widgets back into EmployeeEntries for saveEmployee; the lock is released by
 * SALVA after a save, by ABBANDONA and by the destructor, and releaseEmployee turns the repeated
 * calls into no-ops. The photo chooser and the operator form are replaceable function objects,
 * with built-in fallbacks when none is set.
 */
#include "registry/EmployeeFormDialog.h"
#include "widgets/QtText.h"

#include "platform/fsutil.h"
#include "platform/xbase.h"
#include "registry/EmployeePhotos.h"
#include "registry/OperatorForm.h"
#include "registry/Employees.h"
#include "registry/PhotoViewer.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "widgets/Inputs.h"
#include "widgets/FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace vdz {
namespace {

// Function-local static set through setPhotoFileDialog; while it is empty, ALFOTO uses
// chooseExistingFile.
PhotoFileDialog &photoDialog() {
  static PhotoFileDialog dialog;
  return dialog;
}

// Set through setOperatorFormOpener; while it is empty, EDIOP calls openOperatorForm.
OperatorFormOpener &operatorForm() {
  static OperatorFormOpener opener;
  return opener;
}

std::string text(const QLineEdit *e) { return e->text().toStdString(); }
std::string text(const QComboBox *c) { return c->currentText().toStdString(); }

QLabel *label(QWidget *parent, const char *name, const char *caption, QRect where) {
  auto *l = new QLabel(QString::fromUtf8(caption), parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  return l;
}

QLineEdit *edit(QWidget *parent, const char *name, int width, QRect where) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setMaxLength(width);
  e->setGeometry(where);
  return e;
}

QComboBox *combo(QWidget *parent, const char *name, bool editable, QRect where) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setEditable(editable);
  if (editable)
    c->setInsertPolicy(QComboBox::NoInsert);
  // The drop-down's height in the resource is its open list's; the box
  // itself takes one line.
  c->setGeometry(where.x(), where.y(), where.width(), dluSize(0, 12).height());
  return c;
}

// The icon is shrunk by 4 pixels each way so that it fits inside the button's frame.
QPushButton *iconButton(QWidget *parent, const char *name, const char *picture, const char *tip, QRect where) {
  QPushButton *b = imageButton(parent, name, picture, QString::fromUtf8(tip), where);
  b->setIconSize(where.size() - QSize(4, 4));
  return b;
}

// Items of a sorted list: by text, letter case aside.
QStringList sorted(const std::vector<std::string> &items) {
  QStringList l;
  for (const std::string &s : items)
    l << qs(s);
  l.sort(Qt::CaseInsensitive);
  return l;
}

// Chooses the entry whose data (or text) is `value`; a value the list does
// not hold is added, so that a save does not lose it.
void choose(QComboBox *c, const QString &value, bool byData) {
  // A blank value matched by text clears an editable combo; a fixed one selects its empty item,
  // and when it has none, findText returns -1 and the selection is cleared. Matched by data, a
  // blank is still searched, so an empty department finds the list's empty first entry.
  if (value.trimmed().isEmpty() && !byData) {
    c->setCurrentIndex(c->isEditable() ? -1 : c->findText(QString()));
    return;
  }
  int i = byData ? c->findData(value) : c->findText(value);
  // The added item shows the trimmed value and keeps the full one as data, so for example a padded
  // department no longer in REP is saved back unchanged.
  if (i < 0) {
    c->addItem(value.trimmed(), value);
    i = c->count() - 1;
  }
  c->setCurrentIndex(i);
}

} // namespace

// Both setters replace the shared objects, which are read at each click, so the change reaches
// every form open at the time.
void setPhotoFileDialog(PhotoFileDialog dialog) { photoDialog() = std::move(dialog); }
void setOperatorFormOpener(OperatorFormOpener opener) { operatorForm() = std::move(opener); }

MAOPFORM::MAOPFORM(QWidget *owner, tables::TableServer &maccop, std::string mode,
                   std::function<void(uint32_t)> saved)
    : FormWindow(owner, "MaOpForm", QSize(314, 245)), maccop_(maccop), mode_(std::move(mode)),
      saved_(std::move(saved)) {
  setWindowTitle(QStringLiteral("Dettaglio Addetto"));
  setHelpTopic("Addetti");
  // fillLists clears every combo's selection, so POSTINIT must run after it, or the loaded values
  // would be wiped.
  lists_ = employeeFormLists();
  build();
  fillLists();
  POSTINIT();
}

// Does nothing when SALVA or ABBANDONA has already released the lock, since their release clears
// took.
MAOPFORM::~MAOPFORM() {
  // A form ended by the shut-down gives its lock back too.
  releaseEmployee(maccop_, lock_);
}

void MAOPFORM::build() {
  GB1 = buttonBar(this, dlu(4, 0, 304, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(252, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(280, 7, 24, 22));
  SC_COGNO = label(this, "SC_COGNO", "Cognome", dlu(8, 44, 40, 12));
  CCOGNO = edit(this, "CCOGNO", 20, dlu(60, 44, 88, 12));
  SC_ENOME = label(this, "SC_ENOME", "Nome", dlu(180, 44, 36, 12));
  CENOME = edit(this, "CENOME", 20, dlu(220, 44, 88, 12));
  SC_SPEC = label(this, "SC_SPEC", "Codice", dlu(8, 70, 28, 12));
  CCOD = edit(this, "CCOD", 10, dlu(36, 70, 52, 12));
  FTMATR = label(this, "FTMATR", "Libro Unico N°", dlu(92, 70, 58, 13));
  // Nine characters, the width storedMatr right-aligns the number to.
  CMATR = edit(this, "CMATR", 9, dlu(150, 70, 34, 12));
  FTQUAL = label(this, "FTQUAL", "Qualifica", dlu(206, 70, 34, 12));
  CQUALIF = edit(this, "CQUALIF", 20, dlu(240, 70, 68, 12));
  FIXEDTEXT4 = label(this, "FIXEDTEXT4", "Ditta", dlu(8, 96, 20, 12));
  CBDITTA = combo(this, "CBDITTA", true, dlu(28, 96, 148, 72));
  CBDITTA->lineEdit()->setMaxLength(35);
  FIXEDTEXT5 = label(this, "FIXEDTEXT5", "Contratto", dlu(180, 96, 40, 12));
  CBCONTR = combo(this, "CBCONTR", false, dlu(220, 96, 88, 73));
  FTSEDE = label(this, "FTSEDE", "Sede o cantiere", dlu(8, 121, 60, 13));
  CBSEDE = combo(this, "CBSEDE", false, dlu(70, 122, 104, 55));
  FIXEDTEXT3 = label(this, "FIXEDTEXT3", "Telefono", dlu(208, 121, 36, 13));
  CTEL = edit(this, "CTEL", 12, dlu(248, 121, 60, 13));
  FTREP = label(this, "FTREP", "Reparto", dlu(8, 145, 52, 13));
  CBREP = combo(this, "CBREP", false, dlu(70, 145, 104, 56));
  GBALLE = new QGroupBox(QStringLiteral("Fotografia"), this);
  GBALLE->setObjectName(QStringLiteral("GBALLE"));
  GBALLE->setGeometry(dlu(4, 164, 304, 30));
  ALFOTOBUTTON = iconButton(this, "ALFOTO", "BOOK", "Seleziona fotografia", dlu(16, 176, 14, 12));
  VISFOTOBUTTON = iconButton(this, "VISFOTO", "OPENBOOK", "Visualizza fotografia", dlu(32, 176, 14, 12));
  // Read-only: only ALFOTO fills it, with the path checkChosenPhoto returns.
  CFOTO = edit(this, "CFOTO", 64, dlu(52, 176, 244, 12));
  setReadOnlyInput(CFOTO, true);
  GBOPER = new QGroupBox(this);
  GBOPER->setObjectName(QStringLiteral("GBOPER"));
  GBOPER->setGeometry(dlu(4, 204, 304, 37));
  CBDIR = new QCheckBox(QStringLiteral("Diritti di accesso"), this);
  CBDIR->setObjectName(QStringLiteral("CBDIR"));
  CBDIR->setGeometry(dlu(10, 199, 82, 11));
  CBDIR->setAutoFillBackground(true); // sits on the frame's top line
  FUSER = label(this, "FUSER", "Operatore", dlu(12, 219, 38, 13));
  CBOPER = combo(this, "CBOPER", true, dlu(52, 219, 84, 73));
  CBOPER->lineEdit()->setMaxLength(15);
  FTDIR = label(this, "FTDIR", "Diritti", dlu(152, 219, 27, 13));
  // Read-only: it shows the rights description FGRANT gives for the operator.
  SLDIRITTI = edit(this, "SLDIRITTI", 20, dlu(180, 219, 60, 13));
  setReadOnlyInput(SLDIRITTI, true);
  NOPBUTTON = iconButton(this, "NOP", "BOOK", "Nuovo operatore", dlu(264, 219, 14, 13));
  MOPBUTTON = iconButton(this, "MOP", "OPENBOOK", "Modifica operatore", dlu(284, 219, 14, 13));

  // Each widget tabs to the next one in this array.
  QWidget *order[] = {CCOGNO, CENOME, CCOD,     CMATR,         CQUALIF,       CBDITTA,   CBCONTR, CBSEDE,
                      CTEL,   CBREP,  ALFOTOBUTTON, VISFOTOBUTTON, CBDIR, CBOPER, NOPBUTTON, MOPBUTTON,
                      SALVABUTTON, ABBANDONABUTTON, AIUTOBUTTON};
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(ALFOTOBUTTON, &QPushButton::clicked, this, [this] { ALFOTO(); });
  connect(VISFOTOBUTTON, &QPushButton::clicked, this, [this] { VISFOTO(); });
  connect(NOPBUTTON, &QPushButton::clicked, this, [this] { NOP(); });
  connect(MOPBUTTON, &QPushButton::clicked, this, [this] { MOP(); });
  // Only level "Z" can tick the box; for any other level POSTINIT disables it, and this handler
  // changes nothing.
  connect(CBDIR, &QCheckBox::clicked, this, [this] {
    if (G().LIVOPER == "Z")
      ENABGRANT(CBDIR->isChecked());
  });
  // activated is emitted only for a choice the user makes, so setting a stored operator with
  // setCurrentText does not bring up the clash warning.
  connect(CBOPER, &QComboBox::activated, this, [this] { LISTBOXSELECT(); });
}

void MAOPFORM::fillLists() {
  CBDITTA->addItems(sorted(lists_.companies));
  for (const ContractChoice &c : lists_.contracts)
    CBCONTR->addItem(qs(c.desco), qs(c.codco));
  CBSEDE->addItems(sorted(lists_.sites));
  // Departments show without their padding and keep it as their value.
  std::vector<std::string> deps = lists_.departments;
  // Sorted case-insensitively; the empty entry sorts lowest and stays first.
  std::stable_sort(deps.begin(), deps.end(),
                   [](const std::string &a, const std::string &b) { return Upper(a) < Upper(b); });
  for (const std::string &d : deps)
    CBREP->addItem(qs(RTrim(d)), qs(d));
  fillOperators(lists_.operators);
  // All five combos start with nothing selected; showEntries picks the values of an existing
  // employee.
  for (QComboBox *c : {CBDITTA, CBCONTR, CBSEDE, CBREP, CBOPER})
    c->setCurrentIndex(-1);
}

// Used when the lists are first filled and again after the operator form has run, so a new or
// renamed operator appears.
void MAOPFORM::fillOperators(const std::vector<std::string> &names) {
  CBOPER->clear();
  CBOPER->addItems(sorted(names));
}

void MAOPFORM::POSTINIT() {
  if (mode_ == "M") {
    // When another user holds the record, Salva is disabled and the values are only shown.
    lock_ = lockEmployee(maccop_, "MAOPFORM:POSTINIT");
    if (!lock_.holder.empty())
      SALVABUTTON->setEnabled(false);
    const EmployeeEntries e = loadEmployee(maccop_);
    showEntries(e);
    // Surname and first name cannot change here because NOME is written only for a new employee.
    setReadOnlyInput(CCOGNO, true);
    setReadOnlyInput(CENOME, true);
    // A code once given stays.
    if (!e.cod.empty())
      setReadOnlyInput(CCOD, true);
  }
  // Level "Z" may grant access rights, every other level is shown them disabled, and level "C"
  // cannot save at all.
  if (G().LIVOPER == "Z") {
    ENABGRANT(CBDIR->isChecked());
  } else {
    CBDIR->setEnabled(false);
    ENABGRANT(false);
    if (G().LIVOPER == "C")
      SALVABUTTON->setEnabled(false);
  }
  // A photo chosen where Salva cannot store it would be lost.
  ALFOTOBUTTON->setEnabled(SALVABUTTON->isEnabled());
  // A row held on another workstation is shown, not saved.
  if (!SALVABUTTON->isEnabled())
    setInputsReadOnly(this);
  // Focus goes to the code, or to the number when the code is read-only, or else to Abbandona when
  // nothing can be changed.
  if (mode_ == "M")
    focusFirstChangeable({CCOD, CMATR}, ABBANDONABUTTON);
  else
    focusFirstChangeable({CCOGNO}, ABBANDONABUTTON);
}

// MATR shows without its padding; company and site are set by text, while department and contract
// are set by their stored values. The operator and its rights show only when access rights are
// ticked.
void MAOPFORM::showEntries(const EmployeeEntries &e) {
  CCOGNO->setText(qs(e.cognome));
  CENOME->setText(qs(e.nome));
  CCOD->setText(qs(e.cod));
  CMATR->setText(qs(AllTrim(e.matr)));
  CQUALIF->setText(qs(e.qualif));
  CTEL->setText(qs(e.tel));
  CFOTO->setText(qs(e.foto));
  CBDITTA->setCurrentText(qs(e.ditta));
  choose(CBSEDE, qs(e.sede), false);
  choose(CBREP, qs(e.reparto), true);
  if (!AllTrim(e.codco).empty())
    choose(CBCONTR, qs(e.codco), true);
  if (e.linked) {
    CBDIR->setChecked(true);
    CBOPER->setCurrentText(qs(e.oper));
    SLDIRITTI->setText(qs(FGRANT(e.oper).description));
  }
}

// A combo with nothing selected gives an empty value for site, department and contract; department
// and contract take their item data, the values as stored.
EmployeeEntries MAOPFORM::entries() const {
  EmployeeEntries e;
  e.mode = mode_;
  e.cognome = text(CCOGNO);
  e.nome = text(CENOME);
  e.cod = text(CCOD);
  e.matr = text(CMATR);
  e.qualif = text(CQUALIF);
  e.ditta = text(CBDITTA);
  e.tel = text(CTEL);
  e.sede = CBSEDE->currentIndex() < 0 ? std::string() : text(CBSEDE);
  e.reparto = CBREP->currentIndex() < 0 ? std::string() : CBREP->currentData().toString().toStdString();
  e.foto = text(CFOTO);
  e.codco = CBCONTR->currentIndex() < 0 ? std::string() : CBCONTR->currentData().toString().toStdString();
  e.linked = CBDIR->isChecked();
  e.oper = text(CBOPER);
  return e;
}

// The operator widgets follow on; the new and modify operator buttons also need level "Z".
void MAOPFORM::ENABGRANT(bool on) {
  for (QWidget *w : std::initializer_list<QWidget *>{FUSER, CBOPER, FTDIR, SLDIRITTI})
    w->setEnabled(on);
  const bool admin = on && G().LIVOPER == "Z";
  NOPBUTTON->setEnabled(admin);
  MOPBUTTON->setEnabled(admin);
}

// The rights description updates first; on a clash the warning shows and focus returns to the
// combo, but the pick stays, and saveEmployee refuses it later.
void MAOPFORM::LISTBOXSELECT() {
  const std::string oper = text(CBOPER);
  SLDIRITTI->setText(qs(FGRANT(oper).description));
  const std::string clash = operatorPickClash(maccop_, mode_, oper);
  if (!clash.empty()) {
    CBOPER->setFocus();
    outside::Warning(owner(), clash);
  }
}

// Opens its own OPER server for the duration of the call. In mode "M" the typed name is padded to
// 15 as stored, for example "ab" plus 13 blanks; a blank or unknown name switches to mode "S".
void MAOPFORM::EDIOP(std::string mode) {
  const std::string typed = text(CBOPER);
  tables::OPER oper(tableFolders());
  if (mode == "M") {
    const std::string key = PadR(AllTrim(typed), 15);
    oper.goTop();
    if (AllTrim(typed).empty() || !oper.locate([&key](const dbf::Table &t) { return t.getString("OPERATORE") == key; }))
      mode = "S";
  }
  // The replaceable opener is used when set, otherwise openOperatorForm.
  const bool saved =
      operatorForm() ? operatorForm()(parentWidget(), oper, mode) : openOperatorForm(parentWidget(), oper, mode);
  // After a save, the name is read from the record the operator form left current; otherwise the
  // typed text is put back.
  const std::string name = saved ? RTrim(oper.get("OPERATORE")) : typed;
  oper.goTop();
  // The list is read again from the top so that a newly added operator appears.
  fillOperators(operatorNames(oper));
  CBOPER->setCurrentText(qs(name));
  if (saved && !name.empty())
    SLDIRITTI->setText(qs(FGRANT(name).description));
  // A failure to close the operator table is only logged; the form goes on.
  if (const dbf::Status s = oper.close(); !s)
    LOGG("e", "Chiusura dell'archivio degli operatori: " + s.text());
}

void MAOPFORM::ALFOTO() {
  const QString folder = qs(photoFolder());
  const QString filter = QStringLiteral("Fotografie (*.jpg)");
  const QString chosen = photoDialog() ? photoDialog()(this, folder, filter)
                                       : chooseExistingFile(this, QString(), folder, filter);
  // checkChosenPhoto returns an empty string for a cancelled or refused choice, and the field then
  // keeps its previous path.
  const std::string stored = checkChosenPhoto(owner(), chosen.toStdString());
  if (!stored.empty())
    CFOTO->setText(qs(stored));
}

void MAOPFORM::VISFOTO() {
  const std::string path = photoPath(text(CFOTO));
  if (path.empty())
    return;
  // Read without waiting on a pipe or device that may replace the file.
  std::string data;
  // A file that cannot be read shows nothing and gives no message.
  if (!fsutil::readFile(path, data))
    return;
  const QByteArray bytes(data.data(), qsizetype(data.size()));
  // A new employee's photo carries the name being typed.
  const std::string caption =
      mode_ == "M" ? RTrim(maccop_.get("NOME")) : AllTrim(newEmployeeName(text(CCOGNO), text(CENOME)));
  FOTOV viewer(this, bytes, qs(caption));
  viewer.exec();
}

void MAOPFORM::SALVA() {
  // focusOperator is honoured even on a refusal, so the combo takes focus when the operator was
  // the reason.
  const EmployeeSaveResult r = saveEmployee(owner(), maccop_, entries());
  if (r.focusOperator)
    CBOPER->setFocus();
  if (!r.saved())
    return;
  // The callback receives the saved record's number before the lock is released and the window
  // closes.
  if (saved_)
    saved_(r.recno);
  releaseEmployee(maccop_, lock_);
  closeWindow(QDialog::Accepted);
}

// Releases the lock before closing without saving.
void MAOPFORM::ABBANDONA() {
  releaseEmployee(maccop_, lock_);
  closeWindow();
}

} // namespace vdz
