#pragma once
// RITSET, "Impostazione penalità": asks for one delay of the lateness ladder
// and its penalty. The caller reads LOK, NAPP, SRIT and SPEN once it closes.
#include <QWidget>

#include "widgets/WindowBase.h"

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace vdz {

class RITSET : public FormWindow {
  Q_OBJECT
public:
  // `args`: {code} for a new row, {code, delay, penalty} to change the
  // selected one.
  RITSET(QWidget *owner, const std::vector<std::string> &args);

  void NUOVO();
  void SALVA();
  void ELIMINA();
  void ABBANDONA();

  bool LOK = false;
  int NAPP = 0;
  std::string SRIT;
  std::string SPEN;

  QPushButton *NUOVOBUTTON = nullptr, *SALVABUTTON = nullptr, *ELIMINABUTTON = nullptr,
              *ABBANDONABUTTON = nullptr;
  QLineEdit *CRIT = nullptr, *CPEN = nullptr;

private:
  void POSTINIT(const std::vector<std::string> &args);
};

} // namespace vdz
