#pragma once
// PREFERENZE, the preferences window of the Services menu.
#include "reports/Preferenze.h"
#include "widgets/WindowBase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz::reports {

class PREFERENZE : public FormWindow {
  Q_OBJECT
public:
  explicit PREFERENZE(QWidget *owner);

  // Fills the fields from the stored settings.
  void POSTINIT();
  // Checks, saves and closes; a refused or failed save keeps the window open.
  void SALVA();
  void ABBANDONA();

  // What the fields hold now.
  PREFVALUES values() const;

  QPushButton *ABBANDONABUTTON = nullptr; // id 100
  QPushButton *SALVABUTTON = nullptr;     // id 101
  QPushButton *AIUTOBUTTON = nullptr;     // id 102
  QGroupBox *GB1 = nullptr;
  QCheckBox *CBAUTOSCAN = nullptr;
  QLabel *FTVER1 = nullptr;
  QLineEdit *CNSETT = nullptr;
  QLabel *FTVER2 = nullptr;
  QGroupBox *GBOREST = nullptr;
  QLabel *SCDAL = nullptr;
  QLineEdit *CFROMDATA = nullptr;
  QLabel *SCAL = nullptr;
  QLineEdit *CTODATA = nullptr;
  QLabel *FIXEDTEXT5 = nullptr;
  QComboBox *CBCONTR = nullptr;
  QGroupBox *GBEXPD = nullptr;
  QLabel *FTCODIT = nullptr;
  QLineEdit *CCODIT = nullptr;
  QLabel *FTPATH = nullptr;
  QLineEdit *CPATH = nullptr;
};

// Makes the menu command "&Preferenze" live: window class "PREFERENZE".
void registerPreferenzeWindow();

} // namespace vdz::reports
