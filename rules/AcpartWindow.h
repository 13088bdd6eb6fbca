#pragma once
// ACPART, the list "Uscite particolari", and ACCFORM, the small dialog that
// takes a special exit's code and description.
#include "rules/Codes.h"
#include "widgets/WindowBase.h"

#include <memory>
#include <string>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;

// What ACCFORM is given: code, description and the paid flag.
struct AccValues {
  std::string code;
  std::string description;
  bool retr = false;
};

class ACCFORM : public FormWindow {
  Q_OBJECT
public:
  ACCFORM(QWidget *owner, AccValues values);

  void POSTINIT();
  void SALVA();
  void ABBANDONA();

  // Read by the caller once the dialog has closed.
  bool LOK = false;
  std::string SCOD;
  std::string SDESC;

  QGroupBox *GB1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr;
  QPushButton *SALVABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QLineEdit *CCOD = nullptr;
  QLineEdit *CDESC = nullptr;

private:
  AccValues values_;
};

class ACPART : public ListWindow {
  Q_OBJECT
public:
  ACPART();
  ~ACPART() override;

  void POSTINIT();
  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void ABBANDONA();
  void EDITFORM(const std::string &mode);

  tables::TableServer &server() { return *apart_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *NUOVOBUTTON = nullptr;
  QPushButton *MODIFICABUTTON = nullptr;
  QPushButton *ELIMINABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *ACCBROW = nullptr;

private:
  void setRowButtons(bool on);

  std::unique_ptr<tables::APART> apart_;
};

} // namespace vdz
