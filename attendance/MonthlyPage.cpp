/*
 * Lays out the "Mensili" page and leaves all data work to a MonthlyGrid, copying its cells and
 * totals into the widgets through showGrid. Leaving a day's cell, caught by the event filter on
 * focus loss, goes to MonthlyGrid::leaveCell, and picking a name in the list changes the grid's
 * employee and fills the month again. EDITFORM scopes the shared server to the selected day before
 * it opens either the automatic paid hours dialog or the day detail, and it refills the grid only
 * when the dialog reports a change. The window reaches the page through a handle that checks a
 * QPointer on every call, because the tab control owns the page.
 */
#include "attendance/MonthlyPage.h"

#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"
#include "widgets/Inputs.h"
#include "widgets/MaskedEditUi.h"

#include "attendance/PresFormDialog.h"
#include "platform/xbase.h"
#include "registry/JobOrders.h"
#include "shell/services/Log.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

namespace vdz {
namespace {

// The stored name keeps its padding, so showGrid can compare it with SNOMEOK; the item's text is
// the trimmed name.
constexpr int kNameRole = Qt::UserRole + 1; // NOME as stored
constexpr int kCodcoRole = Qt::UserRole;   // CODCO, the item's value

QString q(const std::string &s) { return QString::fromStdString(s); }

// Whatever horizontal alignment is asked for, the text is also centred vertically.
QLabel *sunken(QWidget *parent, const QString &name, QRect where, Qt::Alignment align) {
  auto *l = new QLabel(parent);
  l->setObjectName(name);
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setGeometry(where);
  return l;
}

// Only the text colour changes: red marks the contract's day off, and any other day goes back to
// black.
void colour(QLabel *l, bool red) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, red ? Qt::red : Qt::black);
  l->setPalette(p);
}

// Each column of the day detail reads the ROVU field of its own name, which is also its key.
std::vector<BrowseColumn> viewpColumns() {
  std::vector<BrowseColumn> c;
  auto add = [&](const char *field, const char *caption, int width) {
    c.push_back({field, caption, field, {}, width, false, {}});
  };
  add("DESAS", "Giustificativo", 25);
  add("DESCOM", "Commessa", 35);
  add("CANT", "Sede", 19);
  add("OREC", "Ore", 6);
  return c;
}

} // namespace

TCGM_MEN::TCGM_MEN(PRESEN &owner, tables::ROVU &server) : owner_(owner), server_(server), grid_(server) {
  setObjectName(QStringLiteral("TCGM_MEN"));
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  // Created day by day so that Tab runs through the ordinary cells, then the list.
  for (int n = 1; n <= 31; ++n) {
    // Days 1 to 15 go in the left column at x 6 and days 16 to 31 in the right one at x 146, with
    // rows 15 units apart: day 1 and day 16 sit at y 5, day 17 at y 20, and day 15 at y 215.
    const int x = n <= 15 ? 6 : 146;
    const int y = 5 + 15 * (n <= 15 ? n - 1 : n - 16);
    const QString num = QString::number(n);
    FTG[n - 1] = sunken(this, QStringLiteral("FTG") + num, dlu(x, y, 46, 12), Qt::AlignLeft);
    FTD[n - 1] = sunken(this, QStringLiteral("FTD") + num, dlu(x + 48, y, 13, 12), Qt::AlignRight);
    auto *o = new widgets::TOLVANESLE(this);
    o->setObjectName(QStringLiteral("COREO") + num);
    // The ordinary cell takes five characters under the picture "99:99", which matches the
    // five-character ordinary value of a MonthCell.
    o->setFieldSpec({'C', 5, 0, "99:99", false});
    o->setAlignment(Qt::AlignRight);
    o->setGeometry(dlu(x + 63, y, 24, 12));
    o->installEventFilter(this);
    COREO[n - 1] = o;
    auto *g = new QLineEdit(this);
    g->setObjectName(QStringLiteral("COREG") + num);
    g->setMaxLength(5);
    g->setAlignment(Qt::AlignRight);
    setReadOnlyInput(g, true); // no tab stop; a click still selects the day
    g->setGeometry(dlu(x + 89, y, 24, 12));
    g->installEventFilter(this);
    COREG[n - 1] = g;
  }
  LBNOME = new QListWidget(this);
  LBNOME->setObjectName(QStringLiteral("LBNOME"));
  LBNOME->setGeometry(dlu(288, 6, 216, 171));
  LBNOME->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 10, QFont::Bold));
  LBNOME->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Each item shows the trimmed name and carries the stored name and CODCO as data, so a selection
  // can hand the exact NOME to the grid.
  for (const MonthEmployee &e : grid_.AADDETTI()) {
    auto *item = new QListWidgetItem(q(RTrim(e.nome)), LBNOME);
    item->setData(kNameRole, q(e.nome));
    item->setData(kCodcoRole, q(e.codco));
  }
  // The list is ordered by its shown text, not by the order AADDETTI returns.
  LBNOME->sortItems();
  // Builds one total row: a sunken frame as background, a description label, and a right-aligned
  // value label. It returns the last two so the caller can bind them to the page's members.
  auto totalRow = [&](int y, const char *frame, const char *des, const char *text, const char *val) {
    auto *f = new QFrame(this);
    f->setObjectName(QString::fromLatin1(frame));
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setGeometry(dlu(288, y, 216, 13));
    auto *d = new QLabel(QString::fromUtf8(text), this);
    d->setObjectName(QString::fromLatin1(des));
    d->setGeometry(dlu(292, y + 1, 150, 11));
    auto *v = new QLabel(this);
    v->setObjectName(QString::fromLatin1(val));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setGeometry(dlu(453, y + 1, 47, 11));
    return std::pair{d, v};
  };
  std::tie(FTTDES, FTTOTT) = totalRow(194, "FTTOT", "FTTDES", "TOTALE ORE RETRIBUITE", "FTTOTT");
  std::tie(FTTDES1, FTTOTT1) = totalRow(214, "FTTOT1", "FTTDES1", "ORE ORDINARIE", "FTTOTT1");
  std::tie(FTTDES2, FTTOTT2) = totalRow(229, "FTTOT2", "FTTDES2", "ORE CON GIUSTIFICATIVI", "FTTOTT2");
  // A change of selection refills the grid, unless showGrid is the one moving the selection.
  connect(LBNOME, &QListWidget::itemSelectionChanged, this, [this] { LISTBOXSELECT(); });
}

