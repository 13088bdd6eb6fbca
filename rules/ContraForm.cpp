/*
 * Builds the contract form and moves data between its controls and the CONTR server; the checks
 * and writes themselves are done by CONTRAFORM_SALVA and ladderApply. The constructor runs
 * build(), makes a RIT server of the form's own with the ladder browse over it, and then calls
 * POSTINIT, which either prepares a new contract or locks and loads the current one. SETTURN,
 * ENABLETOTG and ENABLEORA switch captions and edits from `type_`, and they run again on each pick
 * in the type list. SALVA turns a new contract into a modified one once its row is written, so
 * later saves and the ladder dialog work on that same row.
 */
#include "rules/ContraForm.h"

#include "widgets/Inputs.h"
#include "widgets/QtText.h"

#include "platform/outside/locks.h"
#include "platform/xbase.h"
#include "rules/LadderDialog.h"
#include "shell/lookups/Contract.h"
#include "tables/Values.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/MaskedEditUi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace vdz {
namespace {

// The lock mode handed to BRec, the same value that Contracts.cpp uses for edit forms and
// deletions.
constexpr int kLockMode = 5;
// The choices in both rounding lists, in minutes. Each item carries its number as data, so
// selectRounding finds a stored value by data. A stored value that is not in this list leaves the
// list unselected, and roundingOf reads that as 0.
constexpr int kRoundings[] = {0, 5, 10, 15, 30, 60};
// The two captions of FTROUNDIN. With early entry checked the rounding applies to exit only.
constexpr const char *kRoundInBoth = "Arrotondamento ingresso/uscita";
constexpr const char *kRoundOutOnly = "Arrotondamento uscita";

std::string ss(const QString &s) { return s.toStdString(); }

// Grid rows top down Monday ... Sunday; the day number of each (1 = Sunday).
constexpr int kRowDay[7] = {2, 3, 4, 5, 6, 7, 1};
// Top of each grid row in dialog units, indexed by screen row (Monday first), not by day number.
constexpr int kRowY[7] = {103, 118, 132, 147, 162, 177, 192};
// Left edge of the six grid columns: morning entry, morning exit, afternoon entry, afternoon exit,
// pause, daily total.
constexpr int kColumnX[6] = {52, 84, 120, 152, 188, 220};
// Indexed by day number − 1, so Sunday comes first even though it is shown on the last row.
constexpr const char *kDayLabel[7] = {" Domenica", " Lunedì", " Martedì", " Mercoledì",
                                      " Giovedì",  " Venerdì", " Sabato"};

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect where) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  return l;
}

// Right-aligned edit of at most `digits` characters. The validator accepts only digits, so no sign
// or decimal point can be typed; an empty edit is still accepted and the save counts it as 0.
QLineEdit *numberEdit(QWidget *parent, const QString &name, int digits, QRect where) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(where);
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->setMaxLength(digits);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  return e;
}

// An hour edit through the picture "99:99".
widgets::TOLVANESLE *hourEdit(QWidget *parent, const QString &name, QRect where) {
  auto *e = new widgets::TOLVANESLE(parent);
  e->setObjectName(name);
  e->setGeometry(where);
  e->setFieldSpec({'C', 5, 0, "99:99", false});
  e->setMaxLength(5);
  return e;
}

// Starts with no selection, so a new contract shows the list blank and saves 0 through roundingOf.
QComboBox *roundingList(QWidget *parent, const char *name, QRect where) {
  auto *c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  c->setGeometry(where);
  for (int r : kRoundings)
    c->addItem(QString::number(r), r);
  c->setCurrentIndex(-1);
  return c;
}

// The stored number is truncated before the lookup: 15.0 becomes 15 and selects the item at index
// 3.
void selectRounding(QComboBox *c, double value) { c->setCurrentIndex(c->findData(int(value))); }
int roundingOf(const QComboBox *c) { return c->currentIndex() < 0 ? 0 : c->currentData().toInt(); }

std::vector<BrowseColumn> ladderColumns() {
  return {{"RIT", "Ritardo", "RIT", {}, 8, false, {}}, {"PEN", "Penalità", "PEN", {}, 9, false, {}}};
}

// A number field as the edits show it: no blanks, no decimals.
QString numberText(double v) { return QString::number(static_cast<long>(v)); }

} // namespace

