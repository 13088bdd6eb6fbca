#pragma once
// The table class pattern: one object opens one data table of the archive
// (or the data folder, for the session table) with its index bag, binds the
// fields by name, stands on the first order at the first record and checks
// that the file and its index are usable, telling the operator when not.
//
// A table whose open failed still exists: it reads as an empty table (at its
// end, every field empty) and refuses every change, so callers go on safely.
#include "platform/date.h"
#include "platform/dbf/table.h"
#include "tables/TableDecls.h"
#include "tables/TableFolders.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::tables {

// One row of FIELDDESC: the field's name and its field spec.
struct FieldDescRow {
  std::string name;
  FieldSpec spec;
};

// One bag of INDEXLIST with its order definitions, in declared order.
struct IndexBag {
  std::string name;   // the table's base name in upper case
  std::string folder; // "" = the table's folder
  std::vector<dbf::OrderDef> orders;
};

class TableServer {
public:
  enum class Mode {
    Shared,         // shared, writable: windows, writers, computations
    SharedReadOnly, // shared, read only: look-ups
    Exclusive,      // exclusive, writable: the index rebuild
    // Exclusive, for the index rebuild, which also repairs a table whose
    // header counts more records than the file holds (dbf::OpenMode::Repair).
    Rebuild,
  };

  TableServer(const TableDecl &decl, const TableFolders &folders, Mode mode = Mode::Shared);
  virtual ~TableServer();
  TableServer(const TableServer &) = delete;
  TableServer &operator=(const TableServer &) = delete;

  const TableDecl &decl() const { return decl_; }
  // Where this table was opened: a second handle on it opens there too.
  const TableFolders &folders() const { return folders_; }
  // Folder of the table and its bag, ending in "/".
  const std::string &CDBFPATH() const { return cdbfpath_; }
  // File name of the table in the case the table keeps ("COMMESSE.QMX").
  const std::string &CNAME() const { return cname_; }
  bool LREADONLYMODE() const { return mode_ == Mode::SharedReadOnly; }
  bool LSHAREDMODE() const { return mode_ != Mode::Exclusive && mode_ != Mode::Rebuild; }
  const std::string &label() const { return decl_.label; }

  std::vector<FieldDescRow> FIELDDESC() const;
  std::vector<IndexBag> INDEXLIST() const;

  // Error status of the open: empty on success.
  const std::string &openError() const { return openError_; }
  // The open was refused because others hold the table (not a fault of it).
  bool openBusy() const { return openBusy_; }
  // Why the table's index bag cannot be used ("" when it can): writes are
  // refused and walks in its orders read nothing (see dbf::Table).
  const std::string &bagFailure() const;
  bool isOpen() const { return table_ != nullptr; }
  // The engine table; nullptr when the open failed.
  dbf::Table *engine() { return table_.get(); }
  const dbf::Table *engine() const { return table_.get(); }

  // Fields of the current record, by name (case-blind). Texts read back
  // with their padding, as stored.
  std::string get(std::string_view field) const;
  double num(std::string_view field) const;
  Date date(std::string_view field) const;
  bool logic(std::string_view field) const;
  // Writes refuse a value that does not fit the field, and every write on
  // a table that is not open.
  dbf::Status put(std::string_view field, std::string_view value);
  dbf::Status put(std::string_view field, const char *value) { return put(field, std::string_view(value)); }
  dbf::Status put(std::string_view field, double value);
  dbf::Status put(std::string_view field, int value) { return put(field, double(value)); }
  dbf::Status put(std::string_view field, const Date &value);
  dbf::Status put(std::string_view field, bool value);

  // Orders and navigation (see dbf::Table).
  bool selectOrder(std::string_view tag);
  bool selectOrder(size_t n);
  std::string currentOrder() const;
  bool seek(std::string_view prefix);
  void skip(long n = 1);
  void goTop();
  void goBottom();
  bool goTo(uint32_t recno);
  bool eof() const;
  bool bof() const;
  uint32_t recNo() const;
  uint32_t recCount();
  bool locate(const std::function<bool(const dbf::Table &)> &pred);
  void setFilter(std::function<bool(const dbf::Table &)> pred);
  void clearFilter();
  void setScope(std::optional<std::string> top, std::optional<std::string> bottom);
  void clearScope();
  // The top scope set through this server, as given; none after clearScope
  // or a change of order (which drops the scope).
  const std::optional<std::string> &scopeTop() const { return scopeTop_; }
  uint32_t orderKeyCount();

