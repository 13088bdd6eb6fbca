/*
 * A modal dialog lists the printers the printer library reports, sorted, in a combo box, and
 * preselects the current default. On confirm it asks the library to make the chosen printer the
 * default and warns if that fails. The constructor fills the list through PRINTERLIST before it
 * calls POSTINIT, so the default can only be found once the items exist. registerPrinterWindow
 * binds the window class "STAMPANTE" to a function that runs the dialog on the stack until it
 * closes.
 */
#include "reports/ui/Stampante.h"

#include "platform/outside/messages.h"
#include "platform/printers/printers.h"
#include "shell/ui/MainWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

namespace vdz {

STAMPANTE::STAMPANTE(QWidget *owner) : FormWindow(owner, "STAMPANTE", QSize(126, 59)) {
  setWindowTitle(QStringLiteral("Selezione stampante"));
  setHelpTopic("Stampante");
  GROUPBOX1 = buttonBar(this, dlu(8, 0, 110, 32), "GROUPBOX1");
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(12, 7, 24, 22));
  CONFERMABUTTON =
      imageButton(this, "CONFERMA", "SALVA", QStringLiteral("Conferma l' operazione"), dlu(62, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(89, 7, 24, 22));
  CBPRINTERS = new QComboBox(this);
  CBPRINTERS->setObjectName(QStringLiteral("CBPRINTERS"));
  CBPRINTERS->setGeometry(dlu(8, 41, 110, 12));
  CBPRINTERS->setMaxVisibleItems(6);

  std::vector<std::string> names = PRINTERLIST();
  // std::sort on std::string compares byte by byte, so for example "Zeta" comes before "alfa".
  std::sort(names.begin(), names.end());
  for (const std::string &n : names)
    CBPRINTERS->addItem(QString::fromStdString(n));

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(CONFERMABUTTON, &QPushButton::clicked, this, [this] { CONFERMA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  setTabOrder(CBPRINTERS, CONFERMABUTTON);
  setTabOrder(CONFERMABUTTON, ANNULLABUTTON);
  setTabOrder(ANNULLABUTTON, AIUTOBUTTON);
  CBPRINTERS->setFocus();
  POSTINIT();
}

std::vector<std::string> STAMPANTE::PRINTERLIST() const { return printers::GETPRINTERLIST(); }

void STAMPANTE::POSTINIT() {
  // findText gives -1 when the default is not among the items. That leaves currentText empty,
  // which CONFERMA treats as "no choice".
  CBPRINTERS->setCurrentIndex(CBPRINTERS->findText(QString::fromStdString(printers::GETDEFPRINTER())));
}

void STAMPANTE::CONFERMA() {
  const std::string name = CBPRINTERS->currentText().toStdString();
  // Without a choice there is nothing to set; the default stays as it is.
  if (!name.empty() && !printers::SETDEFPRINTER(name))
    outside::Warning(this, "Impossibile impostare " + name + " come stampante predefinita.");
  // Closes as accepted even after the warning; the registered caller below does not read exec's
  // result.
  closeWindow(QDialog::Accepted);
}

void STAMPANTE::ANNULLA() { closeWindow(QDialog::Rejected); }

void registerPrinterWindow() {
  MAINWINDOW::registerWindowClass("STAMPANTE", [](MAINWINDOW &owner, std::string_view) {
    // exec blocks until one of the buttons calls closeWindow, and the dialog is destroyed when the
    // function returns.
    STAMPANTE dialog(&owner);
    dialog.exec();
  });
}

} // namespace vdz
