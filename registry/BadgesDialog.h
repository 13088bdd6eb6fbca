#pragma once
// TESSERE, the badge dialog "Stampa tessere": the employees handed over by
// the list move between "Addetti" and "Selezionati"; the badges may carry
// the photo and start at any label of the sheet, chosen in SELAB12.
#include "widgets/WindowBase.h"

#include "registry/Badges.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace vdz {

class SELAB12 : public QDialog {
  Q_OBJECT
public:
  explicit SELAB12(QWidget *owner);

  void SETLAB();
  void choose(int label);
  void ANNULLA() { accept(); }
  int NRLAB() const { return place_.row; }
  int NCLAB() const { return place_.column; }
  int chosen() const { return chosen_; }

  QGroupBox *GROUPBOX1 = nullptr;
  QPushButton *ANNULLABUTTON = nullptr;
  std::array<QPushButton *, 12> PBLAB{}; // PBLAB01 .. PBLAB12
  QLabel *FTETISEL = nullptr;

public slots:
  // No close box: only Abbandona ends it.
  void reject() override {}

private:
  int chosen_ = 1;
  reports::OPZTESS place_;
};

class TESSERE : public FormWindow {
  Q_OBJECT
public:
  TESSERE(QWidget *owner, std::vector<reports::RIGATESS> rows);

  void SELTES(bool select, bool all);
  void SELEZIONA();
  void CONFERMA();
  void ANNULLA() { closeWindow(); }

  const BadgeSelection &selection() const { return selection_; }
  reports::OPZTESS options() const;

  QGroupBox *GROUPBOX1 = nullptr;
  QPushButton *AIUTOBUTTON = nullptr, *SELEZIONABUTTON = nullptr, *CONFERMABUTTON = nullptr,
              *ANNULLABUTTON = nullptr;
  QCheckBox *CBFOTO = nullptr;
  QListWidget *LBUNSEL = nullptr, *LBSEL = nullptr;
  QPushButton *PBSELA = nullptr, *PBSEL = nullptr, *PBUNSEL = nullptr, *PBUNSELA = nullptr;
  QLabel *FTH1 = nullptr, *FTH2 = nullptr;

private:
  void refill();

  BadgeSelection selection_;
  int column_ = 1;
  int row_ = 1;
};

} // namespace vdz
