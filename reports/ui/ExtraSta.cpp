/*
 * Builds the attendance report dialog and runs the chosen report on the borrowed table. The
 * constructor lays out the controls in dialog units and puts the six report radio buttons in one
 * group. It then fixes the tab order, wires every button to a handler, and calls PREINIT to fill
 * the month box and POSTINIT to set the starting choices. BUTTONCLICK keeps the month fields and
 * the date-range fields enabled to match the chosen report, and the export box narrows the choice
 * to the monthly employee summary. STAMPA packs the field texts into a REPORTREQUEST and passes it
 * with `server_` to reports::STAMPA. The dialog then either closes or moves focus to the field the
 * result names.
 */
#include "reports/ui/ExtraSta.h"

#include "platform/clock.h"
#include "platform/date.h"
#include "tables/TableServer.h"
#include "reports/ReportRun.h"
#include "shell/services/Globals.h"
#include "widgets/Inputs.h"
#include "widgets/Pictures.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace vdz::reports {
namespace {

// Builds the string from pointer and length, so the view does not need a terminating null.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Each helper creates a control owned by `parent`, names it and places it, so the constructor
// needs one line per control.
QRadioButton *radio(QWidget *parent, const char *name, const char *text, QRect where) {
  auto *r = new QRadioButton(QString::fromUtf8(text), parent);
  r->setObjectName(QLatin1String(name));
  r->setGeometry(where);
  return r;
}

QLineEdit *dateEdit(QWidget *parent, const char *name, QRect where) {
  QLineEdit *e = placeEdit(parent, name, where);
  // The picture 99/99/99: digits only, the separators fixed.
  setEditMask(e, QStringLiteral("00/00/00"));
  return e;
}

} // namespace

