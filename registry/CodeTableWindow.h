#pragma once
// The window of a one-field code table (companies, sites, production
// lines): its entries in order, an edit to add one, and the delete of the
// selected one. One class; the member names the table and its texts.
#include "registry/CodeTables.h"
#include "widgets/WindowBase.h"

#include <memory>

class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vdz {

class DATABROWSER;

class CODETABLE : public ListWindow {
  Q_OBJECT
public:
  explicit CODETABLE(const CodeTableMember &member);
  ~CODETABLE() override;

  void POSTINIT();
  void SALVA();
  void ELIMINA();
  void ABBANDONA();

  const CodeTableMember &member() const { return member_; }
  tables::TableServer &server() { return *table_; }

  QGroupBox *GB1 = nullptr;
  QPushButton *SALVABUTTON = nullptr;
  QPushButton *ELIMINABUTTON = nullptr;
  QPushButton *ABBANDONABUTTON = nullptr;
  QFrame *AREA = nullptr;
  DATABROWSER *BROWSE = nullptr;
  QLineEdit *ENTRY = nullptr; // CDITTA, CCANT or CLINEE

private:
  const CodeTableMember &member_;
  std::unique_ptr<tables::TableServer> table_;
};

// Makes "&Ditte", "&Sedi o Cantieri" and "&Linee di Produzione" live:
// window classes "DITTE", "CANTIERI" and "LINEE".
void registerCodeTableWindows();

} // namespace vdz
