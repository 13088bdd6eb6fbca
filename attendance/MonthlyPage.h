#pragma once
// The "Mensili" page of the attendance window over a MonthlyGrid: 31 day
// rows of weekday, day number, ordinary hours (typed, picture "99:99") and
// justified hours, the employee list and the month's totals; the automatic
// paid hours dialog NEWPREMEN and the day detail VIEWPREMEN it opens.
// A Qt header first: moc reads the engine's <compare> only after one.
#include <QWidget>

#include "attendance/MonthlyGrid.h"
#include "attendance/PresenWindow.h"
#include "widgets/WindowBase.h"

#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace vdz {

namespace widgets {
class TOLVANESLE;
}

// The page is a widget of the window's tab control, which owns it; the
// window reaches it through a MonthlyPage that does not.
class TCGM_MEN : public QWidget {
  Q_OBJECT
public:
  TCGM_MEN(PRESEN &owner, tables::ROVU &server);

  bool FILTRA(bool labels);
  void EDITFORM(std::string_view mode);
  bool ELIMINA();
  void PNOME(const std::string &name);
  std::string SNOMEOK() const { return grid_.SNOMEOK(); }
  int NDAY() const { return grid_.NDAY; }

  MonthlyGrid &grid() { return grid_; }

  std::array<QLabel *, 31> FTG{}, FTD{};
  std::array<widgets::TOLVANESLE *, 31> COREO{};
  std::array<QLineEdit *, 31> COREG{};
  QListWidget *LBNOME = nullptr;
  QLabel *FTTDES = nullptr, *FTTDES1 = nullptr, *FTTDES2 = nullptr;
  QLabel *FTTOTT = nullptr, *FTTOTT1 = nullptr, *FTTOTT2 = nullptr;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showGrid();
  void EDITFOCUSCHANGE(int n, bool ordinary);
  void LISTBOXSELECT();

  PRESEN &owner_;
  tables::ROVU &server_;
  MonthlyGrid grid_;
  bool showing_ = false;
};

// Asks whether the contract's paid hours go to the employee shown or to all.
class NEWPREMEN : public FormWindow {
  Q_OBJECT
public:
  NEWPREMEN(QWidget *owner, const std::string &name);

  bool LOK = false;
  bool LTUTTI = false;

  QRadioButton *RBADDETTO, *RBTUTTI;
  QPushButton *AIUTOBUTTON, *SALVABUTTON, *ABBANDONABUTTON;
};

class DATABROWSER;

// Every ROVU row of one employee on one day, with the record form for a new
// or the current row and the deletion of one row.
class VIEWPREMEN : public FormWindow {
  Q_OBJECT
public:
  // The server stands scoped to the employee's rows of the day.
  VIEWPREMEN(QWidget *owner, tables::ROVU &server, const std::string &name, const Date &day);

  bool LOK = false;

  void OKBOTT(bool empty);
  void EDITFORM(std::string_view mode);
  void ELIMINA();

  DATABROWSER *VIEWPBROWSE;
  QPushButton *AIUTOBUTTON, *NUOVOBUTTON, *MODIFICABUTTON, *ELIMINABUTTON, *ABBANDONABUTTON;

private:
  tables::ROVU &server_;
  std::string name_;
  Date day_;
};

// Gives the attendance window its monthly page.
void registerMonthlyPage();

} // namespace vdz
