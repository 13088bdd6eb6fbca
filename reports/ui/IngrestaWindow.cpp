/*
 * Builds the punch report dialog and makes one of its two reports. The constructor calls PREINIT
 * first so `months_` is ready for the month box. It then lays out the controls, wires the buttons
 * and calls POSTINIT with the viewer's date and employee name. BUTTONCLICK switches between the
 * month grid, which uses month and year, and the list of staff present, which uses the scan box
 * and drops the name from the caption. STAMPA checks the year, may ask the shell window to read
 * the terminals, and makes the report under a busy cursor. It then previews or prints the report
 * and closes the dialog.
 */
#include "reports/ui/IngrestaWindow.h"

#include "widgets/Inputs.h"
#include "widgets/QtText.h"

#include "attendance/IngressiWindow.h"
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "reports/PrIng.h"
#include "reports/PrPres.h"
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"
#include "tables/TableServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cctype>

namespace vdz {
namespace {

constexpr const char *kCaption = "Stampa ingressi e presenze ";


// The shell window that owns the viewer; the dialog asks it to read the
// terminals.
MAINWINDOW *shellWindowOf(QWidget *w) {
  // The parent chain is searched first, then every top-level widget; the result is nullptr when
  // neither holds a MAINWINDOW.
  for (QWidget *p = w; p; p = p->parentWidget())
    if (auto *m = qobject_cast<MAINWINDOW *>(p))
      return m;
  for (QWidget *t : QApplication::topLevelWidgets())
    if (auto *m = qobject_cast<MAINWINDOW *>(t))
      return m;
  return nullptr;
}

// The hourglass for as long as the report runs.
class BusyCursor {
public:
  // The cursor is restored in the destructor, so it comes back even if a report call throws;
  // copying is deleted so it is restored only once.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

// Trims the text and accepts only one to four digits, so signs, inner spaces or five digits fail
// before stoi, which then cannot overflow. " 0099 " gives 99, which is stored in `year` but
// rejected as below 1957.
bool validReportYear(const std::string &text, int &year) {
  const std::string t = AllTrim(text);
  if (t.empty() || t.size() > 4)
    return false;
  for (const char c : t)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  year = std::stoi(t);
  return year >= 1957 && year <= 2056;
}

INGRESTA::INGRESTA(QWidget *owner, tables::TableServer &server, const Date &date, const std::string &name)
    : FormWindow(owner, "IngreSta", QSize(236, 97)), server_(server) {
  // The months must be filled before the combo box loop below reads them.
  PREINIT();
  GB1 = buttonBar(this, dlu(6, 0, 226, 32));
  PREVIEWBUTTON = imageButton(this, "PREVIEW", "MONITOR", QStringLiteral("Visualizza il risultato"), dlu(148, 7, 24, 22));
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampa"), dlu(174, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(202, 7, 24, 22));
  RBMESE = new QRadioButton(QStringLiteral("Prospetto ingressi e uscite"), this);
  RBMESE->setObjectName(QStringLiteral("RBMESE"));
  RBMESE->setGeometry(dlu(12, 44, 110, 11));
  CBMESE = new QComboBox(this);
  CBMESE->setObjectName(QStringLiteral("CBMESE"));
  for (const std::string &m : months_)
    CBMESE->addItem(qs(m));
  CBMESE->setGeometry(dlu(128, 44, 56, 12));
  SLANNO = new QLineEdit(this);
  SLANNO->setObjectName(QStringLiteral("SLANNO"));
  SLANNO->setAlignment(Qt::AlignRight);
  SLANNO->setGeometry(dlu(192, 44, 27, 12));
  VSP1 = yearSpinner(this, "VSP1", dlu(220, 42, 11, 15), SLANNO);
  RBPRESENTI = new QRadioButton(QStringLiteral("Presenti"), this);
  RBPRESENTI->setObjectName(QStringLiteral("RBPRESENTI"));
  RBPRESENTI->setGeometry(dlu(12, 73, 60, 11));
  CBSCAN = new QCheckBox(QStringLiteral("Scansione terminali"), this);
  CBSCAN->setObjectName(QStringLiteral("CBSCAN"));
  CBSCAN->setGeometry(dlu(120, 73, 90, 12));

  connect(PREVIEWBUTTON, &QPushButton::clicked, this, [this] { PREVIEW(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(false); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  // Only clicks call BUTTONCLICK, so POSTINIT sets CBSCAN's state itself.
  connect(RBMESE, &QRadioButton::clicked, this, [this] { BUTTONCLICK(RBMESE); });
  connect(RBPRESENTI, &QRadioButton::clicked, this, [this] { BUTTONCLICK(RBPRESENTI); });
  POSTINIT(date, name);
}

void INGRESTA::PREINIT() {
  months_ = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
             "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
}

void INGRESTA::setCaption(bool withName) {
  // kCaption ends with a space, and the right-trimmed name is appended; without a name the title
  // keeps that trailing space.
  setWindowTitle(qs(std::string(kCaption) + (withName ? RTrim(name_) : std::string())));
}

void INGRESTA::POSTINIT(const Date &date, const std::string &name) {
  name_ = name;
  setCaption(true);
  RBMESE->setChecked(true);
  // Month 1 to 12 becomes combo index 0 to 11.
  CBMESE->setCurrentIndex(date.month() - 1);
  // A year outside the spinner's range still shows as it is.
  SLANNO->setText(QString::number(date.year()));
  // Scanning is on by default but can be changed only when "Presenti" is chosen.
  CBSCAN->setChecked(true);
  CBSCAN->setEnabled(false);
  RBMESE->setFocus();
}

void INGRESTA::BUTTONCLICK(QRadioButton *button) {
  const bool month = button == RBMESE;
  // The caption names the employee only for the month grid.
  setCaption(month);
  CBMESE->setEnabled(month);
  SLANNO->setEnabled(month);
  CBSCAN->setEnabled(!month);
}

void INGRESTA::PREVIEW() { STAMPA(true); }

void INGRESTA::ANNULLA() { closeWindow(); }

void INGRESTA::STAMPA(bool preview) {
  const bool month = RBMESE->isChecked();
  int year = 0;
  // Only the month grid needs a year; for "Presenti" `year` stays 0 and is never read.
  if (month && !validReportYear(SLANNO->text().toStdString(), year)) {
    outside::Error(static_cast<const QWidget *>(this), "Anno non valido");
    SLANNO->setFocus();
    return;
  }
  // The buttons are not turned back on, because the dialog closes on every path from here.
  PREVIEWBUTTON->setEnabled(false);
  STAMPABUTTON->setEnabled(false);
  ANNULLABUTTON->setEnabled(false);

  if (!month && CBSCAN->isChecked()) {
    // The acquisition window is modal: the report lists what it brought in.
    // The shell refuses it with its own warning where the level or the token
    // does not allow it; the report is made all the same.
    if (MAINWINDOW *shell = shellWindowOf(parentWidget()))
      shell->SCANWIN("P");
    else
      LOGG("e", "Lettura dei terminali non disponibile");
  }

  // The limit is read once, before the busy cursor, and goes to both reports.
  const reports::HEADLIMIT limit = reports::HEADLIMIT::forOperator();
  reports::ReportOutcome done;
  std::string file;
  {
    BusyCursor busy;
    if (month) {
      reports::OPZING o;
      o.period = CBMESE->currentText().toStdString() + " " + SLANNO->text().toStdString();
      // The combo index is 0-based, so 1 is added to get the month number.
      o.month = CBMESE->currentIndex() + 1;
      o.year = year;
      o.name = name_;
      o.limit = limit;
      // The reports receive only the table's folders and options; `file` is the name handed to
      // PROPFILE afterwards.
      file = G().DIRPROG + "PrIng.pdf";
      done = reports::punchGrid(server_.folders(), o);
    } else {
      file = G().DIRPROG + "PrRovu.pdf";
      done = reports::staffPresent(server_.folders(), limit);
    }
  }
  // Only what this run wrote whole is shown or printed.
  if (done) {
    // Preview passes the single name, and print passes the one-element list with 1.
    if (preview)
      PROPFILE(file);
    else
      PROPFILE(std::vector<std::string>{file}, 1);
  } else {
    LOGG("e", "Stampa ingressi e presenze non riuscita: " + done.reason);
  }
  // The dialog closes as accepted even after a failed report; the failure is only logged.
  closeWindow(QDialog::Accepted);
}

void registerPunchReportWindows() {
  // Each call opens a new modal dialog on the stack, which ends when exec() returns.
  setIngrestaOpener([](QWidget *owner, tables::TableServer &mopers, const Date &date, const std::string &name) {
    INGRESTA dialog(owner, mopers, date, name);
    dialog.exec();
  });
}

} // namespace vdz
