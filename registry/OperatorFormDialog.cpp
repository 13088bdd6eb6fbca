/*
 * Shows OperatorForm as a modal Qt dialog, mapping its fields to controls. openOperatorForm builds
 * the dialog on the caller's OPER server and reports whether it ended accepted. The constructor
 * lays out the controls, shows the form's values and applies its enable flags; Salva reads the
 * controls back, lets the form check and write, then either closes or moves the focus to the field
 * the form names. An event filter on the password edit brings back the repeat prompt when the
 * focus leaves it.
 */
#include "registry/OperatorFormDialog.h"
#include "widgets/Inputs.h"
#include "widgets/QtText.h"

#include "registry/OperatorForm.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vdz {
namespace {


// masked shows the password characters hidden; both password edits take at most 14 characters.
QLineEdit *boundedEdit(QWidget *parent, const char *name, QRect where, int maxLength, bool masked = false) {
  QLineEdit *e = placeEdit(parent, name, where);
  e->setMaxLength(maxLength);
  if (masked)
    e->setEchoMode(QLineEdit::Password);
  return e;
}

QGroupBox *group(QWidget *parent, const char *name, const QString &title, QRect where) {
  auto *g = new QGroupBox(title, parent);
  g->setObjectName(QLatin1String(name));
  g->setGeometry(where);
  return g;
}

} // namespace

// Only a successful Salva closes with Accepted; Abbandona closes with Rejected, so it returns
// false.
bool openOperatorForm(QWidget *owner, tables::OPER &server, std::string_view mode) {
  OPERATORI_FORM form(owner, server, std::string(mode));
  return form.exec() == QDialog::Accepted;
}

OPERATORI_FORM::OPERATORI_FORM(QWidget *owner, tables::OPER &server, std::string mode)
    // The form's refusals are its own boxes, so that the focus comes back
    // to it when they close.
    : FormWindow(owner, "Operatori_Form", QSize(224, 133)), form_(static_cast<QWidget *>(this), server, std::move(mode)) {
  setHelpTopic("operatori");
  GB1 = buttonBar(this, dlu(4, 0, 216, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(11, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(162, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(189, 7, 24, 22));
  SC_OPERATORE = placeLabel(this, "SC_OPERATORE", QStringLiteral("Operatore"), dlu(8, 46, 40, 10));
  COPERATORE = boundedEdit(this, "COPERATORE", dlu(49, 44, 93, 12), 15);
  SC_COD = placeLabel(this, "SC_COD", QStringLiteral("Codice"), dlu(168, 46, 28, 10));
  // The code takes at most two characters; the form pads it with padOperCod before comparing or
  // storing it.
  CCOD = boundedEdit(this, "CCOD", dlu(197, 44, 22, 12), 2);
  BBPSW = group(this, "BBPSW", QStringLiteral("Password"), dlu(8, 67, 106, 61));
  // A PSW holds the right letter and 14 more characters.
  CPSW = boundedEdit(this, "CPSW", dlu(14, 80, 93, 12), 14, true);
  // The repeat label starts blank and shows kRepeatLabel once the focus has left the password
  // edit.
  FT2PSW = placeLabel(this, "FT2PSW", QString(), dlu(17, 99, 85, 10));
  C2PSW = boundedEdit(this, "C2PSW", dlu(14, 109, 93, 12), 14, true);
  GBDIR = group(this, "GBDIR", QStringLiteral("Diritto di accesso"), dlu(123, 67, 97, 61));
  CBDIRITTI = new QComboBox(this);
  CBDIRITTI->setObjectName(QStringLiteral("CBDIRITTI"));
  CBDIRITTI->setGeometry(dlu(132, 83, 80, 13));
  // The items come from OperatorForm::rights(), so showValues can find the form's right among
  // them.
  for (const std::string &r : OperatorForm::rights())
    CBDIRITTI->addItem(qs(r));

  setTabOrder(COPERATORE, CCOD);
  setTabOrder(CCOD, CPSW);
  setTabOrder(CPSW, C2PSW);
  setTabOrder(C2PSW, CBDIRITTI);
  setTabOrder(CBDIRITTI, SALVABUTTON);
  setTabOrder(SALVABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  // Only the password edit is watched, for the focus-out handled in eventFilter.
  CPSW->installEventFilter(this);
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });

  // Values and flags come from form_, built before any control; in mode "M" name and code are
  // disabled, since only a new operator stores them.
  setWindowTitle(qs(form_.caption));
  showValues();
  SALVABUTTON->setEnabled(form_.saveEnabled);
  COPERATORE->setEnabled(form_.nameEnabled);
  CCOD->setEnabled(form_.nameEnabled);
  (form_.nameEnabled ? static_cast<QWidget *>(COPERATORE) : CPSW)->setFocus();
  // A form whose save is disabled shows every input read-only except Abbandona, so the operator
  // can still leave.
  if (!form_.saveEnabled)
    setInputsReadOnly(this, ABBANDONABUTTON);
}

// findText gives -1 for a right not among the items, which leaves no item chosen.
void OPERATORI_FORM::showValues() {
  COPERATORE->setText(qs(form_.name));
  CCOD->setText(qs(form_.code));
  CPSW->setText(qs(form_.password));
  C2PSW->setText(qs(form_.repeat));
  FT2PSW->setText(qs(form_.repeatLabel));
  CBDIRITTI->setCurrentIndex(CBDIRITTI->findText(qs(form_.right)));
}

void OPERATORI_FORM::readTyped() {
  form_.name = COPERATORE->text().toStdString();
  form_.code = CCOD->text().toStdString();
  form_.password = CPSW->text().toStdString();
  form_.repeat = C2PSW->text().toStdString();
  form_.right = CBDIRITTI->currentText().toStdString();
}

bool OPERATORI_FORM::eventFilter(QObject *watched, QEvent *event) {
  // Leaving the password asks for it once more.
  if (watched == CPSW && event->type() == QEvent::FocusOut)
    FT2PSW->setText(QString::fromUtf8(kRepeatLabel));
  // The event is passed on, so the edit still handles its own focus-out.
  return FormWindow::eventFilter(watched, event);
}

void OPERATORI_FORM::SALVA() {
  // readTyped comes first, because the form checks only the values it holds.
  readTyped();
  const bool saved = form_.SALVA();
  // The typed passwords leave the controls once the form has read them back
  // or refused them.
  CPSW->setText(qs(form_.password));
  C2PSW->setText(qs(form_.repeat));
  FT2PSW->setText(qs(form_.repeatLabel));
  if (saved) {
    closeWindow(QDialog::Accepted);
    return;
  }
  // On a refusal the focus goes to the field the form named; None leaves it where it is.
  switch (form_.focus) {
  case OperatorField::Name: COPERATORE->setFocus(); break;
  case OperatorField::Code: CCOD->setFocus(); break;
  case OperatorField::Password: CPSW->setFocus(); break;
  case OperatorField::None: break;
  }
  // Focus moved out of the password edit above must not bring the label back.
  FT2PSW->setText(qs(form_.repeatLabel));
}

// The form clears the typed passwords and releases its lock before the dialog ends rejected.
void OPERATORI_FORM::ABBANDONA() {
  form_.ABBANDONA();
  closeWindow(QDialog::Rejected);
}

} // namespace vdz
