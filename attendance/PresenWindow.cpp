/*
 * Builds the attendance window: a day picker or month and year selectors, a button bar, and tabs
 * over one ROVU server the window opens and owns. The daily page browses DDATA's rows; the monthly
 * page comes from a factory registered from outside and may be missing, as may the report opener.
 * smodo_ ("G" daily, "M" monthly) routes New, Modify and Delete to the page shown, and GBOTT shows
 * that mode's selectors and enables the buttons from whether the page is empty. Registration adds
 * PRESEN to the main window's classes and, on each opening, offers any hour computation the ini
 * file records as pending.
 */
#include "attendance/PresenWindow.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"

#include "acquisition/HourComputation.h"
#include "attendance/DailyList.h"
#include "attendance/PresFormDialog.h"
#include "platform/clock.h"
#include "platform/outside/messages.h"
#include "registry/JobOrders.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vdz {
namespace {

// Index 0 is January: CBMESE's index plus one is the month number.
const char *const kMonths[12] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                 "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};

// Function-local statics are created on first use, so a factory can be registered before any
// window exists without depending on the order of static initialisation.
MonthlyPageFactory &monthlyFactory() {
  static MonthlyPageFactory f;
  return f;
}

AttendanceReportOpener &reportOpener() {
  static AttendanceReportOpener f;
  return f;
}

// An empty Date maps to an invalid QDate and back again, in each direction.
QDate qdate(const Date &d) { return d.empty() ? QDate() : QDate(d.year(), d.month(), d.day()); }
Date fromQDate(const QDate &d) { return d.isValid() ? Date::fromYmd(d.year(), d.month(), d.day()) : Date(); }

std::vector<BrowseColumn> presbrowColumns() {
  std::vector<BrowseColumn> c;
  auto add = [&](const char *field, const char *caption, int width) {
    c.push_back({field, caption, field, {}, width, false, {}});
  };
  add("NOME", "Addetto", 22);
  add("COMM", "Commessa", 10);
  add("DESCOM", "Descrizione", 21);
  add("CANT", "Sede", 15);
  add("LINEA", "Linea", 14);
  add("DESAS", "", 21);
  add("ORE", "Ore", 7);
  add("ORER", "Ore C.", 7);
  add("OREC", "Ore R.", 7);
  return c;
}

// The job order's number and the hours, as opposed to free texts.
bool holdsFigures(const BrowseColumn &column) {
  return column.field == "COMM" || column.field == "ORE" || column.field == "ORER" || column.field == "OREC";
}

} // namespace

void setMonthlyPageFactory(MonthlyPageFactory factory) { monthlyFactory() = std::move(factory); }
void setAttendanceReportOpener(AttendanceReportOpener opener) { reportOpener() = std::move(opener); }

TCGM_GIO::TCGM_GIO(PRESEN &owner, tables::ROVU &server) : owner_(owner), server_(server) {
  setObjectName(QStringLiteral("TCGM_GIO"));
  // The browse reads the page's server, whose current row is what GNOME reads and what a modify
  // form opens on.
  PRESBROW = new DATABROWSER(this, server_, presbrowColumns(), "PRESBROW");
  PRESBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Job-order numbers and hours line up on their last digit.
  const auto &columns = PRESBROW->browseModel()->rows().columns();
  for (size_t c = 0; c < columns.size(); ++c)
    if (holdsFigures(columns[c]))
      PRESBROW->setColumnAlignment(int(c), Qt::AlignRight | Qt::AlignVCenter);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(PRESBROW);
}

void TCGM_GIO::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The hours are what the list is read for: when the columns are wider
  // than the page, the free texts give up the difference.
  const auto &columns = PRESBROW->browseModel()->rows().columns();
  // The predicate marks the columns allowed to shrink: only those that do not hold figures.
  PRESBROW->fitColumns([&](int c) { return !holdsFigures(columns[size_t(c)]); });
}

