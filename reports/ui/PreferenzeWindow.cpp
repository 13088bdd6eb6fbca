/*
 * Builds the preferences dialog and moves PREFVALUES between it and storage. The constructor lays
 * out the fields, sets the tab order and wires the three buttons. It then fills the contract box
 * from contractDescriptions and calls POSTINIT, which loads the stored values with PREFLOAD. SALVA
 * reads the fields back through values() and lets PREFCHECK refuse them with a field and a
 * message. It then saves with PREFSAVE and closes only when both the check and the save pass.
 * registerPreferenzeWindow registers the window class so the main window can open it modally.
 */
#include "reports/ui/PreferenzeWindow.h"
#include "widgets/Inputs.h"

#include "platform/outside/messages.h"
#include "shell/ui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vdz::reports {
namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }
std::string s(const QString &t) { return t.toStdString(); }

// Like the other edits, the result is owned by `parent`; only day and month are entered here.
QLineEdit *dayEdit(QWidget *parent, const char *name, QRect where) {
  QLineEdit *e = placeEdit(parent, name, where);
  // The picture 99/99: day and month, the separator fixed.
  setEditMask(e, QStringLiteral("00/00"));
  return e;
}

QGroupBox *group(QWidget *parent, const char *name, const char *title, QRect where) {
  auto *g = new QGroupBox(QString::fromUtf8(title), parent);
  g->setObjectName(QLatin1String(name));
  g->setGeometry(where);
  return g;
}

} // namespace

PREFERENZE::PREFERENZE(QWidget *owner) : FormWindow(owner, "Preferenze", QSize(236, 196)) {
  setWindowTitle(QStringLiteral("Preferenze"));
  setHelpTopic("Preferenze");
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  GB1 = buttonBar(this, dlu(6, 0, 224, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(12, 7, 24, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(172, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(200, 7, 24, 22));

  CBAUTOSCAN = new QCheckBox(QString::fromUtf8("Scansione terminali all'avvio"), this);
  CBAUTOSCAN->setObjectName(QStringLiteral("CBAUTOSCAN"));
  CBAUTOSCAN->setGeometry(dlu(12, 40, 150, 11));
  FTVER1 = placeLabel(this, "FTVER1", "Verifica caporeparto per", dlu(12, 58, 108, 12));
  CNSETT = placeEdit(this, "CNSETT", dlu(122, 57, 20, 12));
  FTVER2 = placeLabel(this, "FTVER2", "settimane", dlu(148, 58, 50, 12));

  GBOREST = group(this, "GBOREST", "Orario estivo", dlu(6, 76, 224, 50));
  SCDAL = placeLabel(this, "SCDAL", "dal", dlu(14, 90, 14, 12));
  CFROMDATA = dayEdit(this, "CFROMDATA", dlu(30, 89, 28, 12));
  SCAL = placeLabel(this, "SCAL", "al", dlu(66, 90, 10, 12));
  CTODATA = dayEdit(this, "CTODATA", dlu(78, 89, 28, 12));
  FIXEDTEXT5 = placeLabel(this, "FIXEDTEXT5", "Contratto", dlu(14, 107, 40, 12));
  CBCONTR = new QComboBox(this);
  CBCONTR->setObjectName(QStringLiteral("CBCONTR"));
  CBCONTR->setGeometry(dlu(56, 106, 166, 12));

  GBEXPD = group(this, "GBEXPD", "Esportazione dati", dlu(6, 132, 224, 56));
  FTCODIT = placeLabel(this, "FTCODIT", "Codice ditta", dlu(14, 147, 80, 12));
  CCODIT = placeEdit(this, "CCODIT", dlu(98, 146, 40, 12));
  FTPATH = placeLabel(this, "FTPATH", "Cartella esportazione", dlu(14, 166, 82, 12));
  CPATH = placeEdit(this, "CPATH", dlu(98, 165, 124, 12));

  // Tab runs through the fields top to bottom, then the buttons.
  QWidget *order[] = {CBAUTOSCAN, CNSETT, CFROMDATA, CTODATA, CBCONTR, CCODIT, CPATH,
                      SALVABUTTON, ABBANDONABUTTON, AIUTOBUTTON};
  // Each widget is chained to the next: Tab from CPATH goes to Salva, and Tab from Abbandona goes
  // to Aiuto.
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });

  // The contract list must be filled before POSTINIT, whose findText can match the stored contract
  // only against these entries.
  for (const std::string &description : contractDescriptions())
    CBCONTR->addItem(q(description));
  POSTINIT();
}

void PREFERENZE::POSTINIT() {
  const PREFVALUES v = PREFLOAD();
  CPATH->setText(q(v.path));
  CBAUTOSCAN->setChecked(v.autoScan);
  CCODIT->setText(q(v.companyCode));
  CFROMDATA->setText(q(v.fromDay));
  CTODATA->setText(q(v.toDay));
  // An empty contract leaves no selection (-1), and so does a stored contract missing from the
  // list, since findText then returns -1.
  CBCONTR->setCurrentIndex(v.contract.empty() ? -1 : CBCONTR->findText(q(v.contract)));
  CNSETT->setText(q(v.weeks));
  CBAUTOSCAN->setFocus();
}

PREFVALUES PREFERENZE::values() const {
  PREFVALUES v;
  v.path = s(CPATH->text());
  v.autoScan = CBAUTOSCAN->isChecked();
  v.weeks = s(CNSETT->text());
  v.fromDay = s(CFROMDATA->text());
  v.toDay = s(CTODATA->text());
  // No selection becomes an empty contract, the reverse of what POSTINIT does on load.
  v.contract = CBCONTR->currentIndex() < 0 ? std::string() : s(CBCONTR->currentText());
  v.companyCode = s(CCODIT->text());
  return v;
}

void PREFERENZE::SALVA() {
  const PREFVALUES v = values();
  if (const std::optional<PrefRefusal> refused = PREFCHECK(v)) {
    // Refusals for the three named fields focus that field; any other refusal focuses the company
    // code.
    QWidget *field = refused->field == PrefField::CFROMDATA ? static_cast<QWidget *>(CFROMDATA)
                     : refused->field == PrefField::CTODATA ? static_cast<QWidget *>(CTODATA)
                     : refused->field == PrefField::CBCONTR ? static_cast<QWidget *>(CBCONTR)
                                                            : static_cast<QWidget *>(CCODIT);
    field->setFocus();
    // The focus is set before the error message appears, and the window stays open for the
    // correction.
    outside::Error(static_cast<const QWidget *>(this), refused->message);
    return;
  }
  // PREFSAVE returns an empty string on success; any other text is turned into the message by
  // prefSaveFailure.
  const std::string failed = PREFSAVE(v);
  if (!failed.empty()) {
    outside::Error(static_cast<const QWidget *>(this), prefSaveFailure(failed));
    return;
  }
  closeWindow(QDialog::Accepted);
}

void PREFERENZE::ABBANDONA() { closeWindow(); }

void registerPreferenzeWindow() {
  // The string argument of the opener is not used; each call shows a new modal window on the
  // stack.
  MAINWINDOW::registerWindowClass("PREFERENZE", [](MAINWINDOW &owner, std::string_view) {
    PREFERENZE window(&owner);
    window.exec();
  });
}

} // namespace vdz::reports
