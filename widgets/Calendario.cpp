/*
 * A small date-picking dialog: a month calendar with two buttons under it. The constructor builds
 * the widgets, wires the buttons, then lets POSTINIT put the starting date on the calendar;
 * NUOVADATA copies the selected day into DGODATA and closes as accepted, while ANNULLA, and Escape
 * through reject, close as rejected with DGODATA untouched.
 */
#include "widgets/Calendario.h"

#include <QCalendarWidget>
#include <QDate>
#include <QPushButton>

namespace vdz {

CALENDARIO::CALENDARIO(QWidget *owner, const Date &start, tables::TableServer *server)
    : FormWindow(owner, "CALENDARIO", QSize(135, 116), CloseBox::None), start_(start), server_(server) {
  setWindowTitle(QString());
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

  DATA = new QCalendarWidget(this);
  DATA->setObjectName(QStringLiteral("DATA"));
  DATA->setGeometry(dlu(2, 1, 131, 99));
  // At this width only one letter of each weekday fits.
  DATA->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
  NUOVADATABUTTON = new QPushButton(QStringLiteral("Nuova data"), this);
  NUOVADATABUTTON->setObjectName(QStringLiteral("NUOVADATA"));
  NUOVADATABUTTON->setGeometry(dlu(2, 102, 64, 13));
  // Neither button becomes the default on focus, so Return does not press one.
  NUOVADATABUTTON->setAutoDefault(false);
  ANNULLABUTTON = new QPushButton(QStringLiteral("Chiudi"), this);
  ANNULLABUTTON->setObjectName(QStringLiteral("ANNULLA"));
  ANNULLABUTTON->setGeometry(dlu(70, 102, 63, 13));
  ANNULLABUTTON->setAutoDefault(false);

  connect(NUOVADATABUTTON, &QPushButton::clicked, this, [this] { NUOVADATA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  // Runs last, since it reads DATA, which must exist by then.
  POSTINIT();
}

void CALENDARIO::POSTINIT() {
  if (!start_.empty())
    DATA->setSelectedDate(QDate(start_.year(), start_.month(), start_.day()));
}

void CALENDARIO::NUOVADATA() {
  const QDate d = DATA->selectedDate();
  DGODATA = Date::fromYmd(d.year(), d.month(), d.day());
  closeWindow(QDialog::Accepted);
}

void CALENDARIO::ANNULLA() { closeWindow(QDialog::Rejected); }

void CALENDARIO::reject() { ANNULLA(); }

} // namespace vdz
