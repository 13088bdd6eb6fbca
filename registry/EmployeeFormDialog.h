#pragma once
// MAOPFORM, the employee form "Dettaglio Addetto": a new employee or the
// list's current one, with its photo and the link to the operator who is
// this employee. It writes through the list's own server.
#include "widgets/WindowBase.h"

#include "registry/EmployeeForm.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vdz {

// The open-file dialog of the photo choice: the chosen path, "" for none.
// Tests replace it; nullptr restores the system's dialog.
using PhotoFileDialog = std::function<QString(QWidget *owner, const QString &folder, const QString &filter)>;
void setPhotoFileDialog(PhotoFileDialog dialog);

// Opens the operator form on the operator table's server in mode "S" (a
// new operator) or "M" (the server's current one); TRUE when it saved.
// Tests replace it; nullptr restores the operator form itself.
using OperatorFormOpener = std::function<bool(QWidget *owner, tables::OPER &server, const std::string &mode)>;
void setOperatorFormOpener(OperatorFormOpener opener);

class MAOPFORM : public FormWindow {
  Q_OBJECT
public:
  // `saved` hears the record a save wrote, before the form closes.
  MAOPFORM(QWidget *owner, tables::TableServer &maccop, std::string mode,
           std::function<void(uint32_t recno)> saved = {});
  ~MAOPFORM() override;

  void SALVA();
  void ABBANDONA();
  void ALFOTO();
  void VISFOTO();
  void NOP() { EDIOP("S"); }
  void MOP() { EDIOP("M"); }
  void EDIOP(std::string mode);
  void ENABGRANT(bool on);
  // The operator combo's choice.
  void LISTBOXSELECT();

  const std::string &mode() const { return mode_; }
  const EmployeeLock &lock() const { return lock_; }
  // The form's values as SALVA would take them.
  EmployeeEntries entries() const;

  QGroupBox *GB1 = nullptr, *GBALLE = nullptr, *GBOPER = nullptr;
  QPushButton *AIUTOBUTTON = nullptr, *SALVABUTTON = nullptr, *ABBANDONABUTTON = nullptr;
  QPushButton *ALFOTOBUTTON = nullptr, *VISFOTOBUTTON = nullptr, *NOPBUTTON = nullptr, *MOPBUTTON = nullptr;
  QLabel *SC_COGNO = nullptr, *SC_ENOME = nullptr, *SC_SPEC = nullptr, *FTMATR = nullptr, *FTQUAL = nullptr;
  QLabel *FIXEDTEXT4 = nullptr, *FIXEDTEXT5 = nullptr, *FTSEDE = nullptr, *FIXEDTEXT3 = nullptr, *FTREP = nullptr;
  QLabel *FUSER = nullptr, *FTDIR = nullptr;
  QLineEdit *CCOGNO = nullptr, *CENOME = nullptr, *CCOD = nullptr, *CMATR = nullptr, *CQUALIF = nullptr;
  QLineEdit *CTEL = nullptr, *CFOTO = nullptr, *SLDIRITTI = nullptr;
  QComboBox *CBDITTA = nullptr, *CBCONTR = nullptr, *CBSEDE = nullptr, *CBREP = nullptr, *CBOPER = nullptr;
  QCheckBox *CBDIR = nullptr;

private:
  void build();
  void fillLists();
  void POSTINIT();
  void showEntries(const EmployeeEntries &e);
  void fillOperators(const std::vector<std::string> &names);
  const void *owner() const { return static_cast<const QWidget *>(this); }

  tables::TableServer &maccop_;
  std::string mode_;
  std::function<void(uint32_t)> saved_;
  EmployeeFormLists lists_;
  EmployeeLock lock_;
  bool closed_ = false;
};

} // namespace vdz
