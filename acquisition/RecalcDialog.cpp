#include "acquisition/RecalcDialog.h"

#include "acquisition/HourComputation.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/lookups/Lookups.h"
#include "shell/services/PeriodDates.h"
#include "shell/ui/Help.h"
#include "shell/ui/MainWindow.h"
#include "widgets/Inputs.h"
#include "widgets/QtText.h"
#include "widgets/WindowBase.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace vdz {
namespace {

constexpr const char *kCaption = "Ricalcolo ore presenza";
constexpr const char *kBadDate = "Data non corretta";
constexpr const char *kAsk = "Avviando il ricalcolo, le modifiche apportate e le ore\r"
                             "di presenza inserite manualmente andranno perdute !\r"
                             "Saranno conservate solo le ore con giustificativi.\r\r"
                             "Sei sicuro di voler continuare ?";

RecalcRun &recalcRun() {
  static RecalcRun run;
  return run;
}

// A date box with the picture 99/99/99: digits only, the separators fixed,
// 8 characters.
QLineEdit *dateEdit(QWidget *parent, const char *name, QRect where) {
  QLineEdit *e = placeEdit(parent, name, where);
  setEditMask(e, QStringLiteral("00/00/00"));
  return e;
}

// A typed date "dd/mm/yy"; what is no valid date is the empty date.
Date typedDate(const QLineEdit *e) { return Date::fromText(e->text().toStdString()); }

} // namespace

void setRecalcRun(RecalcRun run) { recalcRun() = std::move(run); }

RICALC::RICALC(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("Ricalc"));
  setModal(true);
  setWindowTitle(QString::fromUtf8(kCaption));
  setFixedSize(dlu(0, 0, 187, 97).size());
  QFont f(QStringLiteral("MS Shell Dlg"), 8);
  setFont(f);

  GB1 = buttonBar(this, dlu(4, 0, 180, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  CONFERMABUTTON =
      imageButton(this, "CONFERMA", "ESEGUI", QStringLiteral("Avvia il ricalcolo"), dlu(128, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(155, 7, 24, 22));
  SCDAL = placeLabel(this, "SCDAL", QStringLiteral("dal"), dlu(36, 44, 14, 12));
  CFROMDATA = dateEdit(this, "CFROMDATA", dlu(52, 44, 36, 12));
  SCAL = placeLabel(this, "SCAL", QStringLiteral("al"), dlu(94, 44, 10, 12));
  CTODATA = dateEdit(this, "CTODATA", dlu(104, 44, 37, 12));
  SC_NOME = placeLabel(this, "SC_NOME", QStringLiteral("Addetto"), dlu(8, 73, 28, 13));
  CBNOME = new QComboBox(this);
  CBNOME->setObjectName(QStringLiteral("CBNOME"));
  CBNOME->setGeometry(dlu(44, 73, 132, 12));
  CBNOME->setMaxVisibleItems(8);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(CONFERMABUTTON, &QPushButton::clicked, this, [this] { CONFERMA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });

  PREINIT();
  POSTINIT();
}

void RICALC::PREINIT() {
  employees_ = BOXADD();
  // The list is sorted as the control shows it; the leading blanks of the
  // "all employees" entry keep it first.
  std::vector<std::string> items = employees_;
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string &a, const std::string &b) { return Upper(a) < Upper(b); });
  CBNOME->clear();
  for (const auto &name : items)
    CBNOME->addItem(qs(name));
}

void RICALC::POSTINIT() {
  const Date today = clock::today();
  CFROMDATA->setText(qs(Date::fromYmd(today.year(), today.month(), 1).text()));
  CTODATA->setText(qs(today.text()));
  CBNOME->setCurrentIndex(CBNOME->findText(qs(kTuttiEntry)));
}

void RICALC::CONFERMA() {
  if (running_)
    return;
  running_ = true;
  ANNULLABUTTON->setEnabled(false);
  setCursor(Qt::WaitCursor);

  const Date first = typedDate(CFROMDATA);
  const Date last = typedDate(CTODATA);
  std::string name = CBNOME->currentText().toStdString();
  if (name == kTuttiEntry)
    name.clear();

  bool done = false;
  switch (TESTDATE(first, last)) {
  case 1:
    CFROMDATA->setFocus();
    outside::Error(static_cast<const QWidget *>(this), kBadDate);
    break;
  case 2:
    CTODATA->setFocus();
    outside::Error(static_cast<const QWidget *>(this), kBadDate);
    break;
  default:
    if (outside::Conferma(static_cast<const QWidget *>(this), kAsk)) {
      if (recalcRun())
        recalcRun()(first, last, name);
      else
        CALCORE(first, last, name);
      done = true;
    }
    break;
  }

  running_ = false;
  ANNULLABUTTON->setEnabled(true);
  unsetCursor();
  if (done)
    accept();
}

void RICALC::ANNULLA() { QDialog::reject(); }

void RICALC::AIUTO() { showHelpTopic(this, "Ricalcolo"); }

void RICALC::reject() {
  if (!running_)
    QDialog::reject();
}

void registerRecalcWindows() {
  MAINWINDOW::registerWindowClass("RICALC", [](MAINWINDOW &owner, std::string_view) {
    RICALC dialog(&owner);
    dialog.exec();
  });
}

} // namespace vdz