// Sets the browse's order and key range to the single day (both ends are DDATA's dtos text), then
// the free FILTRA applies the day and the employee to the server; the result, true when the day
// has no rows, feeds GBOTT.
bool TCGM_GIO::FILTRA() {
  BrowseModel &model = *PRESBROW->browseModel();
  // The browse's own reading follows the order and scope given through it.
  if (!model.selectOrder("DNOME"))
    LOGG("e", "Ordine DNOME di ROVU non disponibile");
  model.setScope(owner_.DDATA.dtos(), owner_.DDATA.dtos());
  return vdz::FILTRA(server_, owner_.DDATA, owner_.SNOME);
}

void TCGM_GIO::EDITFORM(std::string_view mode) {
  // Modal: exec returns only after the form has saved or been abandoned, and each opening gets a
  // fresh list of job orders.
  PRESFORM form(this, server_, std::string(mode), BOXCOMMAP(), owner_.DDATA);
  form.exec();
}

// vdz::ELIMINA reports whether the day is left empty; if it is not, the current row's number is
// kept before the refresh moves the server.
bool TCGM_GIO::ELIMINA() {
  const bool empty = vdz::ELIMINA(static_cast<const QWidget *>(this), server_, owner_.DDATA);
  const uint32_t at = empty ? 0 : server_.recNo();
  // The period writer works on a view of its own: read the day again,
  // keeping the row the deletion left current.
  PRESBROW->browseModel()->refresh();
  // Returns to that row by its number when it can still be reached.
  if (at != 0 && server_.goTo(at))
    return false;
  return empty;
}

void TCGM_GIO::STAMPA() {
  // Without a registered opener, printing only logs the missing command.
  if (!reportOpener()) {
    LOGG("e", "Comando EXTRASTA non disponibile");
    return;
  }
  reportOpener()(this, server_, owner_.DDATA, "Stampa presenze");
}

// Empty at end of file, when there is no row to name; TABSELECT takes an empty name as nothing to
// carry over.
std::string TCGM_GIO::GNOME() const { return server_.eof() ? std::string() : server_.get("NOME"); }

