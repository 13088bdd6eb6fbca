#pragma once
// PRESEN, the attendance window: one ROVU server shared by its pages, the
// selected day and employee, the date selector of the active page and the
// buttons it forwards to that page. The daily page TCGM_GIO lists one day's
// rows; the monthly page is added through MonthlyPage when it exists.
// A Qt header first: moc reads the engine's <compare> only after one.
#include <QWidget>

#include "platform/date.h"
#include "tables/TableServer.h"
#include "widgets/WindowBase.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vdz {

class DATABROWSER;
class PRESEN;

// The daily page: the rows of the window's day in name order.
class TCGM_GIO : public QWidget {
  Q_OBJECT
public:
  TCGM_GIO(PRESEN &owner, tables::ROVU &server);

  // The rows of DDATA, standing on SNOME; TRUE when the day has none.
  bool FILTRA();
  // The record form: "P" a new row, "M" the current one.
  void EDITFORM(std::string_view mode);
  // Deletes the current row or its period; TRUE when the day is left empty.
  bool ELIMINA();
  // The attendance report for DDATA.
  void STAMPA();
  // NOME of the current row, as stored; blank when the day has none.
  std::string GNOME() const;

  DATABROWSER *PRESBROW = nullptr;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  PRESEN &owner_;
  tables::ROVU &server_;
};

// What the window needs of its monthly page.
class MonthlyPage {
public:
  virtual ~MonthlyPage() = default;
  virtual QWidget *widget() = 0;
  // Fills the month of DDATA; `redraw` also redraws weekday labels and
  // colours. TRUE when the month's total is zero.
  virtual bool FILTRA(bool redraw) = 0;
  // "P" automatic paid hours, "M" the focused day's detail.
  virtual void EDITFORM(std::string_view mode) = 0;
  virtual bool ELIMINA() = 0;
  // Makes the name the employee the grid shows.
  virtual void PNOME(const std::string &name) = 0;
  // The employee the grid shows.
  virtual std::string SNOMEOK() const = 0;
  // The day last focused in the grid; 0 before the first fill.
  virtual int NDAY() const = 0;
};
// Builds the monthly page of a window over its server; none registered, the
// window has its daily page only.
using MonthlyPageFactory = std::function<std::unique_ptr<MonthlyPage>(PRESEN &owner, tables::ROVU &server)>;
void setMonthlyPageFactory(MonthlyPageFactory factory);

// The attendance report dialog, opened by the daily page's Stampa: owner,
// the window's server (given back as it was), the day, the caption.
using AttendanceReportOpener =
    std::function<void(QWidget *owner, tables::ROVU &server, const Date &day, const std::string &caption)>;
void setAttendanceReportOpener(AttendanceReportOpener opener);

class PRESEN : public ListWindow {
  Q_OBJECT
public:
  PRESEN();
  ~PRESEN() override;

  // Exported to the pages.
  tables::ROVU &OPRES() { return *opres_; }
  Date DDATA;
  std::string SNOME;

  const std::string &SMODO() const { return smodo_; }
  TCGM_GIO *dailyPage() const { return gio_; }
  MonthlyPage *monthlyPage() const { return men_.get(); }

  // Selectors and buttons in line with the mode; `empty` is the page's
  // last filtering.
  void GBOTT(bool empty);
  void NUOVO();
  void MODIFICA();
  void ELIMINA();
  void STAMPA();
  void ABBANDONA();

  QGroupBox *GB1 = nullptr;
  QDateEdit *CPDATA = nullptr;
  QComboBox *CBMESE = nullptr;
  QLineEdit *SLANNO = nullptr;
  QSpinBox *VSP1 = nullptr;
  QPushButton *STAMPABUTTON = nullptr, *NUOVOBUTTON = nullptr, *MODIFICABUTTON = nullptr,
              *ELIMINABUTTON = nullptr, *ABBANDONABUTTON = nullptr, *AIUTOBUTTON = nullptr;
  QTabWidget *TCGM = nullptr;

private:
  void DATETIMESELECTIONCHANGED(const Date &picked);
  // The month and year of the selectors made the grid's, as soon as they
  // name a month.
  void PERIODCHANGED();
  // While the year box names no month, the pages and the buttons that act
  // on the period wait.
  void periodPending(bool pending);
  void TABSELECT(int index);

  std::unique_ptr<tables::ROVU> opres_;
  std::string smodo_ = "G";
  bool showingPeriod_ = false;
  TCGM_GIO *gio_ = nullptr;
  std::unique_ptr<MonthlyPage> men_;
};

// Makes "&Ore di Presenza" live: window class "PRESEN", which first offers
// to compute the hours pending since the last import.
void registerAttendanceWindows();

} // namespace vdz
