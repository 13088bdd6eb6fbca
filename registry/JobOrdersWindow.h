#pragma once
// COMMMAIN, the job-order window "Commesse": tabs "In Corso" and "Chiuse"
// over one browse of COMMESSE on order SPROT, scoped to the tab's state;
// and COMMDETT, the form that creates, changes or closes a job order.
#include <QWidget>

#include "widgets/WindowBase.h"

#include "registry/JobOrderForm.h"

#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace vdz {

class DATABROWSER;
class COMMMAIN;

class COMMDETT : public FormWindow {
  Q_OBJECT
public:
  COMMDETT(QWidget *owner, tables::COMMESSE &server, std::string mode, std::string tabState, COMMMAIN *window);

  JobOrderForm &form() { return form_; }
  void SALVA();
  void GESTIONE();
  void ABBANDONA();

  QGroupBox *GB1;
  QPushButton *AIUTOBUTTON, *GESTIONEBUTTON, *SALVABUTTON, *ABBANDONABUTTON;
  QLabel *SC_STATO;
  QLineEdit *CNPROT, *CDESCRIZ, *CINIZIO, *CSCADENZA;
  QComboBox *CBLINEA, *CBTIPO, *CBCANTIERE;
  QPlainTextEdit *CNOTE;

private:
  void readTyped();

  JobOrderForm form_;
  COMMMAIN *window_;
};

class COMMMAIN : public ListWindow {
  Q_OBJECT
public:
  COMMMAIN();
  ~COMMMAIN() override;

  void FILTRA();
  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void ABBANDONA();
  // The tab's state letter, "R" or "V".
  const std::string &stateLetter() const { return state_; }
  tables::COMMESSE &server() { return *server_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr, *NUOVOBUTTON = nullptr, *MODIFICABUTTON = nullptr,
              *ELIMINABUTTON = nullptr, *ABBANDONABUTTON = nullptr;
  QTabBar *TABCOM = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *COMMBROW = nullptr;

private:
  void EDITFORM(const std::string &mode);
  void enableButtons();

  std::unique_ptr<tables::COMMESSE> server_;
  std::string state_ = "R";
};

} // namespace vdz
