/*
 * Builds the contract list window, a browse over a contracts server that the window owns, with two
 * search edits and five buttons. The buttons hand that same server to the contract form, to
 * CONTRA_ELIMINA and to CONTRA_STAMPA, so each of them starts from the row the list stands on. The
 * server is created before the browse that reads it and destroyed after it. POSTINIT puts the list
 * in description order and disables Modifica and Elimina when the table is empty. The print writer
 * is a replaceable function kept for the whole process, and it defaults to the PRCONTR report.
 */
#include "rules/ContractsWindow.h"

#include "platform/xbase.h"
#include "reports/PrContr.h"
#include "rules/ContraForm.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "shell/ui/MainWindow.h"
#include "widgets/BrowseRows.h"
#include "widgets/DataBrowser.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vdz {
namespace {

// The contract report, written from the server's current contract on.
bool writeContractReport(const std::string &file, tables::CONTR &contracts) {
  reports::PRCONTR report(G().DIRPROG);
  // DESTROY runs whatever the outcome, and only then is the failure reason logged. The return
  // value is the written flag alone.
  const reports::ReportOutcome done = report.STPDF(file, contracts);
  report.DESTROY();
  if (!done)
    LOGG("e", "Stampa dei contratti non riuscita: " + done.reason);
  return done.written;
}

ContractPrinter &contractPrinter() {
  // Function-local static, built on the first call, so a printer set through setContractPrinter
  // lasts for every later Stampa in the process.
  static ContractPrinter printer = writeContractReport;
  return printer;
}

std::vector<BrowseColumn> contractColumns() {
  // Two read-only columns over CODCO and DESCO, 7 and 40 wide.
  return {{"CODCO", "Codice", "CODCO", {}, 7, false, {}}, {"DESCO", "Descrizione", "DESCO", {}, 40, false, {}}};
}

} // namespace

void setContractPrinter(ContractPrinter printer) {
  // An empty function puts the report back, so this setter never leaves the printer empty.
  contractPrinter() = printer ? std::move(printer) : ContractPrinter(writeContractReport);
}