// The wait cursor covers both the read of the month and the redisplay. The result is the grid's
// own: TRUE when the month's paid total is zero.
bool TCGM_MEN::FILTRA(bool labels) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool empty = grid_.FILTRA(labels, owner_.DDATA, owner_.SNOME);
  showGrid();
  QApplication::restoreOverrideCursor();
  return empty;
}

// showing_ stays set for the whole redisplay, so the list selection and any focus loss it causes
// do not start a refill or a save of their own.
void TCGM_MEN::showGrid() {
  showing_ = true;
  for (size_t i = 0; i < 31; ++i) {
    const MonthCell &c = grid_.cells[i];
    FTG[i]->setText(q(c.label));
    FTD[i]->setText(q(c.number));
    colour(FTG[i], c.red);
    colour(FTD[i], c.red);
    COREO[i]->setTextValue(q(c.ordinary));
    COREO[i]->setEnabled(c.enabled);
    setReadOnlyInput(COREO[i], c.readOnly);
    COREG[i]->setText(q(c.justification));
  }
  // Selects the row whose stored name equals the grid's employee; when no row matches, the
  // selection stays as it was.
  for (int row = 0; row < LBNOME->count(); ++row)
    if (LBNOME->item(row)->data(kNameRole).toString().toStdString() == grid_.SNOMEOK()) {
      LBNOME->setCurrentRow(row);
      break;
    }
  FTTOTT->setText(q(grid_.FTTOTT));
  FTTOTT1->setText(q(grid_.FTTOTT1));
  FTTOTT2->setText(q(grid_.FTTOTT2));
  showing_ = false;
}

void TCGM_MEN::PNOME(const std::string &name) { grid_.PNOME(name); }

// While showGrid is running, or when nothing is selected, nothing is done; otherwise the grid
// takes the selected stored name and refills without labels.
void TCGM_MEN::LISTBOXSELECT() {
  if (showing_ || !LBNOME->currentItem())
    return;
  grid_.PNOME(LBNOME->currentItem()->data(kNameRole).toString().toStdString());
  FILTRA(false);
}

// Finds which of the 62 day cells lost focus by checking every day's ordinary and justification
// cell, and always passes the event on to QWidget.
bool TCGM_MEN::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusOut) {
    // Focus going to another window (a message box) is not leaving the cell.
    if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason && !showing_)
      for (int n = 1; n <= 31; ++n) {
        if (watched == COREO[n - 1])
          EDITFOCUSCHANGE(n, true);
        else if (watched == COREG[n - 1])
          EDITFOCUSCHANGE(n, false);
      }
  }
  return QWidget::eventFilter(watched, event);
}

