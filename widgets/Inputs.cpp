#include "widgets/Inputs.h"

#include "platform/clock.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextEdit>

#include <algorithm>

namespace vdz {
namespace {

constexpr int kFirstYear = 2000;

// A date edit that tells the text it would show for any date.
class DateProbe : public QDateEdit {
public:
  QString shown(QDate day) const { return textFromDateTime(day.startOfDay()); }
};

} // namespace

QLabel *placeLabel(QWidget *parent, const char *name, const QString &text, QRect where) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  return l;
}

QLineEdit *placeEdit(QWidget *parent, const char *name, QRect where) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(where);
  return e;
}

QSpinBox *yearSpinner(QWidget *parent, const char *name, QRect where, QLineEdit *year) {
  auto *spin = new QSpinBox(parent);
  spin->setObjectName(QLatin1String(name));
  spin->setRange(kFirstYear, clock::today().year() + 1);
  spin->setGeometry(where);
  spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Only the arrows show: the year is read in its box.
  spin->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  const auto follow = [spin, year] {
    bool ok = false;
    const int shown = year->text().trimmed().toInt(&ok);
    if (ok && shown >= spin->minimum() && shown <= spin->maximum()) {
      const QSignalBlocker quiet(spin);
      spin->setValue(shown);
    }
  };
  QObject::connect(year, &QLineEdit::textChanged, spin, follow);
  QObject::connect(spin, &QSpinBox::valueChanged, year, [year](int value) { year->setText(QString::number(value)); });
  follow();
  return spin;
}

void fitDateText(QDateEdit *picker) {
  // A probe with the picker's font, format and popup button, showing only
  // the date whose text is the widest of a leap year: its size hint is the
  // room that date needs.
  DateProbe probe;
  probe.setFont(picker->font());
  probe.setLocale(picker->locale());
  probe.setDisplayFormat(picker->displayFormat());
  probe.setCalendarPopup(picker->calendarPopup());
  const QFontMetrics metrics(picker->font());
  QDate widest(2028, 1, 1);
  int widestText = 0;
  for (QDate d = widest; d.year() == 2028; d = d.addDays(1))
    if (const int w = metrics.horizontalAdvance(probe.shown(d)); w > widestText) {
      widestText = w;
      widest = d;
    }
  probe.setDateRange(widest, widest);
  probe.setDate(widest);
  if (const int need = probe.sizeHint().width(); need > picker->width())
    picker->resize(need, picker->height());
}

void setInputsReadOnly(QWidget *form) {
  for (QWidget *w : form->findChildren<QWidget *>()) {
    const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                       qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                       qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
                       qobject_cast<QAbstractSpinBox *>(w);
    // A spin box's or list's own line edit goes with its owner.
    if (input && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
      setReadOnlyInput(w, true);
  }
}

void setReadOnlyInput(QWidget *input, bool readOnly) {
  auto *edit = qobject_cast<QLineEdit *>(input);
  if (!edit) {
    input->setEnabled(!readOnly);
    return;
  }
  edit->setReadOnly(readOnly);
  edit->setFocusPolicy(readOnly ? Qt::ClickFocus : Qt::StrongFocus);
  QPalette shown = QApplication::palette(edit);
  if (readOnly)
    shown.setColor(QPalette::Base, shown.color(QPalette::Window));
  edit->setPalette(shown);
}

} // namespace vdz
