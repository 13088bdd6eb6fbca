/*
 * A window built from three two-character fields for hours, minutes and seconds, the keys +, -, =,
 * CLS and OFF, and a list that shows a TimeCalculator's tape. Each key builds an entry from the
 * fields, passes it with its operator to the calculator, redraws the list and clears the fields.
 * As two valid digits are typed, the focus moves on from field to field. Minutes or seconds above
 * 59 keep the focus in their field.
 */
#include "maintenance/TmpCalcWindow.h"

#include "shell/ui/MainWindow.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace vdz {
namespace {

QFont namedFont(const char *family, int points, bool bold) {
  // Where the face is not installed a plain sans face stands in, never a
  // symbol font.
  QFont f(QString(), points, bold ? QFont::Bold : QFont::Normal);
  // The named face comes first, then DejaVu Sans for when it is missing.
  f.setFamilies({QString::fromLatin1(family), QStringLiteral("DejaVu Sans")});
  f.setStyleHint(QFont::SansSerif);
  return f;
}

QLineEdit *field(QWidget *parent, const char *name, QRect where) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  // Two characters per field; EDITCHANGE moves the focus on when the second one is typed.
  e->setMaxLength(2);
  e->setAlignment(Qt::AlignCenter);
  e->setFont(namedFont("Microsoft Sans Serif", 12, true));
  e->setGeometry(where);
  return e;
}

QLabel *separator(QWidget *parent, const char *name, QRect where) {
  auto *l = new QLabel(QStringLiteral(":"), parent);
  l->setObjectName(QLatin1String(name));
  l->setAlignment(Qt::AlignCenter);
  l->setFont(namedFont("Microsoft Sans Serif", 14, true));
  l->setGeometry(where);
  return l;
}

QPushButton *key(QWidget *parent, const char *name, const char *text, QFont f, QRect where) {
  auto *b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QLatin1String(name));
  b->setFont(f);
  b->setGeometry(where);
  return b;
}

// Takes the last two characters; text that is not a number gives 0, so "7a" counts as 0.
int twoDigitValue(const QString &text) {
  bool ok = false;
  const int v = text.right(2).trimmed().toInt(&ok);
  return ok ? v : 0;
}

} // namespace

// Every position and size is in dialog units passed through dlu.
TMPCALC::TMPCALC() : ListWindow("TMPCALC", QSize(150, 170)) {
  setWindowTitle(QStringLiteral("Tempolatrice"));
  CORE = field(this, "CORE", dlu(8, 8, 22, 15));
  FIXEDTEXT7 = separator(this, "FIXEDTEXT7", dlu(30, 8, 8, 15));
  CMIN = field(this, "CMIN", dlu(38, 8, 22, 15));
  FIXEDTEXT8 = separator(this, "FIXEDTEXT8", dlu(60, 8, 8, 15));
  CSEC = field(this, "CSEC", dlu(68, 8, 22, 15));

  QFont impact = namedFont("Impact", 22, true);
  PIU = key(this, "PIU", "+", impact, dlu(104, 30, 38, 24));
  MENO = key(this, "MENO", "-", impact, dlu(104, 58, 38, 24));
  QFont totFont = impact;
  totFont.setBold(false);
  TOT = key(this, "TOT", "=", totFont, dlu(104, 86, 38, 24));
  CLS = key(this, "CLS", "CLS", namedFont("Microsoft Sans Serif", 9, true), dlu(104, 124, 38, 16));
  ABBANDONA = key(this, "ABBANDONA", "OFF", namedFont("Microsoft Sans Serif", 9, true), dlu(104, 146, 38, 16));

  LWCALC = new QListWidget(this);
  LWCALC->setObjectName(QStringLiteral("LWCALC"));
  QFont courier(QStringLiteral("Courier"), 10, QFont::Bold);
  courier.setStyleHint(QFont::TypeWriter);
  LWCALC->setFont(courier);
  LWCALC->setFocusPolicy(Qt::NoFocus);
  LWCALC->setSelectionMode(QAbstractItemView::NoSelection);
  LWCALC->setGeometry(dlu(8, 30, 88, 132));

  // Each field reports its own edits to EDITCHANGE and goes through eventFilter, which holds the
  // focus.
  for (QLineEdit *e : {CORE, CMIN, CSEC}) {
    connect(e, &QLineEdit::textEdited, this, [this, e] { EDITCHANGE(e); });
    e->installEventFilter(this);
  }
  connect(PIU, &QPushButton::clicked, this, [this] { CALCT("+"); });
  connect(MENO, &QPushButton::clicked, this, [this] { CALCT("-"); });
  connect(TOT, &QPushButton::clicked, this, [this] { CALCT("="); });
  connect(CLS, &QPushButton::clicked, this, [this] { CALCT("D"); });
  connect(ABBANDONA, &QPushButton::clicked, this, [this] { closeWindow(); });

  setTabOrder(CORE, CMIN);
  setTabOrder(CMIN, CSEC);
  setTabOrder(CSEC, PIU);
  setTabOrder(PIU, MENO);
  setTabOrder(MENO, TOT);
  setTabOrder(TOT, CLS);
  setTabOrder(CLS, ABBANDONA);
  showTape();
  CORE->setFocus();
}

void TMPCALC::CALCT(const std::string &op) {
  // CLS passes an empty entry, since clearing ignores the fields.
  const std::string entry = op == "D" ? std::string()
                                      : TimeCalculator::entry(CORE->text().toStdString(),
                                                              CMIN->text().toStdString(),
                                                              CSEC->text().toStdString());
  calc_.CALCT(entry, op);
  showTape();
  // The fields are emptied after every key and the focus goes back to hours, ready for the next
  // entry.
  CORE->clear();
  CMIN->clear();
  CSEC->clear();
  CORE->setFocus();
}

void TMPCALC::showTape() {
  // The list is rebuilt whole from the tape and scrolled so its last line shows.
  LWCALC->clear();
  for (const std::string &line : calc_.tape())
    LWCALC->addItem(QString::fromStdString(line));
  LWCALC->scrollToBottom();
}

void TMPCALC::EDITCHANGE(QLineEdit *e) {
  // Focus moves only on two characters worth less than 60, so "75" in any field stays put.
  if (e->text().size() != 2 || twoDigitValue(e->text()) >= 60)
    return;
  if (e == CORE) {
    CMIN->setFocus();
  } else if (e == CMIN) {
    CSEC->setFocus();
  } else {
    // After the seconds, focus goes to "=" when the last operator was "+" or "-", and to "+"
    // otherwise.
    const std::string &last = calc_.lastOperator();
    (last == "+" || last == "-" ? TOT : PIU)->setFocus();
  }
}

bool TMPCALC::eventFilter(QObject *watched, QEvent *event) {
  // Minutes or seconds above 59 keep the focus in their field.
  if (event->type() == QEvent::FocusOut && (watched == CMIN || watched == CSEC)) {
    auto *e = static_cast<QLineEdit *>(watched);
    if (twoDigitValue(e->text()) > 59)
      QTimer::singleShot(0, e, [e] { e->setFocus(); });
  }
  return ListWindow::eventFilter(watched, event);
}

void registerTimeCalculatorWindow() {
  // Opening "TMPCALC" creates a new window each time and shows it in the main window's area.
  MAINWINDOW::registerWindowClass("TMPCALC", [](MAINWINDOW &owner, std::string_view) {
    (new TMPCALC())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
