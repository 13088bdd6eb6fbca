/*
 * Builds the punch viewer window and keeps its PunchView in step with the date picker and the
 * employee list. PREINIT reads the operator's view, the employee names and the special exits
 * before the controls are made, since the list is filled from those names. The browse is made on
 * the window's own punch table, and POSTINIT then sets the picker and the list to the view and
 * shows it. Every later change of date or name updates the view and goes through showView, which
 * sets order, filter and scope on the browse model and tells any read failure once.
 */
#include "attendance/IngressiWindow.h"
#include "widgets/QtText.h"

#include "attendance/WeeklyCheckWindow.h"
#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace vdz {
namespace {

// Empty until setIngrestaOpener is called; STAMPA checks it before each use.
IngrestaOpener &ingrestaOpener() {
  static IngrestaOpener opener;
  return opener;
}


QDate toQDate(const Date &d) { return QDate(d.year(), d.month(), d.day()); }
Date fromQDate(const QDate &d) { return Date::fromYmd(d.year(), d.month(), d.day()); }

std::vector<BrowseColumn> punchColumns(const std::vector<SpecialExit> *exits) {
  std::vector<BrowseColumn> c;
  c.push_back({"TER", "Ter.", "TER", {}, 6, false, {}});
  c.push_back({"COD", "Codice", "COD", {}, 12, false, {}});
  // Narrower than the name field, so that the time stays in sight.
  c.push_back({"NOME", "Addetto", "NOME", {}, 26, false, {}});
  // The column holds a pointer to exits_, so the window's list must outlive the browse, which the
  // destructor's order keeps.
  c.push_back({"ACCOM", "", "", [exits](const dbf::Table &row) { return ACCOM(row, *exits); }, 18, false, {}});
  c.push_back({"DATA", "Data", "DATA", {}, 10, false, {}});
  c.push_back({"ORA", "Ora", "ORA", {}, 9, false, {}});
  return c;
}

} // namespace

void setIngrestaOpener(IngrestaOpener opener) { ingrestaOpener() = std::move(opener); }

