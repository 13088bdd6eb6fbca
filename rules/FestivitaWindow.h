#pragma once
// FESTIVITA, the window "Tabella Festività": the holidays in calendar order,
// a name and a day/month to add one, and the delete of the selected one.
#include "rules/Codes.h"
#include "widgets/WindowBase.h"

#include <memory>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;
namespace widgets {
class TOLVANESLE;
}

class FESTIVITA : public ListWindow {
  Q_OBJECT
public:
  FESTIVITA();
  ~FESTIVITA() override;

  void POSTINIT();
  void SALVA();
  void ELIMINA();
  void ABBANDONA();

  tables::TableServer &server() { return *feste_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *SALVABUTTON = nullptr;
  QPushButton *ELIMINABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *FESTIVITA_BROWSE = nullptr;
  QLineEdit *CFESTA = nullptr;
  widgets::TOLVANESLE *CDATA = nullptr;

private:
  std::unique_ptr<tables::FESTE> feste_;
};

} // namespace vdz
