#pragma once
// EXTRASTA, the attendance report dialog of the daily list: one of six
// reports, the month or the date range it covers, and whether it is shown,
// printed or exported to the payroll office. It works on the attendance
// table of the window that opened it and gives it back as it found it.
#include "widgets/WindowBase.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vdz {
class Date;
namespace tables {
class ROVU;
}
} // namespace vdz

namespace vdz::reports {

// Of the report run (ReportRun.h).
enum class ReportKind;
enum class RunFocus;

class EXTRASTA : public FormWindow {
  Q_OBJECT
public:
  // `server` is the opening window's attendance table: borrowed, never
  // closed here. `date` is the day that window shows.
  EXTRASTA(QWidget *owner, tables::ROVU &server, const Date &date);

  // The month names of the month box.
  void PREINIT();
  // The initial choices: monthly summary per employee of the date's month,
  // the range from 1 January of the working year, export off.
  void POSTINIT(const Date &date);
  // Enables and disables fields by the control just clicked.
  void BUTTONCLICK(QWidget *clicked);
  void PREVIEW();
  // Runs the chosen report; the dialog closes after a run that made or
  // tried a report and stays open on a field to correct otherwise.
  void STAMPA(bool preview = false);
  void ANNULLA();

  // The kind of the pressed radio button.
  ReportKind chosenKind() const;

  QGroupBox *GB1 = nullptr;
  QPushButton *PREVIEWBUTTON = nullptr; // id 104, "PREVIEW"
  QPushButton *STAMPABUTTON = nullptr;  // id 105, "STAMPA"
  QPushButton *ANNULLABUTTON = nullptr; // id 106, "ANNULLA"
  QRadioButton *RBMESE = nullptr;
  QRadioButton *RBMESEB = nullptr;
  QComboBox *CBMESE = nullptr;
  QLineEdit *SLANNO = nullptr;
  QSpinBox *VSP1 = nullptr;
  QRadioButton *RBCOMM = nullptr;
  QRadioButton *RBLINEA = nullptr;
  QRadioButton *RBDITTA = nullptr;
  QRadioButton *RBCANT = nullptr;
  QLabel *SCDAL = nullptr;
  QLineEdit *CFROMDATA = nullptr;
  QLabel *SCAL = nullptr;
  QLineEdit *CTODATA = nullptr;
  QGroupBox *GROUPBOX3 = nullptr;
  QCheckBox *CBEXP = nullptr;
  QLabel *FIXEDTEXT10 = nullptr;
  QLineEdit *CPATH = nullptr;

private:
  void monthFields(bool on);
  void rangeFields(bool on);
  void printImage(const char *picture);
  QWidget *fieldOf(RunFocus focus) const;

  tables::ROVU &server_;
  QButtonGroup *kinds_ = nullptr;
  bool running_ = false;
};

// Opens the dialog over a daily list: owner, its attendance table, its day,
// the caption. Registered as the attendance window's report opener.
void openExtraSta(QWidget *owner, tables::ROVU &server, const Date &day, const std::string &caption);

} // namespace vdz::reports
