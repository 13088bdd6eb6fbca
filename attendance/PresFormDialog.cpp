/*
 * Builds the PRESFORM dialog's controls at fixed dialog-unit positions over a PresForm and keeps
 * the two in step. Each list choice or tick of the box first copies the typed fields into the
 * form's entries (readTyped), hands the choice to the form, then repaints every control from the
 * form (showValues). While showValues runs, showing_ is raised so that the box's toggled signal it
 * causes is not taken as a choice. Salva reads the typed fields once more and closes the dialog as
 * accepted only when the form says it closes; Abbandona releases the form's lock before closing.
 */
#include "attendance/PresFormDialog.h"
#include "widgets/QtText.h"

#include "widgets/Inputs.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace vdz {
namespace {


// Creates a label owned by parent, so Qt deletes it with the dialog; callers keep the pointer only
// for the labels they enable or restyle later (FTPRO, FTAL, the colons).
QLabel *label(QWidget *parent, const char *name, const char *text, QRect where,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto *l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  l->setAlignment(align);
  return l;
}

// A maxLength of 0 leaves the field's default limit in place; any positive value caps both typing
// and pasting.
QLineEdit *edit(QWidget *parent, const char *name, QRect where, bool readOnly, int maxLength = 0) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(where);
  // What the form fills in itself is not a stop of the Tab key; a click
  // still selects it for copying.
  if (readOnly)
    setReadOnlyInput(e, true);
  if (maxLength > 0)
    e->setMaxLength(maxLength);
  return e;
}

// A field for hours or minutes: the length cap and the validator both allow zero to two digits, so
// an empty field stays acceptable, "7" and "45" pass, and "123" or "a" are refused.
QLineEdit *digits(QWidget *parent, const char *name, QRect where, bool readOnly) {
  QLineEdit *e = edit(parent, name, where, readOnly, 2);
  e->setAlignment(Qt::AlignRight);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), e));
  return e;
}

// The height always comes from 13 dialog units, whatever height where gives, so every list drops
// down at the same size; the lists are not editable, so no free text can be typed into them.
QComboBox *list(QWidget *parent, const char *name, QRect where) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(where.x(), where.y(), where.width(), dlu(0, 0, 0, 13).height());
  c->setEditable(false);
  c->setMaxVisibleItems(12);
  return c;
}

} // namespace

