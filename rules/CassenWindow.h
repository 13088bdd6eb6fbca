#pragma once
// CASSEN, the list "Giustificativi e supplementi", with its searches by code
// and by description, and CASFORM, the form that creates or changes a code.
#include "rules/Codes.h"
#include "widgets/WindowBase.h"

#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vdz {

class DATABROWSER;
namespace coderows {
class RowLock;
}
namespace widgets {
class TOLVANESLE;
}

class CASFORM : public FormWindow {
  Q_OBJECT
public:
  CASFORM(QWidget *owner, tables::TableServer &caas, std::string mode);
  ~CASFORM() override;

  void POSTINIT();
  // Supplement settings enabled by the type shown.
  void MODICON();
  // A type was picked.
  void LISTBOXSELECT();
  // A threshold button was clicked.
  void BUTTONCLICK(QRadioButton *button);
  void SALVA();
  void ABBANDONA();

  // The last save's outcome (the list reads it once the form has closed).
  const CasSave &lastSave() const { return save_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;
  QPushButton *SALVABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QLineEdit *CCOD = nullptr;
  QLineEdit *CCODESP = nullptr;
  QLineEdit *CDESC = nullptr;
  QComboBox *CBTGIUST = nullptr;
  QGroupBox *GROUPBOX1 = nullptr;
  QLabel *FTGAPP = nullptr;
  QComboBox *CBGAPP = nullptr;
  QRadioButton *RBOREB = nullptr;
  QRadioButton *RBOREC = nullptr;
  QRadioButton *RBORES = nullptr;
  widgets::TOLVANESLE *COREST = nullptr;
  QLabel *FTDALLE = nullptr;
  widgets::TOLVANESLE *CDALLE = nullptr;
  QLabel *FTALLE = nullptr;
  widgets::TOLVANESLE *CALLE = nullptr;
  QLabel *FTSUP = nullptr;
  QLineEdit *CPERC = nullptr;
  QLabel *FTPERCN = nullptr;

private:
  CasEntries entries() const;

  tables::TableServer &caas_;
  std::string mode_;
  std::unique_ptr<coderows::RowLock> lock_;
  CasSave save_;
};

class CASSEN : public ListWindow {
  Q_OBJECT
public:
  CASSEN();
  ~CASSEN() override;

  void POSTINIT();
  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void ABBANDONA();
  void EDITFORM(const std::string &mode);
  // A search edit's text changed.
  void EDITCHANGE(QLineEdit *edit);

  tables::TableServer &server() { return *caas_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *NUOVOBUTTON = nullptr;
  QPushButton *MODIFICABUTTON = nullptr;
  QPushButton *ELIMINABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *CASBROW = nullptr;
  QLineEdit *CCODG = nullptr;
  QLineEdit *CDESG = nullptr;

private:
  void setRowButtons(bool on);
  void useOrder(const char *tag);

  std::unique_ptr<tables::CAAS> caas_;
};

// Makes "&Giustificativi e supplementi", "&Uscite particolari" and
// "&Festività" live: window classes "CASSEN", "ACPART" and "FESTIVITA".
void registerCodeWindows();

} // namespace vdz