// The choices keep their texts whole in the fonts of this system, which run
// wider than the dialog font the layout was drawn for: the dialog is 13
// units wider, the month fields and the buttons move right with it.
EXTRASTA::EXTRASTA(QWidget *owner, tables::ROVU &server, const Date &date)
    : FormWindow(owner, "ExtraSta", QSize(250, 213)), server_(server) {
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  GB1 = buttonBar(this, dlu(6, 0, 239, 32));
  PREVIEWBUTTON =
      imageButton(this, "PREVIEW", "MONITOR", QStringLiteral("Visualizza il risultato"), dlu(161, 7, 24, 22));
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampa"), dlu(187, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(215, 7, 24, 22));

  RBMESE = radio(this, "RBMESE", "Riepilogo mensile addetti", dlu(12, 44, 124, 11));
  RBMESEB = radio(this, "RBMESEB", "Riepilogo mensile commesse", dlu(12, 62, 124, 11));
  CBMESE = new QComboBox(this);
  CBMESE->setObjectName(QStringLiteral("CBMESE"));
  CBMESE->setGeometry(dlu(140, 52, 60, 13));
  CBMESE->setMaxVisibleItems(12);
  SLANNO = placeEdit(this, "SLANNO", dlu(204, 52, 27, 13));
  SLANNO->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  VSP1 = yearSpinner(this, "VSP1", dlu(232, 51, 11, 15), SLANNO);

  RBCOMM = radio(this, "RBCOMM", "Totale per commessa", dlu(12, 89, 100, 12));
  RBLINEA = radio(this, "RBLINEA", "Totale per Linea\ndi produzione", dlu(12, 102, 80, 22));
  RBDITTA = radio(this, "RBDITTA", "Totale per ditta", dlu(12, 126, 72, 12));
  RBCANT = radio(this, "RBCANT", "Totale per sede o cantiere", dlu(12, 144, 116, 12));
  SCDAL = placeLabel(this, "SCDAL", "dal", dlu(120, 115, 14, 13));
  CFROMDATA = dateEdit(this, "CFROMDATA", dlu(136, 115, 36, 13));
  SCAL = placeLabel(this, "SCAL", "al", dlu(180, 115, 9, 13));
  CTODATA = dateEdit(this, "CTODATA", dlu(192, 115, 36, 13));

  GROUPBOX3 = new QGroupBox(this);
  GROUPBOX3->setObjectName(QStringLiteral("GROUPBOX3"));
  GROUPBOX3->setGeometry(dlu(8, 169, 237, 37));
  CBEXP = new QCheckBox(QStringLiteral("Esporta"), this);
  CBEXP->setObjectName(QStringLiteral("CBEXP"));
  CBEXP->setGeometry(dlu(18, 169, 40, 11));
  // The check box sits on the frame's top edge, as its title.
  CBEXP->setAutoFillBackground(true);
  // Together with the filled background, raise() keeps the check box drawn over the frame line it
  // overlaps.
  CBEXP->raise();
  FIXEDTEXT10 = placeLabel(this, "FIXEDTEXT10", "Destinazione dati", dlu(20, 184, 70, 12));
  CPATH = placeEdit(this, "CPATH", dlu(100, 184, 131, 12));

  // A QButtonGroup is exclusive by default, so pressing one report button releases the other five.
  kinds_ = new QButtonGroup(this);
  for (QRadioButton *r : {RBMESE, RBMESEB, RBCOMM, RBLINEA, RBDITTA, RBCANT})
    kinds_->addButton(r);

  // Each widget is chained to the next: Tab from CTODATA goes to CBEXP, and Tab from CPATH goes to
  // the preview button.
  QWidget *order[] = {RBMESE, RBMESEB, CBMESE, SLANNO, RBCOMM, RBLINEA, RBDITTA, RBCANT, CFROMDATA,
                      CTODATA, CBEXP, CPATH, PREVIEWBUTTON, STAMPABUTTON, ANNULLABUTTON};
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  connect(PREVIEWBUTTON, &QPushButton::clicked, this, [this] { PREVIEW(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  // Connected to clicked, not toggled, so the setChecked calls in POSTINIT and BUTTONCLICK never
  // call BUTTONCLICK again; the lambda captures `b` so the handler knows which control fired.
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(CBEXP), static_cast<QAbstractButton *>(RBMESE),
                             static_cast<QAbstractButton *>(RBMESEB), static_cast<QAbstractButton *>(RBCOMM),
                             static_cast<QAbstractButton *>(RBLINEA), static_cast<QAbstractButton *>(RBDITTA),
                             static_cast<QAbstractButton *>(RBCANT)})
    connect(b, &QAbstractButton::clicked, this, [this, b] { BUTTONCLICK(b); });

  // PREINIT must come first: POSTINIT selects a month by index, which needs the twelve names
  // already in the box.
  PREINIT();
  POSTINIT(date);
}

void EXTRASTA::PREINIT() {
  for (std::string_view name : MONTHNAMES())
    CBMESE->addItem(q(name));
}

void EXTRASTA::POSTINIT(const Date &date) {
  const Globals &g = G();
  RBMESE->setChecked(true);
  // An empty date falls back to today.
  const Date shown = date.empty() ? clock::today() : date;
  // Month numbers start at 1 and box indices at 0, so March (3) selects the third name, index 2.
  CBMESE->setCurrentIndex(shown.month() - 1);
  SLANNO->setText(QString::number(shown.year()));
  // RBMESE starts pressed, so only the month fields stay enabled.
  rangeFields(false);
  CFROMDATA->setText(q(Date::fromYmd(g.ANNOLAV, 1, 1).text()));
  const Date today = clock::today();
  // The range ends today when the working year is the current year; for any other working year it
  // ends on that year's 31 December.
  CTODATA->setText(q((today.year() == g.ANNOLAV ? today : Date::fromYmd(g.ANNOLAV, 12, 31)).text()));
  CPATH->setText(q(g.DIREXP));
  // The path can be edited only once export is checked.
  CPATH->setEnabled(false);
  CBEXP->setChecked(false);
  RBMESE->setFocus();
}

void EXTRASTA::monthFields(bool on) {
  for (QWidget *w : {static_cast<QWidget *>(CBMESE), static_cast<QWidget *>(SLANNO), static_cast<QWidget *>(VSP1)})
    w->setEnabled(on);
}

void EXTRASTA::rangeFields(bool on) {
  for (QWidget *w : {static_cast<QWidget *>(SCAL), static_cast<QWidget *>(SCDAL),
                     static_cast<QWidget *>(CFROMDATA), static_cast<QWidget *>(CTODATA)})
    w->setEnabled(on);
}

// Records the picture name in the "image" property and shows the bitmap at its own size; this
// swaps the print button between its print and save looks.
void EXTRASTA::printImage(const char *picture) {
  STAMPABUTTON->setProperty("image", QLatin1String(picture));
  const QPixmap image = loadBitmap(picture);
  STAMPABUTTON->setIcon(QIcon(image));
  STAMPABUTTON->setIconSize(image.size());
}

// Monthly reports use month and year and the totals use the date range. Checking export forces the
// employee summary and locks the other five reports. Unchecking it unlocks them but leaves the
// current choice and fields as they are.
void EXTRASTA::BUTTONCLICK(QWidget *clicked) {
  if (clicked == RBMESE || clicked == RBMESEB) {
    rangeFields(false);
    monthFields(true);
  } else if (clicked == RBCOMM || clicked == RBDITTA || clicked == RBCANT || clicked == RBLINEA) {
    rangeFields(true);
    monthFields(false);
  } else if (clicked == CBEXP && CBEXP->isChecked()) {
    // Only the monthly summary per employee can be exported.
    printImage("SALVA");
    CPATH->setEnabled(true);
    PREVIEWBUTTON->setEnabled(false);
    // setChecked does not emit clicked, so the month and range fields are set by hand on the next
    // lines.
    RBMESE->setChecked(true);
    monthFields(true);
    for (QRadioButton *r : {RBMESEB, RBCOMM, RBLINEA, RBDITTA, RBCANT})
      r->setEnabled(false);
    rangeFields(false);
  } else if (clicked == CBEXP) {
    printImage("STAMPA");
    CPATH->setEnabled(false);
    PREVIEWBUTTON->setEnabled(true);
    for (QRadioButton *r : {RBMESEB, RBCOMM, RBLINEA, RBDITTA, RBCANT})
      r->setEnabled(true);
  }
}

// Falls through to the monthly employee summary when RBMESE is pressed.
ReportKind EXTRASTA::chosenKind() const {
  if (RBMESEB->isChecked())
    return ReportKind::MonthlyJobOrders;
  if (RBCOMM->isChecked())
    return ReportKind::TotalJobOrder;
  if (RBLINEA->isChecked())
    return ReportKind::TotalLine;
  if (RBDITTA->isChecked())
    return ReportKind::TotalCompany;
  if (RBCANT->isChecked())
    return ReportKind::TotalSite;
  return ReportKind::MonthlyEmployees;
}

// RunFocus::None maps to nullptr, which STAMPA takes as "close the dialog".
QWidget *EXTRASTA::fieldOf(RunFocus focus) const {
  switch (focus) {
  case RunFocus::Month:
    return CBMESE;
  case RunFocus::Year:
    return SLANNO;
  case RunFocus::Destination:
    return CPATH;
  case RunFocus::From:
    return CFROMDATA;
  case RunFocus::To:
    return CTODATA;
  case RunFocus::None:
    break;
  }
  return nullptr;
}

void EXTRASTA::PREVIEW() { STAMPA(true); }

void EXTRASTA::STAMPA(bool preview) {
  // Returns at once while a run is in progress, so a second click cannot start a second report.
  if (running_)
    return;
  running_ = true;
  for (QPushButton *b : {PREVIEWBUTTON, STAMPABUTTON, ANNULLABUTTON})
    b->setEnabled(false);
  // The run is synchronous; the three buttons stay off and the wait cursor stays up until it
  // returns.
  QApplication::setOverrideCursor(Qt::WaitCursor);

  REPORTREQUEST request;
  request.kind = chosenKind();
  // Month, year and both dates are passed as the shown text, whether or not their field is
  // enabled.
  request.month = CBMESE->currentText().toStdString();
  request.year = SLANNO->text().toStdString();
  request.from = CFROMDATA->text().toStdString();
  request.to = CTODATA->text().toStdString();
  // Export takes precedence: while CBEXP is checked the preview button is off, so the print button
  // sends an export.
  request.output = CBEXP->isChecked() ? ReportOutput::Export : preview ? ReportOutput::Preview : ReportOutput::Print;
  request.destination = CPATH->text().toStdString();
  request.owner = static_cast<const QWidget *>(this);
  const RUNRESULT result = reports::STAMPA(request, server_);

  QApplication::restoreOverrideCursor();
  running_ = false;
  // The buttons come back before the result is read, so a dialog kept open for a correction is
  // usable again.
  ANNULLABUTTON->setEnabled(true);
  STAMPABUTTON->setEnabled(true);
  // While exporting the preview stays off.
  PREVIEWBUTTON->setEnabled(!CBEXP->isChecked());
  // A focus in the result marks a field to correct; the dialog stays open with the caret there
  // instead of closing.
  if (QWidget *field = fieldOf(result.focus)) {
    field->setFocus();
    return;
  }
  closeWindow(QDialog::Accepted);
}

void EXTRASTA::ANNULLA() { closeWindow(); }

// The dialog lives on the stack and exec() blocks until closeWindow ends it; the caption is set
// after construction, so it replaces any title set earlier.
void openExtraSta(QWidget *owner, tables::ROVU &server, const Date &day, const std::string &caption) {
  EXTRASTA dialog(owner, server, day);
  dialog.setWindowTitle(q(caption));
  dialog.exec();
}

} // namespace vdz::reports
