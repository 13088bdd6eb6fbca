#pragma once
// The maintenance dialog MANUSYS and the backup dialog SBACK, and their
// registration as window classes of the main window.
#include "widgets/WindowBase.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vdz {

class MANUSYS : public FormWindow {
  Q_OBJECT
public:
  // `noTerminals`: the terminal list is empty.
  MANUSYS(QWidget *owner, bool noTerminals);

  void AVVIA();
  void ANNULLA();

  // Read by the caller once the dialog has closed.
  bool LOK = false;
  bool LINDICI = false, LDELEXP = false, LTIMES = false, LDELREC = false;

  QCheckBox *CBINDICI, *CBDELEXP, *CBTIMES, *CBDELREC;
  QGroupBox *GB1, *GBTER;
  QPushButton *ANNULLABUTTON, *AVVIABUTTON;

private:
  void POSTINIT(bool noTerminals);
};

class SBACK : public FormWindow {
  Q_OBJECT
public:
  explicit SBACK(QWidget *owner);

  void CONFERMA();
  void ANNULLA();

  QGroupBox *GB1;
  QPushButton *AIUTOBUTTON, *CONFERMABUTTON, *ANNULLABUTTON;
  QRadioButton *RBDISK, *RBMAST;
  QLineEdit *SLDISK; // the target folder
  QLabel *FTMSG;
  QProgressBar *BAR; // the bytes copied

private:
  void POSTINIT();
  bool running_ = false;
};

// MANUSYS runs the maintenance it was confirmed for; SBACK is the backup.
void registerMaintenanceWindows();

} // namespace vdz
