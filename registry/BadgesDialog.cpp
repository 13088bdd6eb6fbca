/*
 * Builds the two windows of badge printing. TESSERE holds a BadgeSelection made from the rows it
 * is given and shows its unselected and selected names in two sorted lists, which it refills after
 * every move. SELEZIONA opens SELAB12 modally; there, clicking one of twelve label pictures picks
 * the first label to print. That label's row and column, together with the photo box, make up the
 * options that CONFERMA passes to printBadges.
 */
#include "registry/BadgesDialog.h"
#include "widgets/QtText.h"

#include "platform/xbase.h"
#include "widgets/Pictures.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-level helper; it
// registers the badges resource so that loadBitmap can find the label pictures.
static void initBadgePictures() { Q_INIT_RESOURCE(badges); }

namespace vdz {
namespace {


QFont boldFont(const QWidget *w, int points) {
  QFont f = w->font();
  f.setPointSize(points);
  f.setBold(true);
  return f;
}

// Auto-default is off so that focusing the button does not make it the default button pressed by
// Enter.
QPushButton *moveButton(QWidget *parent, const char *name, const char *text, const char *tip, QRect where) {
  auto *b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(QString::fromUtf8(tip));
  b->setGeometry(where);
  b->setAutoDefault(false);
  b->setFont(boldFont(b, 11));
  return b;
}

// Sorting shows the names alphabetically rather than in the selection's order, so an item's index
// tells nothing; TESSERE::SELTES matches items by their text instead.
QListWidget *nameList(QWidget *parent, const char *name, QRect where) {
  auto *l = new QListWidget(parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  l->setSortingEnabled(true);
  l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return l;
}

QLabel *heading(QWidget *parent, const char *name, const char *text, QRect where) {
  auto *l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(boldFont(l, 10));
  return l;
}

} // namespace

SELAB12::SELAB12(QWidget *owner) : QDialog(owner) {
  initBadgePictures();
  setObjectName(QStringLiteral("SELAB12"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Prima etichetta in stampa"));
  setFixedSize(dluSize(124, 164));
  GROUPBOX1 = buttonBar(this, dlu(2, 0, 118, 32), "GROUPBOX1");
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(92, 7, 24, 22));
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  for (int n = 1; n <= 12; ++n) {
    const reports::OPZTESS p = reports::firstLabel(n, true);
    // The button's place follows the label's place on the sheet: column 1 at x 30, any other
    // column at x 64, and each row 16 units lower, so a label in row 3 sits at y 73.
    const QRect where = p.column == 1 ? dlu(30, 41 + 16 * (p.row - 1), 33, 12) : dlu(64, 41 + 16 * (p.row - 1), 34, 12);
    // Zero-padded to two digits, so 7 gives PBLAB07; the click handler reads the number back from
    // positions 5 and 6.
    const QString name = QStringLiteral("PBLAB%1").arg(n, 2, 10, QLatin1Char('0'));
    auto *b = new QPushButton(this);
    b->setObjectName(name);
    b->setFlat(true);
    b->setGeometry(where);
    b->setToolTip(QStringLiteral("Stampa etichetta con tutte le successive"));
    b->setAutoDefault(false);
    // The button's name ends in its label number.
    connect(b, &QPushButton::clicked, this, [this, name] { choose(name.mid(5, 2).toInt()); });
    PBLAB[size_t(n - 1)] = b;
  }
  FTETISEL = new QLabel(this);
  FTETISEL->setObjectName(QStringLiteral("FTETISEL"));
  FTETISEL->setGeometry(dlu(4, 140, 116, 18));
  FTETISEL->setAlignment(Qt::AlignCenter);
  FTETISEL->setWordWrap(true);
  // Label 1 is the starting choice; SETLAB also sets place_, so NRLAB and NCLAB are valid even if
  // no picture is clicked.
  chosen_ = 1;
  SETLAB();
  ANNULLABUTTON->setFocus();
}

void SELAB12::choose(int label) {
  if (label < 1 || label > 12)
    return;
  chosen_ = label;
  SETLAB();
}

void SELAB12::SETLAB() {
  for (int i = 1; i <= 12; ++i) {
    QPushButton *b = PBLAB[size_t(i - 1)];
    // Labels before the chosen one get one picture and the rest the other: with chosen_ 4, labels
    // 1 to 3 get Lw and labels 4 to 12 get Lp.
    const char *picture = i < chosen_ ? "Lw" : "Lp";
    b->setProperty("image", QLatin1String(picture));
    const QPixmap image = loadBitmap(picture);
    b->setIcon(QIcon(image));
    b->setIconSize(image.size());
  }
  place_ = reports::firstLabel(chosen_, true);
  FTETISEL->setText(qs(labelText(chosen_)));
}

TESSERE::TESSERE(QWidget *owner, std::vector<reports::RIGATESS> rows)
    : FormWindow(owner, "TESSERE", QSize(226, 179)), selection_(std::move(rows)) {
  setWindowTitle(QStringLiteral("Stampa tessere"));
  setHelpTopic("Addetti");
  GROUPBOX1 = buttonBar(this, dlu(4, 0, 216, 32), "GROUPBOX1");
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(8, 7, 24, 22));
  SELEZIONABUTTON = imageButton(this, "SELEZIONA", "FLAB", QStringLiteral("Seleziona le etichette sul foglio"),
                                dlu(104, 7, 24, 22));
  CONFERMABUTTON = imageButton(this, "CONFERMA", "STAMPA", QStringLiteral("Stampa"), dlu(164, 7, 24, 22));
  ANNULLABUTTON = imageButton(this, "ANNULLA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(192, 7, 24, 22));
  CBFOTO = new QCheckBox(QStringLiteral("Tesserino con fotografia"), this);
  CBFOTO->setObjectName(QStringLiteral("CBFOTO"));
  CBFOTO->setGeometry(dlu(65, 37, 100, 11));
  FTH1 = heading(this, "FTH1", "Addetti", dlu(4, 55, 100, 13));
  FTH2 = heading(this, "FTH2", "Selezionati", dlu(120, 55, 100, 13));
  LBUNSEL = nameList(this, "LBUNSEL", dlu(4, 68, 100, 91));
  LBSEL = nameList(this, "LBSEL", dlu(120, 68, 100, 91));
  PBSELA = moveButton(this, "PBSELA", ">>", "Seleziona tutti", dlu(12, 162, 32, 13));
  PBSEL = moveButton(this, "PBSEL", ">", "Seleziona", dlu(48, 162, 32, 13));
  PBUNSEL = moveButton(this, "PBUNSEL", "<", "Deseleziona", dlu(136, 162, 32, 13));
  PBUNSELA = moveButton(this, "PBUNSELA", "<<", "Deseleziona tutti", dlu(172, 162, 32, 13));

  QWidget *order[] = {LBUNSEL, PBSELA, PBSEL, LBSEL, PBUNSEL, PBUNSELA, CBFOTO,
                      SELEZIONABUTTON, CONFERMABUTTON, ANNULLABUTTON, AIUTOBUTTON};
  for (size_t i = 1; i < std::size(order); ++i)
    setTabOrder(order[i - 1], order[i]);

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SELEZIONABUTTON, &QPushButton::clicked, this, [this] { SELEZIONA(); });
  connect(CONFERMABUTTON, &QPushButton::clicked, this, [this] { CONFERMA(); });
  connect(ANNULLABUTTON, &QPushButton::clicked, this, [this] { ANNULLA(); });
  connect(PBSELA, &QPushButton::clicked, this, [this] { SELTES(true, true); });
  connect(PBSEL, &QPushButton::clicked, this, [this] { SELTES(true, false); });
  connect(PBUNSEL, &QPushButton::clicked, this, [this] { SELTES(false, false); });
  connect(PBUNSELA, &QPushButton::clicked, this, [this] { SELTES(false, true); });

  refill();
  CBFOTO->setChecked(true);
  // Column 1, row 1 is the first label, used until SELEZIONA brings another.
  column_ = 1;
  row_ = 1;
  LBUNSEL->setFocus();
}

// Clears and refills both lists from the selection's names, trimmed on the right; the widgets then
// re-sort them.
void TESSERE::refill() {
  for (auto [box, names] : {std::pair{LBUNSEL, &selection_.unselectedNames()},
                            std::pair{LBSEL, &selection_.selectedNames()}}) {
    box->clear();
    for (const std::string &n : *names)
      box->addItem(qs(RTrim(n)));
  }
}

void TESSERE::SELTES(bool select, bool all) {
  // The source list is the one names leave: Addetti when selecting, Selezionati when deselecting.
  QListWidget *box = select ? LBUNSEL : LBSEL;
  const QListWidgetItem *item = box->currentItem();
  std::string highlighted;
  // Only a current item that is also selected counts; otherwise highlighted stays empty.
  if (item && item->isSelected()) {
    // The lists show names without their padding; the rows keep it.
    const std::string shown = item->text().toStdString();
    // If two stored names trim to the same text, the first one found is the one moved.
    for (const std::string &n : select ? selection_.unselectedNames() : selection_.selectedNames())
      if (RTrim(n) == shown) {
        highlighted = n;
        break;
      }
  }
  selection_.SELTES(select, all, highlighted);
  refill();
}

void TESSERE::SELEZIONA() {
  // exec() returns only through Abbandona, so the label last clicked is always taken.
  SELAB12 dialog(this);
  dialog.exec();
  column_ = dialog.NCLAB();
  row_ = dialog.NRLAB();
}

reports::OPZTESS TESSERE::options() const { return {column_, row_, CBFOTO->isChecked()}; }

void TESSERE::CONFERMA() {
  // The window closes as accepted only when printBadges reports the dialog done; the warning about
  // an empty choice keeps it open.
  if (printBadges(selection_, options()))
    closeWindow(QDialog::Accepted);
}

} // namespace vdz