  // Records.
  dbf::Status append();
  dbf::Status deleteRecord();
  dbf::Status recall();
  dbf::Status zap();
  dbf::Status pack();
  dbf::Status commit();
  // Saves what is pending and closes; the failure of that save is returned.
  dbf::Status close();

private:
  void PREINIT();
  void POSTINIT();
  dbf::Status notOpen() const;

  const TableDecl &decl_;
  TableFolders folders_;
  Mode mode_;
  std::string cdbfpath_;
  std::string cname_;
  std::string openError_;
  bool openBusy_ = false;
  std::unique_ptr<dbf::Table> table_;
  std::optional<std::string> scopeTop_;
};

// Open checks: tell the operator, after waiting up to 5 seconds for the
// table to become usable, that a table file or its index bag is damaged or
// missing. A table that did not open is named with the reason, apart from
// the bag's own text. OKINDX says nothing while the index rebuild runs
// (INRICIND).
void OKDB(TableServer &table, const std::string &cname);
void OKINDX(TableServer &table, const std::string &cname, const std::string &tag, bool INRICIND);

// What the operator is told when a read meets damage of a bag
// (dbf::IndexDamaged): the open check's text for that table's index.
std::string indexDamagedText(const dbf::IndexDamaged &damage);
// That text, or nothing when the open check has just told the same table's
// damage (once: the next read that stops on it is told again).
std::string damageToTell(const dbf::IndexDamaged &damage);
// Shows damageToTell() as an Error, when there is anything to tell.
void tellIndexDamaged(const dbf::IndexDamaged &damage);

// The advice for damage, as the open checks give it: only the maintenance's
// index rebuild mends a damaged or missing table or index, so trying again
// never helps.
inline constexpr const char *kRebuildAdvice =
    "AVVIARE LA MANUTENZIONE.\r\rSe il problema si ripete, rivolgersi al centro di assistenza.";
// Whether `table` has met damage: its index is recorded damaged or was lost
// to damage, or its file did not open for another reason than others
// holding it.
bool metDamage(const TableServer &table);
// A writer's failure as the operator is told it: `text` as it stands, and
// when the write met damage of `table`, with the rebuild advice (in place of
// the engine's own words for it).
std::string withRebuildAdvice(std::string text, const TableServer &table);
// `text` with the rebuild advice, for a caller that knows it met damage.
std::string withRebuildAdvice(std::string text);
// Why the lock table refuses every lock (outside::kLockTableUnavailable),
// when that is damage: its file missing or unusable, or its bag missing or
// damaged (recorded beside it, as by any opening). The open check's text for
// it, with the rebuild advice; "" when it is only held (by the index rebuild)
// or sound.
std::string lockTableDamage(const TableFolders &folders);
// A lock refused: `refusal` as it stands, unless the lock table cannot be
// used for damage (lockTableDamage): then that, with the rebuild advice.
std::string lockRefusalText(const TableFolders &folders, std::string refusal);
// The same for a lock refused to `holder`: only the lock table's own refusal
// (outside::kLockTableUnavailable) is looked into.
std::string lockRefusalText(const TableFolders &folders, std::string_view holder, std::string refusal);

// The open checks wait between rounds through this; tests replace it with
// one that moves a fixed clock instead of sleeping.
void setOpenCheckSleep(std::function<void(int milliseconds)> sleep);

// One class per table, named like the table.
#define VDZ_TABLE_CLASS(NAME)                                                                      \
  class NAME : public TableServer {                                                                \
  public:                                                                                          \
    explicit NAME(const TableFolders &folders, Mode mode = Mode::Shared)                           \
        : TableServer(*findTable(#NAME), folders, mode) {}                                         \
  };

VDZ_TABLE_CLASS(COMMESSE)
VDZ_TABLE_CLASS(DITT)
VDZ_TABLE_CLASS(CANT)
VDZ_TABLE_CLASS(LINPRO)
VDZ_TABLE_CLASS(REP)
VDZ_TABLE_CLASS(CONTR)
VDZ_TABLE_CLASS(RIT)
VDZ_TABLE_CLASS(MACCOP)
VDZ_TABLE_CLASS(OPER)
VDZ_TABLE_CLASS(ROVU)
VDZ_TABLE_CLASS(MOPERS)
VDZ_TABLE_CLASS(REPIN)
VDZ_TABLE_CLASS(CAAS)
VDZ_TABLE_CLASS(APART)
VDZ_TABLE_CLASS(FESTE)
VDZ_TABLE_CLASS(GUSES)
VDZ_TABLE_CLASS(LOCK)

#undef VDZ_TABLE_CLASS

} // namespace vdz::tables
