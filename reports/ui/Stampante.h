#pragma once
// STAMPANTE: picks the system's default printer, the one reports are printed
// on. The choice is the user's, for every program, not a setting of ours.
#include "widgets/WindowBase.h"

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace vdz {

class STAMPANTE : public FormWindow {
  Q_OBJECT
public:
  explicit STAMPANTE(QWidget *owner);

  std::vector<std::string> PRINTERLIST() const;
  // Shows the current default selected (nothing selected when it is not listed).
  void POSTINIT();
  // Makes the chosen printer the default and closes; an empty choice changes nothing.
  void CONFERMA();
  void ANNULLA();

  QGroupBox *GROUPBOX1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;
  QPushButton *CONFERMABUTTON = nullptr;
  QPushButton *ANNULLABUTTON = nullptr;
  QComboBox *CBPRINTERS = nullptr;
};

// The window class "STAMPANTE" of the main window's menu.
void registerPrinterWindow();

} // namespace vdz
