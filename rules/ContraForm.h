#pragma once
// CONTRAFORM, the contract form: code, description, schedule type, the week
// of seven days, weekly hours, entry/exit correction, daily rounding and
// deduction, overtime and, in RITBROW, the contract's lateness ladder. It
// works on its list's CONTR server; the ladder on a RIT server of its own.
#include <QWidget>

#include "rules/Contracts.h"
#include "tables/TableServer.h"
#include "widgets/WindowBase.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;
namespace widgets {
class TOLVANESLE;
}

class CONTRAFORM : public FormWindow {
  Q_OBJECT
public:
  // `args`: code, description and mode ("S" new, "M" the server's current
  // contract), codes and descriptions trimmed.
  CONTRAFORM(QWidget *owner, tables::CONTR &server, const std::vector<std::string> &args);
  ~CONTRAFORM() override;

  // Band headers, daily totals and ladder, band edits: by schedule type.
  void SETTURN();
  void ENABLETOTG();
  void ENABLEORA();
  // A pick in the type list.
  void LISTBOXSELECT();
  // A click on the early-entry box.
  void BUTTONCLICK();
  // Saves; with `closeAfter` the lock goes back and the form closes. TRUE
  // when the contract was written.
  bool SALVA(bool closeAfter = true);
  // Saves, then one change of the lateness ladder through RITSET.
  void EDITRIT();
  void ABBANDONA();

  // What the save reads from the controls.
  ContractInput input() const;

  int scheduleType() const { return type_; }
  const std::string &mode() const { return mode_; }
  // The code this form's save gave the new contract; "" when it was typed
  // or nothing was saved.
  const std::string &automaticCode() const { return automaticCode_; }
  bool ready() const { return ready_; }
  bool lockRefused() const { return lockRefused_; }
  tables::RIT &ladder() { return *rit_; }

  QLabel *SC_CODCO = nullptr, *SC_DESCO = nullptr, *FTTOR = nullptr, *SC_ORESET = nullptr;
  QLineEdit *CCODCO = nullptr, *CDESCO = nullptr;
  QComboBox *CBTOR = nullptr;
  std::array<widgets::TOLVANESLE *, 7> CMIN{}, CMOUT{}, CPIN{}, CPOUT{}, COREG{}; // [d - 1], 1 = Sunday
  std::array<QLineEdit *, 7> CPAUS{};
  std::array<QLabel *, 7> FTG{};
  QLabel *FTMATT = nullptr, *FTPOM = nullptr, *FTMIN = nullptr, *FTMOUT = nullptr, *FTMIN1 = nullptr,
         *FTMOUT1 = nullptr, *FTPAUSA = nullptr, *FTOREG = nullptr;
  widgets::TOLVANESLE *CORESET = nullptr;
  QGroupBox *GBORARIO = nullptr, *GBINOUT = nullptr, *GBTOTG = nullptr, *GBSTRA = nullptr, *GBRIT = nullptr;
  QCheckBox *CBINANT = nullptr, *CBINTSTRA = nullptr;
  QLabel *FTROUNDIN = nullptr, *FTROUNDOR = nullptr, *FTDECUG = nullptr, *FTOLTRE = nullptr, *FTMINSTR = nullptr;
  QComboBox *CBROUNDIN = nullptr, *CBROUNDOR = nullptr;
  QLineEdit *CDECUG = nullptr, *CTSTRA = nullptr;
  QPushButton *AIUTOBUTTON = nullptr, *EDITRITBUTTON = nullptr, *SALVABUTTON = nullptr, *ABBANDONABUTTON = nullptr;
  DATABROWSER *RITBROW = nullptr;

private:
  void build();
  void POSTINIT(const std::vector<std::string> &args);
  void load();
  void scopeLadder(const std::string &code);
  void releaseLock();

  tables::CONTR &server_;
  std::unique_ptr<tables::RIT> rit_;
  int type_ = 2;
  std::string mode_;
  bool ready_ = false;
  bool lockRefused_ = false;
  bool lockTaken_ = false;
  uint32_t record_ = 0;
  std::string code_; // CODCO as stored, once there is a record
  std::string automaticCode_;
};

} // namespace vdz
