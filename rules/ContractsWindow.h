#pragma once
// CONTRA, the contract list "Contratti": the contracts by description or by
// code, searched as typed, with the contract form for a new or the current
// contract, Elimina and Stampa.
#include <QWidget>

#include "rules/Contracts.h"
#include "tables/TableServer.h"
#include "widgets/WindowBase.h"

#include <memory>
#include <string>
#include <string_view>

class QFrame;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;

// The writer of the contract print: the contract report unless another is
// set (nullptr puts the report back).
void setContractPrinter(ContractPrinter printer);

class CONTRA : public ListWindow {
  Q_OBJECT
public:
  CONTRA();
  ~CONTRA() override;

  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void STAMPA();
  void ABBANDONA();
  // The contract form in mode "S" (new) or "M" (the current contract).
  void EDITFORM(std::string_view mode);
  // A search edit's text changed.
  void EDITCHANGE(QLineEdit *edit);

  tables::CONTR &server() { return *server_; }

  QPushButton *STAMPABUTTON = nullptr, *NUOVOBUTTON = nullptr, *MODIFICABUTTON = nullptr,
              *ELIMINABUTTON = nullptr, *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  QLineEdit *CCODCO = nullptr, *CDESCO = nullptr;
  DATABROWSER *CONTRABROW = nullptr;

private:
  void POSTINIT();

  std::unique_ptr<tables::CONTR> server_;
};

// Makes "&Contratti" live: window class "CONTRA".
void registerContractWindows();

} // namespace vdz