// Hands the cell's current text to the grid and then updates only what the grid's answer touches.
void TCGM_MEN::EDITFOCUSCHANGE(int n, bool ordinary) {
  const QString text = ordinary ? COREO[n - 1]->text() : COREG[n - 1]->text();
  const MonthlyGrid::Leave r = grid_.leaveCell(this, n, ordinary, text.toStdString());
  if (r == MonthlyGrid::Leave::Refused) {
    // Back to the cell, once the focus change under way has ended.
    QTimer::singleShot(0, COREO[n - 1], [cell = COREO[n - 1]] { cell->setFocus(Qt::OtherFocusReason); });
    return;
  }
  // On a save, only that day's justification cell and the first two totals are rewritten, not the
  // whole grid.
  if (r == MonthlyGrid::Leave::Saved) {
    COREG[n - 1]->setText(q(grid_.cells[size_t(n - 1)].justification));
    FTTOTT->setText(q(grid_.FTTOTT));
    FTTOTT1->setText(q(grid_.FTTOTT1));
  }
}

// Redisplays the grid whether or not the rows went, and returns the grid's answer on whether the
// server stands at its end.
bool TCGM_MEN::ELIMINA() {
  const bool eof = grid_.ELIMINA(this);
  showGrid();
  return eof;
}

// The server is scoped to the employee's rows of the selected day before either dialog opens,
// because VIEWPREMEN reads it as it stands. Any mode other than "P" or "M" only moves that scope.
void TCGM_MEN::EDITFORM(std::string_view mode) {
  grid_.scopeSelectedDay();
  bool lok = false;
  if (mode == "P") {
    NEWPREMEN dialog(this, grid_.SNOMEOK());
    dialog.exec();
    lok = dialog.LOK;
    // A failed fill has told the user; the grid shows what is there.
    if (lok)
      static_cast<void>(grid_.fillPaidHours(this, dialog.LTUTTI));
  } else if (mode == "M") {
    VIEWPREMEN dialog(this, server_, grid_.SNOMEOK(), grid_.selectedDay());
    dialog.exec();
    lok = dialog.LOK;
  }
  if (lok)
    FILTRA(false);
}

