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

// Puts the cursor of an empty masked edit at its start when a click enters
// it: the press has placed it where the click fell. (Tab already takes a
// masked line edit to its first blank.)
class StartOfEmptyMask : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *edit = static_cast<QLineEdit *>(watched);
    if (event->type() == QEvent::MouseButtonRelease && empty(*edit) && !edit->hasSelectedText())
      edit->setCursorPosition(0);
    return false;
  }

private:
  static bool empty(const QLineEdit &edit) {
    const QString text = edit.text();
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
  }
};

// The arrows beside a year box. A year typed outside their range leaves them
// at its nearest end; a step then writes the year it reaches into the box,
// even when that is the end itself.
class YearArrows : public QSpinBox {
public:
  YearArrows(QWidget *parent, QLineEdit *year) : QSpinBox(parent), year_(year) {}

protected:
  StepEnabled stepEnabled() const override {
    if (year_->text().trimmed() != QString::number(value()))
      return StepUpEnabled | StepDownEnabled;
    return QSpinBox::stepEnabled();
  }
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    year_->setText(QString::number(value()));
  }

private:
  QLineEdit *year_;
};

} // namespace

void setEditMask(QLineEdit *edit, const QString &mask) {
  edit->setInputMask(mask);
  edit->installEventFilter(new StartOfEmptyMask(edit));
}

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
  auto *spin = new YearArrows(parent, year);
  spin->setObjectName(QLatin1String(name));
  spin->setRange(kFirstYear, clock::today().year() + 1);
  spin->setGeometry(where);
  spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // Only the arrows show: the year is read in its box.
  spin->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
  const auto follow = [spin, year] {
    bool ok = false;
    const int shown = year->text().trimmed().toInt(&ok);
    // A year outside the range stays in the box as typed; the arrows step
    // from the nearest year they can show.
    if (ok) {
      const QSignalBlocker quiet(spin);
      spin->setValue(std::clamp(shown, spin->minimum(), spin->maximum()));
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

void setInputsReadOnly(QWidget *form, QWidget *focus) {
  for (QWidget *w : form->findChildren<QWidget *>()) {
    const bool input = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                       qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                       qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
                       qobject_cast<QAbstractSpinBox *>(w);
    // A spin box's or list's own line edit goes with its owner.
    if (input && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
      setReadOnlyInput(w, true);
  }
  if (focus)
    focus->setFocus();
}

bool changeable(const QWidget *input) {
  const auto *edit = qobject_cast<const QLineEdit *>(input);
  return input->isEnabled() && !(edit && edit->isReadOnly());
}

void focusFirstChangeable(std::initializer_list<QWidget *> inputs, QWidget *otherwise) {
  for (QWidget *input : inputs)
    if (changeable(input)) {
      input->setFocus();
      return;
    }
  otherwise->setFocus();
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
