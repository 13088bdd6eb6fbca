#pragma once
// CALENDARIO: a month calendar that starts on the opener's date and hands
// back the date the user confirms with "Nuova data" in DGODATA; "Chiudi" and
// Escape leave DGODATA empty.
// A Qt header first: moc reads <compare> (through the date) only after one.
#include <QDialog>

#include "platform/date.h"
#include "widgets/WindowBase.h"

class QCalendarWidget;
class QPushButton;

namespace vdz {
namespace tables {
class TableServer;
}

class CALENDARIO : public FormWindow {
  Q_OBJECT
public:
  // The table server, when given, is the one the dialog is bound to; the
  // calendar itself does not use it.
  CALENDARIO(QWidget *owner, const Date &start, tables::TableServer *server = nullptr);

  // The confirmed date; empty until "Nuova data" is pressed.
  Date DGODATA;

  tables::TableServer *server() const { return server_; }

  void POSTINIT();
  void NUOVADATA();
  void ANNULLA();

  QCalendarWidget *DATA = nullptr;
  QPushButton *NUOVADATABUTTON = nullptr;
  QPushButton *ANNULLABUTTON = nullptr;

public slots:
  // Escape closes the calendar, as "Chiudi" does.
  void reject() override;

private:
  Date start_;
  tables::TableServer *server_;
};

} // namespace vdz