// LOK becomes TRUE only through Salva, which also records in LTUTTI whether "Tutti gli addetti"
// was chosen; Abbandona, or any other way of closing, leaves LOK FALSE.
NEWPREMEN::NEWPREMEN(QWidget *owner, const std::string &name) : FormWindow(owner, "NEWPREMEN", QSize(263, 82)) {
  setWindowTitle(QStringLiteral("Inserimento automatico ore retribuite"));
  setHelpTopic("Ore presenza");
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  buttonBar(this, dlu(4, 0, 253, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  SALVABUTTON = imageButton(this, "SALVA", "SALVA", QStringLiteral("Salva"), dlu(197, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(226, 7, 24, 22));
  RBADDETTO = new QRadioButton(q(RTrim(name)), this);
  RBADDETTO->setObjectName(QStringLiteral("RBADDETTO"));
  RBADDETTO->setGeometry(dlu(26, 47, 120, 11));
  RBTUTTI = new QRadioButton(QStringLiteral("Tutti gli addetti"), this);
  RBTUTTI->setObjectName(QStringLiteral("RBTUTTI"));
  RBTUTTI->setGeometry(dlu(171, 47, 80, 11));
  auto *group = new QButtonGroup(this);
  group->addButton(RBADDETTO);
  group->addButton(RBTUTTI);
  // The employee shown is the default choice.
  RBADDETTO->setChecked(true);
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(SALVABUTTON, &QPushButton::clicked, this, [this] {
    LOK = true;
    LTUTTI = RBTUTTI->isChecked();
    closeWindow(QDialog::Accepted);
  });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] {
    LOK = false;
    closeWindow();
  });
}

// The browse, the caption and the buttons are all set from the server as the caller left it,
// scoped to one employee's rows of one day.
VIEWPREMEN::VIEWPREMEN(QWidget *owner, tables::ROVU &server, const std::string &name, const Date &day)
    : FormWindow(owner, "VIEWPREMEN", QSize(366, 136)), server_(server), name_(name), day_(day) {
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
  setHelpTopic("Ore presenza");
  buttonBar(this, dlu(6, 0, 353, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(12, 7, 24, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuova presenza"), dlu(248, 7, 24, 22));
  MODIFICABUTTON = imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Modifica presenza"), dlu(274, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina presenza"), dlu(300, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(328, 7, 24, 22));
  VIEWPBROWSE = new DATABROWSER(this, server_, viewpColumns(), "VIEWPBROWSE");
  VIEWPBROWSE->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VIEWPBROWSE->setGeometry(dlu(6, 48, 353, 80));
  // The hours column stays whole: the texts give up what does not fit.
  VIEWPBROWSE->fitColumns([](int c) { return c != 3; });
  // The browse reads the employee's rows of the day, as the server stands.
  BrowseModel &model = *VIEWPBROWSE->browseModel();
  if (!model.selectOrder("NOME"))
    LOGG("e", "Ordine NOME di ROVU non disponibile");
  // The same key is used as both the lower and the upper bound, so only one name on one day shows:
  // the name padded to 35 characters, followed by the day's dtos text.
  const std::string key = PadR(name_, 35) + day_.dtos();
  model.setScope(key, key);
  setWindowTitle(q(dayDetailCaption(day_, name_)));
  // Modifica and Elimina start enabled only when the scoped server holds at least one row.
  server_.goTop();
  OKBOTT(server_.eof());
  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  // A new row can turn an empty day into a non-empty one, so the buttons are checked again
  // afterwards.
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] {
    EDITFORM("P");
    OKBOTT(server_.eof());
  });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { EDITFORM("M"); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { closeWindow(); });
}

// Modify and delete need a current row; Nuovo and Abbandona stay enabled.
void VIEWPREMEN::OKBOTT(bool empty) {
  MODIFICABUTTON->setEnabled(!empty);
  ELIMINABUTTON->setEnabled(!empty);
}

// The inner block makes the record form end before the browse is refreshed.
void VIEWPREMEN::EDITFORM(std::string_view mode) {
  {
    PRESFORM form(this, server_, std::string(mode), BOXCOMMAP(), day_, name_);
    form.exec();
  }
  // LOK is set even when the form was abandoned, so the monthly page refills after any use of the
  // form.
  LOK = true;
  // Record number 0 stands for "at end". When the remembered row can no longer be reached after
  // the refresh, the server goes back to its first row.
  const uint32_t at = server_.eof() ? 0 : server_.recNo();
  VIEWPBROWSE->browseModel()->refresh();
  if (at == 0 || !server_.goTo(at))
    server_.goTop();
}

// A failed or refused delete has already been told to the user and changes nothing here; after a
// delete the browse is refreshed and restarts from the top.
void VIEWPREMEN::ELIMINA() {
  if (!VIEWPREMEN_ELIMINA(this, server_))
    return;
  LOK = true;
  VIEWPBROWSE->browseModel()->refresh();
  server_.goTop();
  OKBOTT(server_.eof());
}

namespace {

// What the window holds of its page; the page itself goes with the window's
// tab control, so every call checks that it is still there.
class MonthlyPageHandle : public MonthlyPage {
public:
  // page_ is a QPointer, so it becomes null once the tab control destroys the page. FILTRA and
  // ELIMINA then answer TRUE, SNOMEOK an empty string, and NDAY 0.
  explicit MonthlyPageHandle(TCGM_MEN *page) : page_(page) {}
  QWidget *widget() override { return page_; }
  bool FILTRA(bool labels) override { return page_ ? page_->FILTRA(labels) : true; }
  void EDITFORM(std::string_view mode) override {
    if (page_)
      page_->EDITFORM(mode);
  }
  bool ELIMINA() override { return page_ ? page_->ELIMINA() : true; }
  void PNOME(const std::string &name) override {
    if (page_)
      page_->PNOME(name);
  }
  std::string SNOMEOK() const override { return page_ ? page_->SNOMEOK() : std::string(); }
  int NDAY() const override { return page_ ? page_->NDAY() : 0; }

private:
  QPointer<TCGM_MEN> page_;
};

} // namespace

// Each call of the factory builds a new page with no parent; the handle it returns does not own
// that page.
void registerMonthlyPage() {
  setMonthlyPageFactory([](PRESEN &owner, tables::ROVU &server) -> std::unique_ptr<MonthlyPage> {
    return std::make_unique<MonthlyPageHandle>(new TCGM_MEN(owner, server));
  });
}

} // namespace vdz