// Order matters here: build() creates every control, the browse needs `rit_` to exist, and
// POSTINIT scopes that browse. The signals are connected only afterwards, once the form is filled.
CONTRAFORM::CONTRAFORM(QWidget *owner, tables::CONTR &server, const std::vector<std::string> &args)
    : FormWindow(owner, "ContraForm", QSize(398, 267)), server_(server) {
  setHelpTopic("Contratti");
  build();
  rit_ = std::make_unique<tables::RIT>(server_.folders());
  auto *area = new QWidget(this);
  area->setObjectName(QStringLiteral("AREA178"));
  area->setGeometry(dlu(295, 208, 81, 49));
  RITBROW = new DATABROWSER(area, *rit_, ladderColumns(), "RITBROW");
  auto *layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(RITBROW);
  RITBROW->setEditTriggers(QAbstractItemView::NoEditTriggers);
  RITBROW->verticalHeader()->hide();
  for (int c = 0; c < 2; ++c)
    RITBROW->setColumnAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  // scopeLadder sets its range on this order, so the order is selected before POSTINIT runs.
  RITBROW->browseModel()->selectOrder("CODCON");
  POSTINIT(args);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(EDITRITBUTTON, &QPushButton::clicked, this, [this] { EDITRIT(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] {
    // The result shows in the form: it closes, or it stays with the message.
    static_cast<void>(SALVA());
  });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(CBTOR, &QComboBox::activated, this, [this] { LISTBOXSELECT(); });
  connect(CBINANT, &QCheckBox::clicked, this, [this] { BUTTONCLICK(); });
}

// `rit_` is a member and is destroyed before the base widget deletes its children, so without this
// delete the browse would outlive the server it reads.
CONTRAFORM::~CONTRAFORM() {
  // The browse reads the ladder's server: it goes first.
  delete RITBROW;
  RITBROW = nullptr;
}

void CONTRAFORM::build() {
  buttonBar(this, dlu(4, 0, 389, 32), "GB1");
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  EDITRITBUTTON = imageButton(this, "EDITRIT", "ADD", QStringLiteral("Gestione tabella ritardi"), dlu(188, 7, 24, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(336, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(364, 7, 24, 22));

  SC_CODCO = label(this, "SC_CODCO", QStringLiteral("Codice"), dlu(4, 42, 26, 10));
  CCODCO = new QLineEdit(this);
  CCODCO->setObjectName(QStringLiteral("CCODCO"));
  CCODCO->setGeometry(dlu(32, 40, 32, 12));
  CCODCO->setMaxLength(2);
  // Only the code edit gets this bold font.
  QFont bold(QStringLiteral("Microsoft Sans Serif"));
  bold.setPointSize(8);
  bold.setBold(true);
  CCODCO->setFont(bold);
  CCODCO->setStyleSheet(QStringLiteral("QLineEdit { background: white; }"));
  SC_DESCO = label(this, "SC_DESCO", QStringLiteral("Descrizione"), dlu(76, 42, 42, 10));
  CDESCO = new QLineEdit(this);
  CDESCO->setObjectName(QStringLiteral("CDESCO"));
  CDESCO->setGeometry(dlu(120, 40, 128, 12));
  CDESCO->setMaxLength(25);
  FTTOR = label(this, "FTTOR", QStringLiteral("Tipo"), dlu(268, 42, 20, 10));
  CBTOR = new QComboBox(this);
  CBTOR->setObjectName(QStringLiteral("CBTOR"));
  CBTOR->setGeometry(dlu(289, 40, 104, 13));
  // The list index is the schedule type − 1; LISTBOXSELECT and load rely on that.
  for (int t = 1; t <= kScheduleTypes; ++t)
    CBTOR->addItem(qs(std::string(TIPICONTR(t))));

  GBORARIO = new QGroupBox(QStringLiteral("Orario settimanale"), this);
  GBORARIO->setObjectName(QStringLiteral("GBORARIO"));
  GBORARIO->setGeometry(dlu(4, 66, 260, 164));
  // The group boxes are siblings of the controls, not their parents. lower() keeps each frame
  // underneath all of the controls.
  GBORARIO->lower();
  FTMATT = label(this, "FTMATT", QString(), dlu(52, 77, 64, 10));
  FTPOM = label(this, "FTPOM", QString(), dlu(120, 77, 64, 10));
  FTMIN = label(this, "FTMIN", QStringLiteral("Entrata"), dlu(52, 88, 30, 10));
  FTMOUT = label(this, "FTMOUT", QStringLiteral("Uscita"), dlu(84, 88, 30, 10));
  FTMIN1 = label(this, "FTMIN1", QStringLiteral("Entrata"), dlu(120, 88, 30, 10));
  FTMOUT1 = label(this, "FTMOUT1", QStringLiteral("Uscita"), dlu(152, 88, 30, 10));
  FTPAUSA = label(this, "FTPAUSA", QStringLiteral("Pausa"), dlu(188, 88, 30, 10));
  FTOREG = label(this, "FTOREG", QStringLiteral("Ore"), dlu(220, 88, 30, 10));
  // Rows are laid out Monday to Sunday, but the arrays are indexed by day − 1. For example, row 0
  // has d = 2 and i = 1, so it shows " Lunedì" at y = 103 with edits named CMIN2 and so on.
  for (int row = 0; row < 7; ++row) {
    const int d = kRowDay[row];
    const size_t i = size_t(d - 1);
    const int y = kRowY[row];
    const QString n = QString::number(d);
    FTG[i] = label(this, ("FTG" + std::to_string(d)).c_str(), QString::fromUtf8(kDayLabel[i]), dlu(8, y + 1, 42, 10));
    CMIN[i] = hourEdit(this, QStringLiteral("CMIN") + n, dlu(kColumnX[0], y, 28, 12));
    CMOUT[i] = hourEdit(this, QStringLiteral("CMOUT") + n, dlu(kColumnX[1], y, 28, 12));
    CPIN[i] = hourEdit(this, QStringLiteral("CPIN") + n, dlu(kColumnX[2], y, 28, 12));
    CPOUT[i] = hourEdit(this, QStringLiteral("CPOUT") + n, dlu(kColumnX[3], y, 28, 12));
    // The pause is taken in whole minutes, up to three digits.
    CPAUS[i] = numberEdit(this, QStringLiteral("CPAUS") + n, 3, dlu(kColumnX[4], y, 28, 12));
    COREG[i] = hourEdit(this, QStringLiteral("COREG") + n, dlu(kColumnX[5], y, 28, 12));
  }
  SC_ORESET = label(this, "SC_ORESET", QStringLiteral("Totale Ore settimanali"), dlu(121, 214, 96, 10));
  SC_ORESET->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CORESET = hourEdit(this, QStringLiteral("CORESET"), dlu(220, 212, 28, 12));
  CORESET->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  GBSTRA = new QGroupBox(this);
  GBSTRA->setObjectName(QStringLiteral("GBSTRA"));
  GBSTRA->setGeometry(dlu(4, 233, 260, 29));
  GBSTRA->lower();
  FTOLTRE = label(this, "FTOLTRE", QStringLiteral("Straordinario oltre"), dlu(12, 245, 70, 10));
  CTSTRA = numberEdit(this, QStringLiteral("CTSTRA"), 2, dlu(84, 243, 20, 12));
  FTMINSTR = label(this, "FTMINSTR", QStringLiteral("minuti"), dlu(108, 245, 30, 10));
  CBINTSTRA = new QCheckBox(QStringLiteral("Straordinario intero"), this);
  CBINTSTRA->setObjectName(QStringLiteral("CBINTSTRA"));
  CBINTSTRA->setGeometry(dlu(152, 243, 100, 12));

  GBINOUT = new QGroupBox(QStringLiteral("Correzione ora ingreso/uscita"), this);
  GBINOUT->setObjectName(QStringLiteral("GBINOUT"));
  GBINOUT->setGeometry(dlu(278, 66, 115, 60));
  GBINOUT->lower();
  CBINANT = new QCheckBox(QStringLiteral("Ingresso in anticipo"), this);
  CBINANT->setObjectName(QStringLiteral("CBINANT"));
  CBINANT->setGeometry(dlu(286, 78, 100, 12));
  // Two lines: the longest caption is wider than the group.
  FTROUNDIN = label(this, "FTROUNDIN", QStringLiteral("Arrotondamento ingresso / uscita"), dlu(286, 90, 104, 18));
  FTROUNDIN->setWordWrap(true);
  CBROUNDIN = roundingList(this, "CBROUNDIN", dlu(286, 109, 40, 13));

  GBTOTG = new QGroupBox(QStringLiteral("Totale ore giornaliere"), this);
  GBTOTG->setObjectName(QStringLiteral("GBTOTG"));
  GBTOTG->setGeometry(dlu(278, 129, 115, 64));
  GBTOTG->lower();
  FTROUNDOR = label(this, "FTROUNDOR", QStringLiteral("Arrotondamento"), dlu(284, 145, 62, 10));
  CBROUNDOR = roundingList(this, "CBROUNDOR", dlu(348, 143, 40, 13));
  FTDECUG = label(this, "FTDECUG", QStringLiteral("Decurtazione"), dlu(284, 168, 62, 10));
  CDECUG = numberEdit(this, QStringLiteral("CDECUG"), 2, dlu(348, 166, 24, 12));

  GBRIT = new QGroupBox(QStringLiteral("Ritardi"), this);
  GBRIT->setObjectName(QStringLiteral("GBRIT"));
  GBRIT->setGeometry(dlu(278, 198, 115, 64));
  GBRIT->lower();

  // Tab order: the head line, the week row by row, then the right column.
  QList<QWidget *> order{CCODCO, CDESCO, CBTOR};
  // The tab order follows the same Monday-first order as the screen, not the order of the arrays.
  for (int row = 0; row < 7; ++row) {
    const size_t i = size_t(kRowDay[row] - 1);
    order << CMIN[i] << CMOUT[i] << CPIN[i] << CPOUT[i] << CPAUS[i] << COREG[i];
  }
  order << CORESET << CTSTRA << CBINTSTRA << CBINANT << CBROUNDIN << CBROUNDOR << CDECUG << SALVABUTTON
        << EDITRITBUTTON << ABBANDONABUTTON << AIUTOBUTTON;
  // Chains each widget to the next, pair by pair.
  for (qsizetype k = 0; k + 1 < order.size(); ++k)
    setTabOrder(order[k], order[k + 1]);
}

// Missing arguments count as blank, and a missing mode means "S".
void CONTRAFORM::POSTINIT(const std::vector<std::string> &args) {
  const std::string code = args.size() > 0 ? AllTrim(args[0]) : std::string();
  const std::string desc = args.size() > 1 ? AllTrim(args[1]) : std::string();
  setWindowTitle(code.empty() ? QStringLiteral("Nuovo contratto")
                              : qs("Contratto [" + code + "] " + desc));
  mode_ = args.size() > 2 ? args[2] : std::string("S");
  if (mode_ == "S") {
    // A new contract has no code yet, so the ladder is scoped to a blank two-character code.
    scopeLadder("  ");
    // The index and `type_` must agree: index 1 is type 2.
    CBTOR->setCurrentIndex(1);
    type_ = 2;
  } else {
    // The row is remembered for the save and for releasing the lock, since the server may move
    // meanwhile.
    record_ = server_.recNo();
    // With the server closed the holder text is kLockTableUnavailable, so the form goes read-only
    // just as when another user holds the lock.
    const std::string holder = server_.isOpen()
                                   ? outside::BRec(*server_.engine(), 0, kLockMode, "CONTRAFORM:POSTINIT", &lockTaken_)
                                   : std::string(outside::kLockTableUnavailable);
    if (!holder.empty()) {
      // Shown read-only, without a message: the list's delete names the holder.
      lockRefused_ = true;
      SALVABUTTON->setEnabled(false);
    }
    // A stored type outside the range is forced into 1..kScheduleTypes; for example, 0 becomes 1.
    type_ = std::clamp(int(server_.num("TOR")), 1, kScheduleTypes);
    CCODCO->setEnabled(false);
    // The code as stored, right-padded to two characters, is what scopes the ladder.
    code_ = PadR(server_.get("CODCO"), 2);
    scopeLadder(code_);
    load();
  }
  // These run after load, so enabling follows the loaded type; ENABLEORA also clears early entry
  // for a type that cannot have it.
  SETTURN();
  ENABLETOTG();
  ENABLEORA();
  // LISTBOXSELECT ignores picks until this point.
  ready_ = true;
  (mode_ == "S" ? CCODCO : static_cast<QWidget *>(CDESCO))->setFocus();
  // Runs after the enable calls above, so none of them can make an input editable again.
  if (lockRefused_)
    setInputsReadOnly(this, ABBANDONABUTTON);
}

void CONTRAFORM::load() {
  CCODCO->setText(qs(AllTrim(server_.get("CODCO"))));
  CDESCO->setText(qs(RTrim(server_.get("DESCO"))));
  // Hours are shown as h:mm padded to five characters: 38.5 gives "38:30" and 8 gives " 8:00".
  CORESET->setTextValue(qs(PadL(weeklyHoursText(server_.num("ORESET")), 5)));
  CBTOR->setCurrentIndex(type_ - 1);
  const bool early = server_.logic("INANT");
  CBINANT->setChecked(early);
  if (early)
    FTROUNDIN->setText(QString::fromUtf8(kRoundOutOnly));
  selectRounding(CBROUNDIN, server_.num("ROUNDIN"));
  selectRounding(CBROUNDOR, server_.num("ROUNDOR"));
  CDECUG->setText(numberText(server_.num("TGORE")));
  CTSTRA->setText(numberText(server_.num("TSTRA")));
  CBINTSTRA->setChecked(server_.logic("TUTSTRA"));
  for (int d = 1; d <= 7; ++d) {
    const size_t i = size_t(d - 1);
    const std::string n = std::to_string(d);
    CMIN[i]->setTextValue(qs(server_.get("MIN" + n)));
    CMOUT[i]->setTextValue(qs(server_.get("MOUT" + n)));
    CPIN[i]->setTextValue(qs(server_.get("PIN" + n)));
    CPOUT[i]->setTextValue(qs(server_.get("POUT" + n)));
    CPAUS[i]->setText(numberText(server_.num("PAUS" + n)));
    COREG[i]->setTextValue(qs(server_.get("TOTG" + n)));
  }
}

// Both ends of the scope are the same code, so the browse shows only that contract's rows.
void CONTRAFORM::scopeLadder(const std::string &code) {
  RITBROW->browseModel()->setScope(code, code);
}

void CONTRAFORM::SETTURN() {
  // Only types 1 and 2 show the band captions; every other type shows blank headers.
  const bool bands = type_ == 1 || type_ == 2;
  FTMATT->setText(bands ? QStringLiteral("Mattino / Unico") : QString());
  FTPOM->setText(bands ? QStringLiteral("Pomeriggio") : QString());
}

void CONTRAFORM::ENABLETOTG() {
  // Daily totals are typed only for types 1 and 3, which are the only types whose typed totals the
  // save reads.
  const bool flexible = type_ == 1 || type_ == 3;
  const bool fixed = type_ == 2 || type_ == 4;
  for (auto *e : COREG)
    e->setEnabled(flexible);
  // The ladder applies to types 2 and 4, and stays disabled on a form that could not take the
  // lock.
  EDITRITBUTTON->setEnabled(fixed && !lockRefused_);
  // Type 5 has no overtime threshold, and the save writes TSTRA as 0 for it. Its hours field is a
  // monthly maximum that the save does not compare with the days.
  CTSTRA->setEnabled(type_ != 5);
  SC_ORESET->setText(type_ == 5 ? QStringLiteral("Max. ore mensili") : QStringLiteral("Ore settimanali"));
}

void CONTRAFORM::ENABLEORA() {
  const bool fixed = type_ == 2 || type_ == 4;
  // Type 2 uses all four band edits. Type 4 uses only morning entry and afternoon exit, the same
  // two edits the save reads for it.
  for (size_t i = 0; i < 7; ++i) {
    CMIN[i]->setEnabled(fixed);
    CMOUT[i]->setEnabled(type_ == 2);
    CPIN[i]->setEnabled(type_ == 2);
    CPOUT[i]->setEnabled(fixed);
  }
  // The save stores early entry only for types 2 and 4, so the box is cleared here and its caption
  // goes back to entry/exit rounding.
  if (!fixed && CBINANT->isChecked()) {
    CBINANT->setChecked(false);
    FTROUNDIN->setText(QString::fromUtf8(kRoundInBoth));
  }
  CBINANT->setEnabled(fixed);
  FTROUNDIN->setEnabled(fixed);
  CBROUNDIN->setEnabled(fixed);
}

void CONTRAFORM::LISTBOXSELECT() {
  if (!ready_)
    return;
  type_ = CBTOR->currentIndex() + 1;
  SETTURN();
  ENABLETOTG();
  ENABLEORA();
}

void CONTRAFORM::BUTTONCLICK() {
  FTROUNDIN->setText(QString::fromUtf8(CBINANT->isChecked() ? kRoundOutOnly : kRoundInBoth));
}

// Texts are passed as typed, and disabled edits are read too; CONTRAFORM_SALVA trims, normalises
// and ignores the inputs the type disables.
ContractInput CONTRAFORM::input() const {
  ContractInput in;
  in.mode = mode_;
  in.record = record_;
  in.lockRefused = lockRefused_;
  in.code = ss(CCODCO->text());
  in.description = ss(CDESCO->text());
  in.type = type_;
  for (size_t i = 0; i < 7; ++i) {
    ContractDayInput &d = in.days[i];
    d.morningIn = ss(CMIN[i]->text());
    d.morningOut = ss(CMOUT[i]->text());
    d.afternoonIn = ss(CPIN[i]->text());
    d.afternoonOut = ss(CPOUT[i]->text());
    d.pause = ss(CPAUS[i]->text());
    d.total = ss(COREG[i]->text());
  }
  in.weekly = ss(CORESET->text());
  in.earlyEntry = CBINANT->isChecked();
  in.entryRounding = roundingOf(CBROUNDIN);
  in.totalRounding = roundingOf(CBROUNDOR);
  in.deduction = ss(CDECUG->text());
  in.overtime = ss(CTSTRA->text());
  in.wholeOvertime = CBINTSTRA->isChecked();
  return in;
}

bool CONTRAFORM::SALVA(bool closeAfter) {
  // The call gets no owner window for its messages.
  const ContractSave saved = CONTRAFORM_SALVA(nullptr, server_, input());
  if (!saved.written) {
    if (saved.focusDescription)
      CDESCO->setFocus();
    return false;
  }
  // After the first successful save the form works on the written row, so a second Salva modifies
  // that row instead of appending another one. The lock taken on the new row passes to the form.
  if (mode_ == "S") {
    mode_ = "M";
    record_ = saved.record;
    lockTaken_ = saved.lockTaken;
    code_ = saved.code;
    // Set only when the save picked the code, so `automaticCode_` stays empty for a typed code.
    if (saved.automaticCode)
      automaticCode_ = code_;
    CCODCO->setText(qs(AllTrim(code_)));
    // Its code is fixed from now on, as for a contract opened to modify.
    CCODCO->setEnabled(false);
    // The ladder now follows the contract's real code.
    scopeLadder(code_);
  }
  if (closeAfter) {
    // The lock goes back before the window closes; without closing, the form keeps it.
    releaseLock();
    closeWindow(QDialog::Accepted);
  }
  return true;
}

void CONTRAFORM::EDITRIT() {
  // Saves without closing first, so a new contract has its code before any ladder row refers to
  // it. A refused save stops here.
  if (!SALVA(false))
    return;
  // At the end of the ladder only the code is passed. Otherwise the current row's delay and
  // penalty are passed as well, each as a three-character number.
  std::vector<std::string> args{code_};
  if (!rit_->eof())
    args = {code_, Str(rit_->num("RIT"), 3), Str(rit_->num("PEN"), 3)};
  RITSET dialog(this, args);
  dialog.exec();
  // The change shows in the ladder; a failed write has told the operator.
  static_cast<void>(ladderApply(this, *rit_, code_, {dialog.LOK, dialog.NAPP, dialog.SRIT, dialog.SPEN}));
  RITBROW->browseModel()->refresh();
}

void CONTRAFORM::releaseLock() {
  if (!lockTaken_ || !server_.isOpen())
    return;
  // Cleared before the release, so a second call (SALVA and then ABBANDONA) does not release the
  // same row twice.
  lockTaken_ = false;
  // A failed release is logged by the lock library; the lock goes stale
  // when this process ends.
  static_cast<void>(outside::URec(*server_.engine(), record_));
}

// Closes without saving, giving the lock back first.
void CONTRAFORM::ABBANDONA() {
  releaseLock();
  closeWindow();
}

} // namespace vdz