// The PresForm is built before any control: it loads the lists and values and, in modify mode,
// takes the lock, so everything filled in below is already known.
PRESFORM::PRESFORM(QWidget *owner, tables::ROVU &server, std::string mode, std::vector<VOCECOMM> jobOrders,
                   const Date &day, std::string preset)
    : FormWindow(owner, "PRESFORM", QSize(286, 216)),
      form_(static_cast<const QWidget *>(owner), server, std::move(mode), std::move(jobOrders), day,
            std::move(preset)) {
  setHelpTopic("ore dettaglio");
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  buttonBar(this, dlu(4, 0, 276, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(224, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(252, 7, 24, 22));

  label(this, "SC_NOME", "Addetto", dlu(4, 44, 36, 12));
  CBNOME = list(this, "CBNOME", dlu(44, 42, 148, 12));
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 10, QFont::Bold);
  CBNOME->setFont(bold);
  label(this, "SC_COD", "Codice", dlu(196, 44, 30, 12));
  CCOD = edit(this, "CCOD", dlu(228, 44, 52, 12), true, 10);
  label(this, "SC_COMM", "Commessa", dlu(4, 66, 44, 12));
  CBCOMM = list(this, "CBCOMM", dlu(48, 65, 172, 12));
  CCOMM = edit(this, "CCOMM", dlu(224, 66, 56, 12), true, 12);
  CCOMM->setAlignment(Qt::AlignRight);
  label(this, "SC_LINEA", "Linea di produzione", dlu(4, 88, 78, 12));
  CLINEA = edit(this, "CLINEA", dlu(84, 88, 100, 12), true);
  label(this, "SC_CAT", "Tipo", dlu(188, 88, 22, 12));
  CCAT = edit(this, "CCAT", dlu(213, 88, 67, 12), true);
  label(this, "SC_CANT", "Sede", dlu(56, 110, 36, 13));
  CCANT = edit(this, "CCANT", dlu(96, 110, 124, 13), false, 30);

  auto *box = new QGroupBox(this);
  box->setObjectName(QStringLiteral("GBASSENZA"));
  box->setGeometry(dlu(4, 132, 276, 57));
  CBASS = new QCheckBox(QStringLiteral("Giustificativo"), this);
  CBASS->setObjectName(QStringLiteral("CBASS"));
  CBASS->setGeometry(dlu(14, 126, 64, 13));
  CBASS->setAutoFillBackground(true);
  CGIASS = edit(this, "CGIASS", dlu(40, 145, 30, 13), true);
  CBGIUST = list(this, "CBGIUST", dlu(72, 145, 180, 13));
  FTPRO = label(this, "FTPRO", "Periodo      dal", dlu(56, 167, 64, 12), Qt::AlignRight | Qt::AlignVCenter);
  CFROMDATA = edit(this, "CFROMDATA", dlu(124, 167, 40, 12), false);
  setEditMask(CFROMDATA, QStringLiteral("99/99/99"));
  FTAL = label(this, "FTAL", "al", dlu(164, 167, 20, 12), Qt::AlignRight | Qt::AlignVCenter);
  CTODATA = edit(this, "CTODATA", dlu(188, 167, 40, 12), false);
  setEditMask(CTODATA, QStringLiteral("99/99/99"));

  QFont small(QStringLiteral("Microsoft Sans Serif"), 8, QFont::Bold);
  label(this, "SC_ORE", "ORE RILEVATE", dlu(16, 196, 66, 13));
  CORE = digits(this, "CORE", dlu(84, 196, 14, 13), true);
  label(this, "FIXEDTEXT7", ":", dlu(100, 196, 6, 12), Qt::AlignCenter)->setFont(small);
  CMIN = digits(this, "CMIN", dlu(108, 196, 14, 13), true);
  label(this, "SC_ORE1", "ORE RETRIBUITE", dlu(150, 196, 72, 13));
  COREC = digits(this, "COREC", dlu(224, 196, 14, 13), false);
  label(this, "FIXEDTEXT8", ":", dlu(240, 196, 6, 12), Qt::AlignCenter)->setFont(small);
  CMINC = digits(this, "CMINC", dlu(248, 196, 14, 13), false);
  for (QLineEdit *e : {CORE, CMIN, COREC, CMINC})
    e->setFont(small);

  // The lists keep the form's order; justification items carry their code as item data, which the
  // justification handler reads back, while job orders are chosen by their text.
  for (const std::string &name : form_.employeeNames())
    CBNOME->addItem(qs(name));
  for (const VOCECOMM &v : form_.jobOrders())
    CBCOMM->addItem(qs(v.descriz), qs(v.nprot));
  for (const GiustItem &g : form_.justifications())
    CBGIUST->addItem(qs(g.desas), qs(g.code));

  setTabOrder(CBNOME, CBCOMM);
  setTabOrder(CBCOMM, CCANT);
  setTabOrder(CCANT, CBASS);
  setTabOrder(CBASS, CBGIUST);
  setTabOrder(CBGIUST, CFROMDATA);
  setTabOrder(CFROMDATA, CTODATA);
  setTabOrder(CTODATA, COREC);
  setTabOrder(COREC, CMINC);
  setTabOrder(CMINC, SALVABUTTON);
  setTabOrder(SALVABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  connect(CBNOME, &QComboBox::activated, this, [this] {
    form_.chooseEmployee(CBNOME->currentText().toStdString());
    showValues();
  });
  // Typed fields go into the entries before the choice, because showValues afterwards rewrites
  // every control from the entries and would otherwise wipe what was just typed.
  connect(CBCOMM, &QComboBox::activated, this, [this] {
    readTyped();
    form_.chooseJobOrder(CBCOMM->currentText().toStdString());
    showValues();
  });
  connect(CBGIUST, &QComboBox::activated, this, [this] {
    readTyped();
    // The form receives the item rebuilt from the shown description and the code stored with it.
    form_.chooseJustification({CBGIUST->currentText().toStdString(), CBGIUST->currentData().toString().toStdString()});
    showValues();
  });
  // setChecked in showValues also emits toggled; showing_ stops that echo from reaching the form
  // as a second choice.
  connect(CBASS, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_)
      return;
    readTyped();
    form_.setJustified(on);
    showValues();
  });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });

  // Enabling is set once from what the form loaded; afterwards showValues changes only the
  // justification controls.
  showValues();
  CBNOME->setEnabled(form_.employeeEnabled);
  SALVABUTTON->setEnabled(form_.saveEnabled);
  CBASS->setEnabled(form_.boxEnabled);
  setWindowTitle(qs(form_.caption));
  (form_.employeeEnabled ? static_cast<QWidget *>(CBNOME) : CBCOMM)->setFocus();
  // With Salva disabled the inputs are made read-only as well, Abbandona being passed along so the
  // dialog can still be left.
  if (!form_.saveEnabled)
    setInputsReadOnly(this, ABBANDONABUTTON);
}

