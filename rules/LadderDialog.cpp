#include "rules/LadderDialog.h"
#include "widgets/Inputs.h"

#include "platform/xbase.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace vdz {
namespace {

// Minutes: digits only, right-aligned; the ladder's fields hold three.
QLineEdit *minutesEdit(QWidget *parent, const char *name, QRect where) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(where);
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->setMaxLength(3);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  return e;
}

} // namespace

RITSET::RITSET(QWidget *owner, const std::vector<std::string> &args)
    : FormWindow(owner, "RitSet", QSize(156, 96)) {
  setWindowTitle(QStringLiteral("Impostazione penalità"));
  buttonBar(this, dlu(2, 0, 150, 32));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QString(), dlu(36, 7, 24, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(64, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina ritardo"), dlu(92, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(120, 7, 24, 22));
  placeLabel(this, "FIXEDTEXT1", QStringLiteral("Ritardo"), dlu(20, 48, 32, 11));
  CRIT = minutesEdit(this, "CRIT", dlu(64, 48, 33, 11));
  placeLabel(this, "FIXEDTEXT3", QStringLiteral("minuti"), dlu(112, 48, 32, 11));
  placeLabel(this, "FIXEDTEXT2", QStringLiteral("Penalità"), dlu(16, 73, 32, 12));
  CPEN = minutesEdit(this, "CPEN", dlu(64, 73, 33, 12));
  placeLabel(this, "FIXEDTEXT4", QStringLiteral("minuti"), dlu(112, 73, 32, 12));

  setTabOrder(CRIT, CPEN);
  setTabOrder(CPEN, SALVABUTTON);
  setTabOrder(SALVABUTTON, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  POSTINIT(args);
}

void RITSET::POSTINIT(const std::vector<std::string> &args) {
  NAPP = 0;
  if (args.size() < 3) {
    NAPP = 1;
    NUOVOBUTTON->setEnabled(false);
  } else {
    SRIT = AllTrim(args[1]);
    SPEN = AllTrim(args[2]);
    CRIT->setText(QString::fromStdString(SRIT));
    CPEN->setText(QString::fromStdString(SPEN));
  }
  CRIT->setFocus();
}

void RITSET::NUOVO() {
  NAPP = 1;
  NUOVOBUTTON->setEnabled(false);
  CRIT->clear();
  CPEN->clear();
  CRIT->setFocus();
}

void RITSET::SALVA() {
  // A delay of 0 is no step of the ladder: the dialog waits for one.
  if (!(Val(CRIT->text().toStdString()) > 0))
    return;
  LOK = true;
  SRIT = CRIT->text().toStdString();
  SPEN = CPEN->text().toStdString();
  closeWindow(QDialog::Accepted);
}

void RITSET::ELIMINA() {
  LOK = true;
  NAPP = 2;
  closeWindow(QDialog::Accepted);
}

void RITSET::ABBANDONA() {
  LOK = false;
  closeWindow();
}

} // namespace vdz