INGRESSI::INGRESSI() : ListWindow("Ingressi", QSize(377, 305)) {
  setWindowTitle(QStringLiteral("Ingressi e Uscite"));
  // Controls are placed, not laid out: the child window keeps the whole size.
  setMinimumSize(dluSize(377, 305));
  setHelpTopic("Ingressi");
  // Runs before the list below is filled, which reads names_.
  PREINIT();

  GB1 = buttonBar(this, dlu(4, 0, 369, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  CPDATA = new QDateEdit(this);
  CPDATA->setObjectName(QStringLiteral("CPDATA"));
  CPDATA->setGeometry(dlu(40, 11, 110, 13));
  CPDATA->setCalendarPopup(true);
  // The Italian long date, in Italian words whatever the desktop's language.
  const QLocale italian(QLocale::Italian, QLocale::Italy);
  CPDATA->setLocale(italian);
  CPDATA->setDisplayFormat(italian.dateFormat(QLocale::LongFormat));
  fitDateText(CPDATA);
  SC_NOME = new QLabel(QStringLiteral("Addetto"), this);
  SC_NOME->setObjectName(QStringLiteral("SC_NOME"));
  SC_NOME->setGeometry(dlu(162, 11, 28, 12));
  SC_NOME->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CBNOME = new QComboBox(this);
  CBNOME->setObjectName(QStringLiteral("CBNOME"));
  CBNOME->setGeometry(dlu(190, 11, 114, 13));
  // A picker widened for the long date pushes the employee's label and list
  // to its right; the list keeps its right edge.
  if (const int overlap = CPDATA->geometry().right() + dlu(0, 0, 4, 0).width() - SC_NOME->x(); overlap > 0) {
    // Example: a picker ending at 160 plus a gap of 4 against a label at 162 gives an overlap of
    // 2: the label moves to 164 and only the list's left edge moves, by 2.
    SC_NOME->move(SC_NOME->x() + overlap, SC_NOME->y());
    CBNOME->setGeometry(CBNOME->geometry().adjusted(overlap, 0, 0, 0));
  }
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampe"), dlu(316, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(344, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(4, 40, 369, 259));

  // The list sorts its names; the leading blanks keep "Tutti" first.
  QStringList items;
  for (const std::string &n : names_)
    items << qs(RTrim(n));
  items.sort();
  CBNOME->addItems(items);

  // The table is made before the browse, which is handed the table itself.
  mopers_ = std::make_unique<tables::MOPERS>(tableFolders());
  INGRESSIBROW = new DATABROWSER(AREA, *mopers_, punchColumns(&exits_), "INGRESSIBROW");
  auto *layout = new QVBoxLayout(AREA);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(INGRESSIBROW);
  INGRESSIBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);

  setTabOrder(CPDATA, CBNOME);
  setTabOrder(CBNOME, INGRESSIBROW);
  setTabOrder(INGRESSIBROW, STAMPABUTTON);
  setTabOrder(STAMPABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  // Runs once the browse exists, since showView works on its model.
  POSTINIT();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  // Every date change, picked or typed, rebuilds the view; activated fires only on a user's
  // choice, not on setCurrentIndex.
  connect(CPDATA, &QDateEdit::dateChanged, this, [this] { DATETIMESELECTIONCHANGED(); });
  connect(CBNOME, &QComboBox::activated, this, [this] { LISTBOXSELECT(); });
  // Met while scrolling: told once the view has finished its fetch.
  connect(INGRESSIBROW->browseModel(), &BrowseModel::readFailed, this, [this] { tellReadFailure(); },
          Qt::QueuedConnection);
}

INGRESSI::~INGRESSI() {
  // The browse reads the server: it goes first.
  delete INGRESSIBROW;
  // Deleting a child widget removes it from its parent, so Qt's deletion of the window's children
  // does not free it again.
  INGRESSIBROW = nullptr;
}

void INGRESSI::PREINIT() {
  view_ = PunchView::forOperator(clock::today());
  names_ = ingressiNames(view_);
  // Read once for the window's life.
  exits_ = ACCPA();
}

void INGRESSI::POSTINIT() {
  // Signals are blocked so setting the date does not run DATETIMESELECTIONCHANGED; showView runs
  // once below.
  CPDATA->blockSignals(true);
  CPDATA->setDate(toQDate(view_.date));
  CPDATA->blockSignals(false);
  // If the entry is not found, index -1 leaves the list with no current item.
  const int tutti = CBNOME->findText(QString::fromUtf8(kTuttiEntry));
  CBNOME->setCurrentIndex(tutti);
  // The view starts on every employee, matching the list.
  view_.name.clear();
  setWindowTitle(qs(ingressiCaption(view_)));
  showView();
  CPDATA->setFocus();
}

void INGRESSI::showView() {
  BrowseModel *model = INGRESSIBROW->browseModel();
  const PunchScope scope = punchScope(view_);
  model->suspendUpdates();
  if (!model->selectOrder(scope.order))
    LOGG("e", "Ordine " + scope.order + " mancante nell'archivio delle timbrature");
  if (view_.seesNothing())
    model->setFilter([](const dbf::Table &) { return false; });
  else
    model->clearFilter();
  model->setScope(scope.limit, scope.limit);
  model->resumeUpdates();
  // Checked after the refill, so a damage met while reading the new scope is told at once.
  tellReadFailure();
}

// A damaged order would list too few punches, or every punch of every day:
// the operator is told, once for each damage met.
void INGRESSI::tellReadFailure() {
  const std::string why = punchViewFailure(INGRESSIBROW->browseModel()->rows().readFailure());
  // damageShown_ is not reset on a clean read, so the same text is not shown again for the
  // window's life; a different failure is.
  if (why.empty() || why == damageShown_)
    return;
  damageShown_ = why;
  outside::Error(this, why);
}

void INGRESSI::DATETIMESELECTIONCHANGED() {
  view_.date = fromQDate(CPDATA->date());
  // A head's department is read again at each date change.
  if (view_.head)
    view_.department = CAPO2REP();
  showView();
}

void INGRESSI::LISTBOXSELECT() {
  const std::string chosen = CBNOME->currentText().toStdString();
  // Names in the list are right-trimmed; punchScope pads them again to the key width.
  view_.name = chosen == kTuttiEntry ? std::string() : chosen;
  showView();
}

void INGRESSI::STAMPA() {
  if (!ingrestaOpener()) {
    LOGG("e", "Comando INGRESTA non disponibile");
    return;
  }
  // The report gets the same punch table and the view's current date and employee.
  ingrestaOpener()(this, *mopers_, view_.date, view_.name);
}

void INGRESSI::ABBANDONA() { closeWindow(); }

void registerAttendanceCheckWindows() {
  // Each menu choice opens a new window; the second argument is not used.
  MAINWINDOW::registerWindowClass("INGRESSI", [](MAINWINDOW &owner, std::string_view) {
    (new INGRESSI())->showIn(owner.mdiArea());
  });
  MAINWINDOW::registerWindowClass("VERISETT", [](MAINWINDOW &owner, std::string_view) {
    (new VERISETT())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
