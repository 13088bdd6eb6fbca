/*
 * Builds the employee list window: a button bar, two search edits and a browse over MACCOP whose
 * rights column is computed per row from a shared OperatorRights. POSTINIT then applies the
 * operator's scope, choosing the order, a reject-all filter or a department range, and disables
 * buttons. Typing in an edit seeks at once. New and edit open MAOPFORM modally on the same server,
 * and its save callback puts the list on the saved row. Delete and print hand the server to
 * deleteEmployee and badgeRows, so the browse and those functions share one cursor.
 */
#include "registry/EmployeesWindow.h"

#include "platform/xbase.h"
#include "registry/BadgesDialog.h"
#include "registry/EmployeeFormDialog.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vdz {
namespace {

// The rights column has no field of its own: its cell reads OPERATORE and asks the shared rights
// object, which the lambda keeps alive through its copy of the pointer.
std::vector<BrowseColumn> employeeColumns(std::shared_ptr<OperatorRights> rights) {
  std::vector<BrowseColumn> c;
  c.push_back({"NOME", "Addetto", "NOME", {}, 27, false, {}});
  c.push_back({"REPARTO", "Reparto", "REPARTO", {}, 15, false, {}});
  c.push_back({"CGRANT", "Diritti", "",
               [rights](const dbf::Table &row) { return rights->text(row.getString("OPERATORE")); }, 12, false,
               {}});
  c.push_back({"TEL", "Telefono", "TEL", {}, 13, false, {}});
  return c;
}

} // namespace

MAOP::MAOP(QWidget *shell)
    : ListWindow("MaOp", QSize(291, 280)), shell_(shell), rights_(std::make_shared<OperatorRights>()) {
  setWindowTitle(QStringLiteral("Addetti"));
  setMinimumSize(dluSize(291, 280));
  setHelpTopic("Addetti");

  GB1 = buttonBar(this, dlu(4, 0, 281, 32));
  AIUTOBUTTON = imageButton(this, "AIUTO", "AIUTO", QStringLiteral("Aiuto"), dlu(9, 7, 23, 22));
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampe"), dlu(116, 7, 24, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo Inserimento"), dlu(172, 7, 24, 22));
  MODIFICABUTTON =
      imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Visualizza dettaglio"), dlu(200, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(228, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(256, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(4, 40, 281, 222));
  CNOME = new QLineEdit(this);
  CNOME->setObjectName(QStringLiteral("CNOME"));
  CNOME->setGeometry(dlu(4, 264, 108, 12));
  CNOME->setMaxLength(kEmployeeNameWidth);
  CREP = new QLineEdit(this);
  CREP->setObjectName(QStringLiteral("CREP"));
  CREP->setGeometry(dlu(112, 264, 60, 12));
  CREP->setMaxLength(kEmployeeDeptWidth);

  // The server and the rights exist before the browse, because the browse reads both as soon as it
  // is built.
  maccop_ = std::make_unique<tables::MACCOP>(tableFolders());
  rights_->load();
  MAOPBROWSE = new DATABROWSER(AREA, *maccop_, employeeColumns(rights_), "MAOPBROWSE");
  auto *layout = new QVBoxLayout(AREA);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(MAOPBROWSE);
  // Name and department give way, so the rights and the telephone stay whole;
  // the browse takes the area's size first.
  layout->activate();
  MAOPBROWSE->fitColumns([](int column) { return column < 2; });
  // Every new reading of the rows takes the operators' rights afresh.
  connect(MAOPBROWSE->browseModel(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { rights_->load(); });

  // Tab runs from the list through the two searches and the action buttons, and ends on help.
  setTabOrder(MAOPBROWSE, CNOME);
  setTabOrder(CNOME, CREP);
  setTabOrder(CREP, STAMPABUTTON);
  setTabOrder(STAMPABUTTON, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);
  setTabOrder(ABBANDONABUTTON, AIUTOBUTTON);

  POSTINIT();

  connect(AIUTOBUTTON, &QPushButton::clicked, this, [this] { AIUTO(); });
  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(CNOME, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CNOME); });
  connect(CREP, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CREP); });
}

MAOP::~MAOP() {
  // The browse reads the server: it goes first.
  delete MAOPBROWSE;
  MAOPBROWSE = nullptr;
}

