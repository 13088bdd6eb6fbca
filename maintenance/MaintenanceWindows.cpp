/*
 * Provides the two maintenance dialogs and registers them as window classes of the main window.
 * MANUSYS gathers the maintenance choice: AVVIA copies the enabled, ticked boxes into its L fields
 * and sets LOK. The registered handler then reads these fields after exec returns and calls
 * runMaintenance. SBACK runs SBACKUP synchronously from CONFERMA, with hooks that feed the message
 * label and the progress bar. Its running_ flag blocks a second start and the cancel button while
 * a backup is under way.
 */
#include "maintenance/MaintenanceWindows.h"

#include "acquisition/Terminals.h"
#include "maintenance/Backup.h"
#include "maintenance/Maintenance.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace vdz {

namespace {

// The length is passed explicitly, so the view needs no terminator.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The caption text is taken as UTF-8.
QCheckBox *checkBox(QWidget *parent, const char *name, const char *text, QRect where) {
  auto *c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(where);
  return c;
}

} // namespace

MANUSYS::MANUSYS(QWidget *owner, bool noTerminals) : FormWindow(owner, "ManuSys", QSize(150, 128)) {
  setWindowTitle(QStringLiteral("Manutenzione"));
  GB1 = buttonBar(this, dlu(4, 0, 142, 32));
  AVVIABUTTON = imageButton(this, "AVVIA", "ESEGUI", QStringLiteral("Conferma l' operazione"), dlu(90, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(117, 7, 24, 22));
  CBINDICI = checkBox(this, "CBINDICI", "Ricostruzione indici", dlu(12, 40, 126, 12));
  CBDELEXP = checkBox(this, "CBDELEXP", "Elimina files di rilevazione", dlu(12, 56, 126, 12));
  GBTER = new QGroupBox(QStringLiteral("Terminali"), this);
  GBTER->setObjectName(QStringLiteral("GBTER"));
  GBTER->setGeometry(dlu(6, 74, 138, 48));
  CBTIMES = checkBox(this, "CBTIMES", "Imposta data e ora", dlu(12, 88, 126, 12));
  CBDELREC = checkBox(this, "CBDELREC", "Elimina vecchi records", dlu(12, 104, 126, 12));
  // Tab order: the boxes from the top, then the buttons.
  setTabOrder(CBINDICI, CBDELEXP);
  setTabOrder(CBDELEXP, CBTIMES);
  setTabOrder(CBTIMES, CBDELREC);
  setTabOrder(CBDELREC, AVVIABUTTON);
  setTabOrder(AVVIABUTTON, ANNULLABUTTON);
  connect(AVVIABUTTON, &QPushButton::clicked, this, [this] { AVVIA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  // Defaults are set before focus is given to the first box.
  POSTINIT(noTerminals);
  CBINDICI->setFocus();
}

void MANUSYS::POSTINIT(bool noTerminals) {
  // The index and file boxes always start ticked. The terminal boxes start ticked only when
  // terminals exist; otherwise they are left unticked and disabled along with their group.
  CBINDICI->setChecked(true);
  CBDELEXP->setChecked(true);
  if (noTerminals) {
    GBTER->setEnabled(false);
    CBTIMES->setEnabled(false);
    CBDELREC->setEnabled(false);
  } else {
    CBTIMES->setChecked(true);
    CBDELREC->setChecked(true);
  }
}

void MANUSYS::AVVIA() {
  LINDICI = CBINDICI->isChecked();
  LDELEXP = CBDELEXP->isChecked();
  // A disabled box never counts, whatever its tick state.
  LTIMES = CBTIMES->isEnabled() && CBTIMES->isChecked();
  LDELREC = CBDELREC->isEnabled() && CBDELREC->isChecked();
  // With nothing chosen the dialog stays open and LOK stays false.
  if (!(LINDICI || LDELEXP || LTIMES || LDELREC))
    return;
  LOK = true;
  closeWindow(QDialog::Accepted);
}

// Closes without setting LOK, so the registered handler runs nothing.
void MANUSYS::ANNULLA() { closeWindow(); }

SBACK::SBACK(QWidget *owner) : FormWindow(owner, "SBack", QSize(210, 116)) {
  setWindowTitle(QStringLiteral("Salvataggio dati"));
  setHelpTopic("Backup");
  GB1 = buttonBar(this, dlu(4, 0, 202, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  CONFERMABUTTON =
      imageButton(this, "CONFERMA", "ESEGUI", QStringLiteral("Conferma l' operazione"), dlu(150, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(177, 7, 24, 22));
  RBDISK = new QRadioButton(QStringLiteral("Cartella di destinazione"), this);
  RBDISK->setObjectName(QStringLiteral("RBDISK"));
  RBDISK->setGeometry(dlu(10, 40, 100, 12));
  RBMAST = new QRadioButton(QStringLiteral("Masterizzatore"), this);
  RBMAST->setObjectName(QStringLiteral("RBMAST"));
  RBMAST->setGeometry(dlu(120, 40, 80, 12));
  SLDISK = new QLineEdit(this);
  SLDISK->setObjectName(QStringLiteral("SLDISK"));
  SLDISK->setGeometry(dlu(10, 56, 190, 13));
  FTMSG = new QLabel(this);
  FTMSG->setObjectName(QStringLiteral("FTMSG"));
  FTMSG->setGeometry(dlu(10, 74, 190, 24));
  FTMSG->setWordWrap(true);
  QFont bold = FTMSG->font();
  bold.setPointSize(10);
  bold.setBold(true);
  FTMSG->setFont(bold);
  BAR = new QProgressBar(this);
  BAR->setObjectName(QStringLiteral("BAR"));
  BAR->setGeometry(dlu(10, 100, 190, 10));
  // The bar counts in thousandths of the bytes to copy.
  BAR->setRange(0, 1000);
  BAR->setValue(0);
  BAR->setTextVisible(false);
  setTabOrder(SLDISK, CONFERMABUTTON);
  setTabOrder(CONFERMABUTTON, ANNULLABUTTON);
  setTabOrder(ANNULLABUTTON, AIUTOBUTTON);
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(CONFERMABUTTON, &QPushButton::clicked, this, [this] { CONFERMA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  POSTINIT();
  SLDISK->setFocus();
}

void SBACK::POSTINIT() {
  RBDISK->setChecked(true);
  // No burning folder on this system: the choice stays off.
  RBMAST->setEnabled(false);
}

void SBACK::CONFERMA() {
  // Ignores a second confirm while a backup is still running.
  if (running_)
    return;
  running_ = true;
  CONFERMABUTTON->setEnabled(false);
  ANNULLABUTTON->setEnabled(false);
  BackupHooks hooks;
  hooks.message = [this](const std::string &text) { FTMSG->setText(qs(text)); };
  hooks.bytes = [this](std::uint64_t done, std::uint64_t total) {
    // For example, 512 bytes done of 2048 gives 250; a total of 0 gives 0, and min caps the value
    // at 1000.
    BAR->setValue(total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(1000, done * 1000 / total)));
  };
  // The folder text is trimmed before use; the call returns only when the backup ends.
  const BackupOutcome r = SBACKUP(SLDISK->text().trimmed().toStdString(), hooks);
  running_ = false;
  CONFERMABUTTON->setEnabled(true);
  ANNULLABUTTON->setEnabled(true);
  // A refused folder keeps the dialog open, showing the refusal, with focus back in the folder
  // field for another try.
  if (!r.refusal.empty()) {
    FTMSG->setText(qs(r.refusal));
    SLDISK->setFocus();
    return;
  }
  // A run that did not take place and was not refused leaves the dialog open, showing the last
  // message sent through the hooks.
  if (r.ran)
    closeWindow(QDialog::Accepted);
}

void SBACK::ANNULLA() {
  // Cancel does nothing while a backup is running.
  if (!running_)
    closeWindow();
}

void registerMaintenanceWindows() {
  MAINWINDOW::registerWindowClass("MANUSYS", [](MAINWINDOW &owner, std::string_view) {
    // The rebuild opens every table exclusively: none may be left to a window.
    owner.closeChildWindows();
    // The terminal boxes are disabled when GTERM lists no terminal.
    MANUSYS dialog(&owner, GTERM().empty());
    dialog.exec();
    // A cancelled or closed dialog runs nothing.
    if (!dialog.LOK)
      return;
    // The dialog is still in scope, so its fields are read after exec returns.
    const MaintenanceChoice choice{dialog.LINDICI, dialog.LDELEXP, dialog.LTIMES, dialog.LDELREC};
    // Everything that went wrong has been shown in the run's own boxes.
    [[maybe_unused]] const MaintenanceOutcome done = runMaintenance(choice, static_cast<const QWidget *>(&owner));
    // The keyboard goes back to the main window once the run's own windows
    // have gone; without this its menu keys stay dead until a click.
    owner.activateWindow();
  });
  MAINWINDOW::registerWindowClass("SBACK", [](MAINWINDOW &owner, std::string_view) {
    // The outcome is not read here: refusals and progress were shown inside the dialog itself.
    SBACK dialog(&owner);
    dialog.exec();
  });
}

} // namespace vdz
