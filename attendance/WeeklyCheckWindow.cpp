/*
 * Shows the weekly check in a window: a WeeklyCheck over the given or its own attendance table
 * builds the week's rows, and the window mirrors them in an eight-column list, one line per row
 * with each day's recorded hours. The current row's corrected hours sit in seven masked day edits
 * below the list. Leaving a changed edit writes it back through MODIREC, and the edit then
 * redisplays whatever the row holds. The week buttons rebuild the rows and refill the list, and
 * printing or previewing the report closes the window.
 */
#include "attendance/WeeklyCheckWindow.h"
#include "widgets/Inputs.h"
#include "widgets/QtText.h"

#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "widgets/MaskedEditUi.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace vdz {
namespace {


constexpr const char *kDayEditNames[7] = {"CLUN", "CMAR", "CMER", "CGIO", "CVEN", "CSAB", "CDOM"};
constexpr int kDayEditX[7] = {126, 180, 234, 288, 342, 397, 450};

} // namespace

VERISETT::VERISETT(tables::TableServer *server) : ListWindow("VeriSett", QSize(521, 245)) {
  setWindowTitle(QStringLiteral("Verifica settimanale"));
  // Controls are placed, not laid out: the child window keeps the whole size.
  setMinimumSize(dluSize(521, 245));
  // With no caller's table, the window opens its own attendance table and keeps it in ownServer_,
  // so check_ always has a table to refer to.
  if (!server) {
    ownServer_ = std::make_unique<tables::ROVU>(tableFolders());
    server = ownServer_.get();
  }
  check_ = std::make_unique<WeeklyCheck>(*server);

  GB1 = buttonBar(this, dlu(4, 0, 513, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  PREVIEWBUTTON = imageButton(this, "PREVIEW", "MONITOR", QStringLiteral("Visualizza"), dlu(128, 7, 24, 22));
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampe"), dlu(155, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(488, 7, 24, 22));

  PBPREBUTTON = new QPushButton(QStringLiteral("Precedente"), this);
  PBPREBUTTON->setObjectName(QStringLiteral("PBPRE"));
  PBPREBUTTON->setGeometry(dlu(4, 41, 54, 13));
  PBPREBUTTON->setAutoDefault(false);
  FTSETT = new QLabel(QStringLiteral("Settimana"), this);
  FTSETT->setObjectName(QStringLiteral("FTSETT"));
  FTSETT->setGeometry(dlu(59, 41, 402, 13));
  FTSETT->setAlignment(Qt::AlignCenter);
  FTSETT->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PBSUCBUTTON = new QPushButton(QStringLiteral("Successiva"), this);
  PBSUCBUTTON->setObjectName(QStringLiteral("PBSUC"));
  PBSUCBUTTON->setGeometry(dlu(463, 41, 53, 13));
  PBSUCBUTTON->setAutoDefault(false);

  LVSETT = new QTreeWidget(this);
  LVSETT->setObjectName(QStringLiteral("LVSETT"));
  LVSETT->setGeometry(dlu(4, 55, 513, 170));
  LVSETT->setRootIsDecorated(false);
  LVSETT->setItemsExpandable(false);
  LVSETT->setAllColumnsShowFocus(true);
  LVSETT->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVSETT->setSelectionMode(QAbstractItemView::SingleSelection);
  LVSETT->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LVSETT->header()->setSectionsMovable(false);
  LVSETT->header()->setStretchLastSection(false);
  // Grid lines between the cells.
  LVSETT->setStyleSheet(QStringLiteral(
      "QTreeWidget::item { border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }"
      "QTreeWidget::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));

  CADD = new QLineEdit(this);
  CADD->setObjectName(QStringLiteral("CADD"));
  CADD->setGeometry(dlu(4, 228, 120, 13));
  setReadOnlyInput(CADD, true);
  for (int d = 0; d < 7; ++d) {
    auto *e = new widgets::TOLVANESLE(this);
    e->setObjectName(QLatin1String(kDayEditNames[d]));
    e->setGeometry(dlu(kDayEditX[d], 228, d == 1 || d == 4 ? 54 : 53, 13));
    e->setAlignment(Qt::AlignCenter);
    // A five-character hour text through the picture "99:99".
    e->setFieldSpec({'C', 5, 0, "99:99", false});
    e->setMaxLength(5);
    // The window filters each edit's focus loss, which is how a change gets written without a save
    // button.
    e->installEventFilter(this);
    DAYS[d] = e;
  }

  // Keyboard order runs from the list through Monday to Sunday, then across the week and report
  // buttons.
  setTabOrder(LVSETT, DAYS[0]);
  for (int d = 0; d + 1 < 7; ++d)
    setTabOrder(DAYS[d], DAYS[d + 1]);
  setTabOrder(DAYS[6], PBPREBUTTON);
  setTabOrder(PBPREBUTTON, PBSUCBUTTON);
  setTabOrder(PBSUCBUTTON, PREVIEWBUTTON);
  setTabOrder(PREVIEWBUTTON, STAMPABUTTON);
  setTabOrder(STAMPABUTTON, ABBANDONABUTTON);

  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(false); });
  connect(PREVIEWBUTTON, &QPushButton::clicked, this, [this] { PREVIEW(); });
  connect(PBPREBUTTON, &QPushButton::clicked, this, [this] { PBPRE(); });
  connect(PBSUCBUTTON, &QPushButton::clicked, this, [this] { PBSUC(); });
  connect(LVSETT, &QTreeWidget::currentItemChanged, this, [this] { LISTVIEWITEMCHANGED(); });

  // Called last, since filling the list needs every widget created and the currentItemChanged
  // connection in place.
  POSTINIT();
}

VERISETT::~VERISETT() = default;

void VERISETT::POSTINIT() {
  // No explicit save: every change is written when its edit is left.
  AIUTOBUTTON->setEnabled(false);
  // Loads the operator's level and department, then the week before the current one; the caption
  // depends on that level, so it is set afterwards.
  check_->POSTINIT();
  setWindowTitle(qs(check_->caption()));
  COMPILA(true);
  LVSETT->setFocus();
}

void VERISETT::COMPILA(bool first) {
  FTSETT->setText(qs(check_->FTSETT()));
  const std::array<std::string, 7> labels = check_->dayLabels();
  if (first) {
    QStringList headers{QStringLiteral("Addetto")};
    for (const std::string &l : labels)
      headers << qs(l);
    LVSETT->setColumnCount(8);
    LVSETT->setHeaderLabels(headers);
    const QFontMetrics fm(LVSETT->font());
    // Nine characters, or the widest heading ("mercoledì 30").
    const int day = std::max(9 * fm.averageCharWidth(), fm.horizontalAdvance(QStringLiteral("mercoledì 30"))) + 8;
    for (int c = 1; c <= 7; ++c) {
      LVSETT->setColumnWidth(c, day);
      LVSETT->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    // The names take what the days leave.
    const int inside = LVSETT->width() - 2 * LVSETT->frameWidth();
    // With days of 88 and 700 inside, the names get 700 − 616 = 84, which the floor of 20 average
    // characters (120) raises to 120.
    LVSETT->setColumnWidth(0, std::max(20 * fm.averageCharWidth(), inside - 7 * day));
  } else {
    // Later weeks keep the widths and only relabel the days, since the day numbers change.
    for (int c = 1; c <= 7; ++c)
      LVSETT->headerItem()->setText(c, qs(labels[c - 1]));
  }
  fillList();
}

void VERISETT::fillList() {
  // filling_ keeps clear() and setCurrentItem from reaching LISTVIEWITEMCHANGED, which would
  // otherwise re-select rows while the list is half built.
  filling_ = true;
  LVSETT->clear();
  for (const RIGASETT &row : check_->rows()) {
    auto *item = new QTreeWidgetItem(LVSETT);
    item->setText(0, qs(AllTrim(row.text)));
    for (int d = 0; d < 7; ++d) {
      item->setText(d + 1, qs(row.ore[d]));
      item->setTextAlignment(d + 1, Qt::AlignCenter);
    }
  }
  filling_ = false;
  if (check_->current() > 0) {
    QTreeWidgetItem *item = LVSETT->topLevelItem(int(check_->current()) - 1);
    filling_ = true;
    LVSETT->setCurrentItem(item);
    filling_ = false;
  }
  showCurrent();
}

void VERISETT::showCurrent() {
  // The day boxes take text only where a change can be saved.
  for (auto *e : DAYS)
    setReadOnlyInput(e, !check_->editable());
  if (check_->current() == 0) {
    // A week without rows shows no one's hours.
    CADD->clear();
    for (int d = 0; d < 7; ++d) {
      DAYS[d]->setTextValue(QString());
      // shown_ takes the edit's own text rather than an empty string, so a mask-formatted blank
      // does not count as a change in dayLeft.
      shown_[d] = DAYS[d]->text();
    }
    return;
  }
  const RIGASETT &row = check_->rows()[check_->current() - 1];
  CADD->setText(qs(row.text));
  CADD->setCursorPosition(0);
  for (int d = 0; d < 7; ++d)
    showDay(d);
}

void VERISETT::showDay(int day) {
  if (check_->current() == 0)
    return;
  const RIGASETT &row = check_->rows()[check_->current() - 1];
  DAYS[day]->setTextValue(qs(row.orer[day]));
  // Recorded after setTextValue so the comparison in dayLeft uses the edit's formatting of the
  // stored value.
  shown_[day] = DAYS[day]->text();
}

void VERISETT::LISTVIEWITEMCHANGED() {
  if (filling_)
    return;
  QTreeWidgetItem *item = LVSETT->currentItem();
  if (!item)
    return;
  // List indexes start at 0 and WeeklyCheck rows at 1.
  check_->select(size_t(LVSETT->indexOfTopLevelItem(item)) + 1);
  showCurrent();
}

bool VERISETT::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusOut) {
    for (int d = 0; d < 7; ++d) {
      if (watched != DAYS[d])
        continue;
      // Another window taking the focus is not leaving the edit.
      if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
        return false;
      // The edit handles its own focus loss first, then the change is written.
      watched->event(event);
      dayLeft(d);
      return true;
    }
  }
  return ListWindow::eventFilter(watched, event);
}

void VERISETT::dayLeft(int day) {
  if (check_->current() == 0 || DAYS[day]->isReadOnly())
    return;
  const QString text = DAYS[day]->text();
  // An unchanged edit does not reach the table, so simply passing through a box writes nothing.
  if (text == shown_[day])
    return;
  // Written, refused or not: the edit shows what the table now holds.
  const ModiOutcome outcome = check_->MODIREC(day, text.toStdString());
  (void)outcome; // told to the operator by MODIREC when it was not written
  // When MODIREC returns Held, Failed or Nothing, row.orer is unchanged, so the edit reverts to
  // the value the table holds.
  showDay(day);
}

void VERISETT::PBPRE() {
  if (check_->PBPRE())
    COMPILA(false);
}

void VERISETT::PBSUC() {
  if (check_->PBSUC())
    COMPILA(false);
}

void VERISETT::STAMPA(bool preview) {
  // The buttons are disabled so a second click cannot start another report while this one is being
  // written.
  ABBANDONABUTTON->setEnabled(false);
  STAMPABUTTON->setEnabled(false);
  PREVIEWBUTTON->setEnabled(false);
  setCursor(Qt::WaitCursor);
  // Whether the report was handed over or the writer refused (and said so),
  // the window closes.
  const bool handed = check_->STAMPA(preview);
  (void)handed; // a writer failure has shown its own box
  unsetCursor();
  // The window closes even when the report could not be written.
  closeWindow();
}

void VERISETT::ABBANDONA() { closeWindow(); }

} // namespace vdz