void MAOP::POSTINIT() {
  scope_ = employeeScope();
  BrowseModel *model = MAOPBROWSE->browseModel();
  // Order, filter and scope change while updates are held, so the rows are read once at
  // resumeUpdates.
  model->suspendUpdates();
  if (!model->selectOrder(scope_.order()))
    LOGG("e", "Ordine " + scope_.order() + " mancante nell'archivio degli addetti");
  if (scope_.seesNothing())
    model->setFilter([](const dbf::Table &) { return false; });
  if (scope_.head) {
    // Heads cannot add, delete or search by department.
    NUOVOBUTTON->setEnabled(false);
    ELIMINABUTTON->setEnabled(false);
    CREP->setEnabled(false);
    // Top and bottom are both the department key, on the REP order chosen just above.
    model->setScope(scope_.limit(), scope_.limit());
  }
  model->resumeUpdates();
  // Tested after the scope applies, so an empty scoped list disables edit and delete.
  if (maccop_->eof()) {
    MODIFICABUTTON->setEnabled(false);
    ELIMINABUTTON->setEnabled(false);
  }
  maccop_->goTop();
  MAOPBROWSE->setFocus();
}

void MAOP::seek(const EmployeeSeek &where) {
  BrowseModel *model = MAOPBROWSE->browseModel();
  // The order is switched only when it differs, compared without regard to case; a failed switch
  // is logged and the seek still runs on the current order.
  if (Upper(maccop_->currentOrder()) != Upper(where.order) && !model->selectOrder(where.order))
    LOGG("e", "Ordine " + where.order + " mancante nell'archivio degli addetti");
  // A miss leaves the server past its last row: no current employee.
  static_cast<void>(maccop_->seek(where.key));
}

void MAOP::EDITCHANGE(QLineEdit *edit) {
  const std::string typed = edit->text().toStdString();
  // Clearing an edit leaves the list where it stands.
  if (typed.empty())
    return;
  if (scope_.seesNothing())
    return;
  // CREP is disabled for heads, so the department search only reaches operators who are not heads.
  seek(edit == CNOME ? nameSeek(scope_, typed) : departmentSeek(typed));
}

void MAOP::NUOVO() {
  mode_ = "S";
  EDITFORM();
}

void MAOP::MODIFICA() {
  if (maccop_->eof())
    return;
  mode_ = "M";
  EDITFORM();
}

void MAOP::EDITFORM() {
  // The form works on this window's own server and runs modally; the callback runs before the form
  // closes.
  MAOPFORM form(shell_, *maccop_, mode_, [this](uint32_t recno) {
    // The list goes back to name order and stands on the saved employee.
    BrowseModel *model = MAOPBROWSE->browseModel();
    // A head's list stays on REP, the order its department scope was set on.
    if (!scope_.head && !model->selectOrder("NOME"))
      LOGG("e", "Ordine NOME mancante nell'archivio degli addetti");
    static_cast<void>(maccop_->goTo(recno)); // just written: a miss leaves the list on its first row
  });
  form.exec();
  // The form may have changed an operator's rights.
  MAOPBROWSE->browseModel()->refresh();
}

void MAOP::ELIMINA() {
  // Heads are refused here as well as through the disabled button.
  if (maccop_->eof() || scope_.head)
    return;
  // Refusals and failures were told inside; the list follows the server.
  static_cast<void>(deleteEmployee(static_cast<const QWidget *>(shell_), *maccop_));
}

void MAOP::STAMPA() {
  std::vector<reports::RIGATESS> rows;
  {
    BrowseModel *model = MAOPBROWSE->browseModel();
    // Updates are held while badgeRows walks the server from top to end, and resumed once it has
    // put the server back.
    model->suspendUpdates();
    // A head without a department gets an empty row list, and the dialog still opens.
    if (!scope_.seesNothing())
      rows = badgeRows(*maccop_);
    model->resumeUpdates();
  }
  TESSERE dialog(shell_, std::move(rows));
  dialog.exec();
}

void MAOP::ABBANDONA() { closeWindow(); }

void registerEmployeeWindows() {
  // Each activation of "MAOP" builds a new window and shows it in the MDI area.
  MAINWINDOW::registerWindowClass("MAOP", [](MAINWINDOW &owner, std::string_view) {
    (new MAOP(&owner))->showIn(owner.mdiArea());
  });
}

} // namespace vdz