// Lists are matched by their text: a value missing from a list makes findText return -1, which
// leaves that list with no current item.
void PRESFORM::showValues() {
  showing_ = true;
  const PresFormEntries &e = form_.entries;
  CBNOME->setCurrentIndex(CBNOME->findText(qs(e.nome)));
  CCOD->setText(qs(form_.code));
  CBCOMM->setCurrentIndex(CBCOMM->findText(qs(e.descom)));
  CCOMM->setText(qs(e.comm));
  CLINEA->setText(qs(e.linea));
  CCAT->setText(qs(e.cat));
  CCANT->setText(qs(e.cant));
  CBASS->setChecked(e.justified);
  CGIASS->setText(qs(e.gass));
  CBGIUST->setCurrentIndex(CBGIUST->findText(qs(e.desas)));
  CFROMDATA->setText(qs(e.fromDate));
  CTODATA->setText(qs(e.toDate));
  CORE->setText(qs(form_.ore));
  CMIN->setText(qs(form_.min));
  COREC->setText(qs(e.hours));
  CMINC->setText(qs(e.minutes));
  // Runs after the box is set, so the justification controls follow the tick just shown.
  enableJustification();
  showing_ = false;
}

void PRESFORM::enableJustification() {
  const bool on = form_.justificationEnabled();
  for (QWidget *w : std::initializer_list<QWidget *>{CGIASS, CBGIUST, FTPRO, CFROMDATA, FTAL, CTODATA})
    w->setEnabled(on);
}

// Copies only the fields the user types into; list choices and the tick reach the form through
// their own handlers.
void PRESFORM::readTyped() {
  PresFormEntries &e = form_.entries;
  e.cant = CCANT->text().toStdString();
  e.hours = COREC->text().toStdString();
  e.minutes = CMINC->text().toStdString();
  // An input mask shows its separators also when nothing was typed.
  auto date = [](const QLineEdit *d) {
    const QString t = d->text();
    // Under the 99/99/99 mask an empty field reads as spaces around two slashes; trimmed, that is
    // "//", passed on as an empty string so the form sees no date.
    return t.trimmed() == QStringLiteral("//") ? std::string() : t.toStdString();
  };
  e.fromDate = date(CFROMDATA);
  e.toDate = date(CTODATA);
}

// When the form's Salva fails the dialog stays open with everything as typed; nothing is
// repainted.
void PRESFORM::SALVA() {
  readTyped();
  if (form_.SALVA())
    closeWindow(QDialog::Accepted);
}

void PRESFORM::ABBANDONA() {
  form_.ABBANDONA();
  closeWindow();
}

} // namespace vdz
