#pragma once
// OPERATORI, the operator list "Operatori": a read-only browse of OPER with
// its own server (OPER_BROWSE), the form for a new or a changed operator and
// the deletion.
#include <QWidget>

#include "tables/TableServer.h"
#include "widgets/WindowBase.h"

#include <memory>
#include <string>

class QFrame;
class QGroupBox;
class QPushButton;

namespace vdz {

class DATABROWSER;

class OPERATORI : public ListWindow {
  Q_OBJECT
public:
  OPERATORI();
  ~OPERATORI() override;

  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void ABBANDONA();

  tables::OPER &server() { return *browseServer_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr; // id 100
  QPushButton *ELIMINABUTTON = nullptr;   // id 101
  QPushButton *AIUTOBUTTON = nullptr;     // id 103
  QPushButton *MODIFICABUTTON = nullptr;  // id 105
  QPushButton *NUOVOBUTTON = nullptr;     // id 106
  QFrame *AREA = nullptr;                 // id 104
  DATABROWSER *OPER_BROWSE = nullptr;

private:
  void EDITFORM();

  std::string mode_ = "S";
  std::unique_ptr<tables::OPER> own_;           // tells at opening whether the table is empty
  std::unique_ptr<tables::OPER> browseServer_;  // the list's, the form's and the deletion's
};

} // namespace vdz
