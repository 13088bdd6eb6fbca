#pragma once
// INGRESTA, the punch report dialog of the punch viewer: the monthly punch
// grid of one employee or all ("Prospetto ingressi e uscite", PrIng.pdf) or
// the staff present now ("Presenti", PrRovu.pdf, the terminals read first
// on request), shown or printed, after which the dialog closes.
#include "widgets/WindowBase.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vdz {

class Date;
namespace tables {
class TableServer;
}

class INGRESTA : public FormWindow {
  Q_OBJECT
public:
  // `server` is the viewer's punch table: the reports read the same table
  // through a handle of their own, so the viewer's order, scope, filter and
  // row stay as they are. `name` "" stands for every employee.
  INGRESTA(QWidget *owner, tables::TableServer &server, const Date &date, const std::string &name);

  void PREINIT();
  void POSTINIT(const Date &date, const std::string &name);
  // The two radio buttons.
  void BUTTONCLICK(QRadioButton *button);
  void PREVIEW();
  // Makes the chosen report, shows (preview) or prints it, and closes.
  void STAMPA(bool preview = false);
  void ANNULLA();

  const std::vector<std::string> &monthNames() const { return months_; }

  QGroupBox *GB1 = nullptr;                // id 100
  QPushButton *PREVIEWBUTTON = nullptr;    // id 101, "PREVIEW"
  QPushButton *STAMPABUTTON = nullptr;     // id 102, "STAMPA"
  QPushButton *ANNULLABUTTON = nullptr;    // id 103, "ANNULLA"
  QRadioButton *RBMESE = nullptr;          // id 104
  QComboBox *CBMESE = nullptr;             // id 105
  QLineEdit *SLANNO = nullptr;             // id 106
  QSpinBox *VSP1 = nullptr;                // id 107
  QRadioButton *RBPRESENTI = nullptr;      // id 108
  QCheckBox *CBSCAN = nullptr;             // id 109

private:
  void setCaption(bool withName);

  tables::TableServer &server_;
  std::string name_;
  std::vector<std::string> months_;
};

// "Anno non valido" unless the text is a whole year from 1957 to 2056.
bool validReportYear(const std::string &text, int &year);

// Makes the punch viewer's Stampa open INGRESTA.
void registerPunchReportWindows();

} // namespace vdz