// The window opens the server and owns it; both pages receive references to it.
PRESEN::PRESEN() : ListWindow("PRESEN", QSize(522, 305)), opres_(std::make_unique<tables::ROVU>(tableFolders())) {
  setWindowTitle(QStringLiteral("Ore di Presenza"));
  setHelpTopic("Ore presenza");
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));

  GB1 = buttonBar(this, dlu(4, 0, 516, 32));
  CPDATA = new QDateEdit(this);
  CPDATA->setObjectName(QStringLiteral("CPDATA"));
  CPDATA->setDisplayFormat(QStringLiteral("dd/MM/yy"));
  CPDATA->setCalendarPopup(true);
  CPDATA->setGeometry(dlu(54, 11, 110, 13));
  CBMESE = new QComboBox(this);
  CBMESE->setObjectName(QStringLiteral("CBMESE"));
  for (const char *m : kMonths)
    CBMESE->addItem(QString::fromUtf8(m));
  CBMESE->setGeometry(dlu(57, 11, 56, 13));
  SLANNO = new QLineEdit(this);
  SLANNO->setObjectName(QStringLiteral("SLANNO"));
  SLANNO->setAlignment(Qt::AlignRight);
  SLANNO->setGeometry(dlu(121, 11, 27, 13));
  VSP1 = yearSpinner(this, "VSP1", dlu(149, 10, 11, 15), SLANNO);
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampe"), dlu(248, 7, 24, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuova presenza"), dlu(406, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Modifica ore di presenza"), dlu(434, 7, 24, 22));
  ELIMINABUTTON =
      imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina ore di presenza"), dlu(462, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(490, 7, 24, 22));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  TCGM = new QTabWidget(this);
  TCGM->setObjectName(QStringLiteral("TCGM"));
  TCGM->setGeometry(dlu(4, 36, 516, 269));

  gio_ = new TCGM_GIO(*this, *opres_);
  TCGM->addTab(gio_, QStringLiteral("Giornaliere"));
  if (monthlyFactory()) {
    men_ = monthlyFactory()(*this, *opres_);
    if (men_)
      TCGM->addTab(men_->widget(), QStringLiteral("Mensili"));
  }
  TCGM->setCurrentIndex(0);

  // Opens on today in daily mode; the first read happens before the signals are connected, so
  // setting the picker here runs no handler.
  DDATA = clock::today();
  CPDATA->setDate(qdate(DDATA));
  smodo_ = "G";
  GBOTT(gio_->FILTRA());

  connect(CPDATA, &QDateEdit::dateChanged, this, [this](const QDate &d) { DATETIMESELECTIONCHANGED(fromQDate(d)); });
  // A month or year takes effect as soon as it is chosen, by list, arrows,
  // wheel or typing: the grid never shows another period than the selectors.
  connect(CBMESE, &QComboBox::currentIndexChanged, this, [this] { PERIODCHANGED(); });
  connect(SLANNO, &QLineEdit::textChanged, this, [this] { PERIODCHANGED(); });
  // A year left half typed goes back to the year shown.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *from, QWidget *) {
    if (from == SLANNO && smodo_ != "G" && SLANNO->text() != QString::number(DDATA.year()))
      SLANNO->setText(QString::number(DDATA.year()));
  });
  connect(TCGM, &QTabWidget::currentChanged, this, [this](int index) { TABSELECT(index); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  gio_->PRESBROW->setFocus();
}

PRESEN::~PRESEN() {
  // The pages' browses read the server: they go first.
  delete TCGM;
  men_.reset();
  // A failed close is reported with no parent window, with the advice on rebuilding added to the
  // message.
  if (const dbf::Status s = opres_->close(); !s)
    outside::Error(nullptr, tables::withRebuildAdvice("Impossibile chiudere l'archivio delle presenze: " + s.text(), *opres_));
}

// In monthly mode Modify and Delete stay enabled whatever empty says; in daily mode only when the
// day has rows.
void PRESEN::GBOTT(bool empty) {
  const bool monthly = smodo_ != "G";
  CPDATA->setVisible(!monthly);
  CBMESE->setVisible(monthly);
  SLANNO->setVisible(monthly);
  VSP1->setVisible(monthly);
  if (monthly) {
    const bool wasShowing = showingPeriod_;
    // The previous flag is restored rather than cleared, so a call made while the selectors are
    // already being set does not end their protection early.
    showingPeriod_ = true;
    CBMESE->setCurrentIndex(DDATA.month() - 1);
    SLANNO->setText(QString::number(DDATA.year()));
    showingPeriod_ = wasShowing;
  }
  // Each refresh ends any wait for a half-typed year.
  periodPending(false);
  const bool enable = monthly || !empty;
  MODIFICABUTTON->setEnabled(enable);
  ELIMINABUTTON->setEnabled(enable);
}

void PRESEN::DATETIMESELECTIONCHANGED(const Date &picked) {
  // Ignored in monthly mode, for an invalid pick and for the day already shown, so setting the
  // picker to DDATA never reads the day twice.
  if (smodo_ != "G" || picked.empty() || picked == DDATA)
    return;
  DDATA = picked;
  GBOTT(gio_->FILTRA());
}

void PRESEN::PERIODCHANGED() {
  if (showingPeriod_ || smodo_ == "G" || !men_)
    return;
  const int month = CBMESE->currentIndex() + 1;
  const QString typed = SLANNO->text().trimmed();
  bool whole = false;
  // Only a four-digit year counts: with three digits typed the grid waits; four digits with month
  // index 2 give the first of March of that year.
  const int year = typed.size() == 4 ? typed.toInt(&whole) : 0;
  const Date first = whole ? Date::fromYmd(year, month, 1) : Date();
  if (first.empty()) {
    // A year still being typed: the grid waits, and takes nothing meanwhile.
    periodPending(true);
    return;
  }
  // The selectors already show DDATA's period, as after a year reset by focusChanged: nothing to
  // read again.
  if (month == DDATA.month() && year == DDATA.year()) {
    periodPending(false);
    return;
  }
  DDATA = first;
  GBOTT(men_->FILTRA(true));
}

// While waiting, the tabs, New, Print, Modify and Delete are all off; clearing the wait restores
// only the first three, leaving Modify and Delete to GBOTT.
void PRESEN::periodPending(bool pending) {
  TCGM->setEnabled(!pending);
  for (QPushButton *b : {NUOVOBUTTON, STAMPABUTTON})
    b->setEnabled(!pending);
  if (pending) {
    MODIFICABUTTON->setEnabled(false);
    ELIMINABUTTON->setEnabled(false);
  }
}

// Carries the employee and day across the switch: to daily, the monthly page's employee and, when
// NDAY is positive, that day of the shown month and year; to monthly, the name on the daily grid's
// current row.
void PRESEN::TABSELECT(int index) {
  bool empty = false;
  if (index == 0) {
    smodo_ = "G";
    if (men_) {
      SNOME = men_->SNOMEOK();
      if (const int day = men_->NDAY(); day > 0) {
        const Date d = Date::fromYmd(SLANNO->text().trimmed().toInt(), CBMESE->currentIndex() + 1, day);
        if (!d.empty()) {
          DDATA = d;
          // The blocker keeps dateChanged from running DATETIMESELECTIONCHANGED, which with smodo_
          // already "G" would read the day once more before FILTRA below.
          const QSignalBlocker still(CPDATA);
          CPDATA->setDate(qdate(DDATA));
        }
      }
    }
    empty = gio_->FILTRA();
    NUOVOBUTTON->setToolTip(QStringLiteral("Inserimento ore di presenza"));
  } else if (men_) {
    smodo_ = "M";
    if (const std::string name = gio_->GNOME(); !name.empty()) {
      SNOME = name;
      men_->PNOME(SNOME);
    }
    empty = men_->FILTRA(true);
    NUOVOBUTTON->setToolTip(QStringLiteral("Inserimento automatico ore di presenza"));
  }
  GBOTT(empty);
}

// Routed by the mode shown; with no monthly page, monthly mode does nothing.
void PRESEN::NUOVO() {
  if (smodo_ == "G")
    gio_->EDITFORM("P");
  else if (men_)
    men_->EDITFORM("P");
}

void PRESEN::MODIFICA() {
  if (smodo_ == "G")
    gio_->EDITFORM("M");
  else if (men_)
    men_->EDITFORM("M");
}

void PRESEN::ELIMINA() {
  if (smodo_ == "G")
    GBOTT(gio_->ELIMINA());
  else if (men_)
    GBOTT(men_->ELIMINA());
}

void PRESEN::STAMPA() { gio_->STAMPA(); }

void PRESEN::ABBANDONA() { closeWindow(); }

namespace {

// The computation replaces every row without a justification from that day
// on: the question says so, since hand corrections go with them.
std::string pendingComputationQuestion(const Date &from) {
  return "Le ore di presenza non sono aggiornate dal " + from.text() +
         ".\r\rAvviando il calcolo, le modifiche apportate e le ore\rdi presenza inserite manualmente dal " +
         from.text() + " andranno perdute !\rSaranno conservate solo le ore con giustificativi.\r\rVuoi avviarne il calcolo ?";
}

} // namespace

// A valid pending date is offered for recomputation before the window opens; an invalid one is
// logged and no computation is offered.
void registerAttendanceWindows() {
  MAINWINDOW::registerWindowClass("PRESEN", [](MAINWINDOW &owner, std::string_view) {
    const std::string calc = RWVALINI(false, true, {IniEntry(ini::kCalc)}).front();
    if (!calc.empty()) {
      const Date from = Date::fromText(calc);
      if (from.empty()) {
        // Computing from no date would recompute every day and lose every
        // correction made by hand.
        LOGG("e", "Data di calcolo in sospeso non valida: " + calc);
      } else if (outside::Conferma(static_cast<const QWidget *>(&owner), pendingComputationQuestion(from))) {
        // An incomplete run has told the operator why; the window opens on
        // the hours as they are, and "Calc" stays for the next opening.
        static_cast<void>(CALCORE(from, Date(), {}));
        // Events queued while the computation ran are handled before the window is built.
        QApplication::processEvents();
      }
    }
    auto *window = new PRESEN;
    window->showIn(owner.mdiArea());
  });
}

} // namespace vdz