CONTRA::CONTRA() : ListWindow("Contra", QSize(208, 181)) {
  setWindowTitle(QStringLiteral("Contratti"));
  setMinimumSize(dluSize(208, 181));
  buttonBar(this, dlu(4, 0, 201, 32));
  STAMPABUTTON = imageButton(this, "STAMPA", "STAMPA", QStringLiteral("Stampe"), dlu(40, 7, 24, 22));
  NUOVOBUTTON = imageButton(this, "NUOVO", "NUOVO", QStringLiteral("Nuovo Inserimento"), dlu(92, 7, 24, 22));
  MODIFICABUTTON = imageButton(this, "MODIFICA", "MODIFICA", QStringLiteral("Visualizza dettaglio"), dlu(120, 7, 24, 22));
  ELIMINABUTTON = imageButton(this, "ELIMINA", "ELIMINA", QStringLiteral("Elimina voce"), dlu(148, 7, 24, 22));
  ABBANDONABUTTON = imageButton(this, "ABBANDONA", "ABBANDONA", QStringLiteral("Abbandona"), dlu(176, 7, 24, 22));
  AREA = new QFrame(this);
  AREA->setObjectName(QStringLiteral("AREA"));
  AREA->setGeometry(dlu(4, 40, 201, 123));
  CCODCO = new QLineEdit(this);
  CCODCO->setObjectName(QStringLiteral("CCODCO"));
  CCODCO->setGeometry(dlu(4, 165, 28, 12));
  CCODCO->setMaxLength(2);
  CDESCO = new QLineEdit(this);
  CDESCO->setObjectName(QStringLiteral("CDESCO"));
  CDESCO->setGeometry(dlu(32, 165, 160, 12));
  CDESCO->setMaxLength(25);

  // The server must exist before the browse is built over it. The destructor removes the browse
  // first for the same reason.
  server_ = std::make_unique<tables::CONTR>(tableFolders());
  CONTRABROW = new DATABROWSER(AREA, *server_, contractColumns(), "CONTRABROW");
  auto *layout = new QVBoxLayout(AREA);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(CONTRABROW);
  CONTRABROW->setEditTriggers(QAbstractItemView::NoEditTriggers);

  setTabOrder(CONTRABROW, CCODCO);
  setTabOrder(CCODCO, CDESCO);
  setTabOrder(CDESCO, STAMPABUTTON);
  setTabOrder(STAMPABUTTON, NUOVOBUTTON);
  setTabOrder(NUOVOBUTTON, MODIFICABUTTON);
  setTabOrder(MODIFICABUTTON, ELIMINABUTTON);
  setTabOrder(ELIMINABUTTON, ABBANDONABUTTON);

  // Runs before the buttons and edits are connected, so nothing it does can reach their handlers.
  POSTINIT();

  connect(STAMPABUTTON, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(NUOVOBUTTON, &QPushButton::clicked, this, [this] { NUOVO(); });
  connect(MODIFICABUTTON, &QPushButton::clicked, this, [this] { MODIFICA(); });
  connect(ELIMINABUTTON, &QPushButton::clicked, this, [this] { ELIMINA(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(CCODCO, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CCODCO); });
  connect(CDESCO, &QLineEdit::textChanged, this, [this] { EDITCHANGE(CDESCO); });
}

CONTRA::~CONTRA() {
  // The browse reads the server: it goes first.
  delete CONTRABROW;
  CONTRABROW = nullptr;
}

void CONTRA::POSTINIT() {
  BrowseModel *model = CONTRABROW->browseModel();
  // A missing order is only logged, and the list goes on in whatever order the server already has.
  if (!model->selectOrder("DESCON"))
    LOGG("e", "Ordine DESCON mancante nell'archivio dei contratti");
  server_->goTop();
  if (server_->eof()) {
    ELIMINABUTTON->setEnabled(false);
    MODIFICABUTTON->setEnabled(false);
  }
  CONTRABROW->sizeColumns();
  CONTRABROW->setFocus();
}

void CONTRA::EDITCHANGE(QLineEdit *edit) {
  const std::string text = edit->text().toStdString();
  // Blank or all-space text leaves the list where it is.
  if (AllTrim(text).empty())
    return;
  BrowseModel *model = CONTRABROW->browseModel();
  const char *order = edit == CCODCO ? "CODCON" : "DESCON";
  // The order is switched only when it differs, compared in upper case. For example, typing in
  // CCODCO while the list is in DESCON selects CODCON and then seeks.
  if (Upper(server_->currentOrder()) != order && !model->selectOrder(order))
    LOGG("e", std::string("Ordine ") + order + " mancante nell'archivio dei contratti");
  // As typed: a code is stored right-aligned, so " 5" finds 5 and "5" does not.
  server_->seek(text);
}

void CONTRA::NUOVO() { EDITFORM("S"); }

void CONTRA::MODIFICA() {
  if (server_->eof())
    return;
  EDITFORM("M");
}

void CONTRA::EDITFORM(std::string_view mode) {
  // A new contract gets an empty code and description with mode "S". Otherwise the form gets the
  // trimmed code, the right-trimmed description and the mode.
  std::vector<std::string> args{"", "", "S"};
  if (mode != "S")
    args = {AllTrim(server_->get("CODCO")), RTrim(server_->get("DESCO")), std::string(mode)};
  CONTRAFORM form(this, *server_, args);
  // Modal: the code below runs only after the form has closed.
  form.exec();
  // A code the save chose is found in code order: the list shows it there.
  if (!form.automaticCode().empty()) {
    if (!CONTRABROW->browseModel()->selectOrder("CODCON"))
      LOGG("e", "Ordine CODCON mancante nell'archivio dei contratti");
    // Not found only if another workstation deleted it meanwhile: the list
    // then stands on its first contract, which is all there is to show.
    static_cast<void>(server_->seek(form.automaticCode()));
  }
}

void CONTRA::ELIMINA() {
  if (server_->eof())
    return;
  // Refusals and failures have told the operator.
  static_cast<void>(CONTRA_ELIMINA(this, *server_));
  // After a delete the server stands on the first contract, or at eof when none are left. Only
  // then are the buttons disabled.
  if (server_->eof()) {
    MODIFICABUTTON->setEnabled(false);
    ELIMINABUTTON->setEnabled(false);
  }
}

void CONTRA::STAMPA() {
  if (server_->eof())
    return;
  BrowseModel *model = CONTRABROW->browseModel();
  // CONTRA_STAMPA walks the server to the end of its order. Updates are held so the browse does
  // not follow that walk, and they resume once the server is back on its contract.
  model->suspendUpdates();
  // Nothing printed is the whole answer: the writer has shown its own box.
  static_cast<void>(CONTRA_STAMPA(*server_, contractPrinter()));
  model->resumeUpdates();
}

void CONTRA::ABBANDONA() { closeWindow(); }

void registerContractWindows() {
  // The window-class argument is ignored. Each call opens a new list in the main window's MDI
  // area.
  MAINWINDOW::registerWindowClass("CONTRA", [](MAINWINDOW &owner, std::string_view) {
    (new CONTRA())->showIn(owner.mdiArea());
  });
}

} // namespace vdz
