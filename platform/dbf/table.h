#pragma once
// A dBASE table (.qmx) with its compound index bag, as the table classes of
// the system use it: shared or exclusive opening, field access by name with
// conversion between the Windows-1252 file and UTF-8 text, navigation in
// record order or in an order of the bag, scopes, a filter, and keys kept
// up to date on every change.
#include "platform/date.h"
#include "platform/dbf/cdx.h"
#include "platform/dbf/file.h"
#include "platform/dbf/journal.h"
#include "platform/dbf/keyexpr.h"
#include "platform/dbf/status.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vdz::dbf {

enum class OpenMode {
  Shared,         // shared, writable: the usual way
  SharedReadOnly, // shared, read only: look-ups
  Exclusive,      // nobody else may have it open: index rebuild, pack, zap
  // Exclusive, for the index rebuild: a table whose header counts more
  // records than the file holds opens with the whole records it has (see
  // headerRepair()), and nothing but rebuild() may write it.
  Repair,
};

struct FieldDef {
  std::string name;
  char type = 'C'; // C, N, D, L
  int width = 0;
  int decimals = 0;
};

enum class TableEvent { Moved, Changed, Appended, Deleted, Recalled, Reset };

// Told about record moves and changes (windows that show the table).
class TableObserver {
public:
  virtual ~TableObserver() = default;
  virtual void tableNotify(class Table &table, TableEvent event) = 0;
};

// Creates an empty table file (version byte 0x03, Windows-1252 language
// byte) with the given fields. An existing file is never overwritten.
Status createTable(const std::string &path, const std::vector<FieldDef> &fields);

// A table's structural bag lies beside it and is named like it: its base
// name spelled as the table file spells it, with ".cdx" (".CDX" beside an
// upper-case extension), so that every reader on a case-sensitive share
// finds it. This is the name a new bag takes.
std::string bagNameFor(const std::string &tablePath);
// The bag to open: that name, or an existing file spelled in another case.
std::string bagPathFor(const std::string &tablePath);

// When on, every committed change is followed by a check, so that a bag made
// inconsistent is marked damaged by the write that did it, or by the first
// write that meets the damage: the whole bag's structure, every entry of the
// leaf pages the change wrote against the record it names, and every row the
// change keyed present in every order under its key (a diagnostic setting:
// it costs a walk of the bag's pages per change).
void setCheckBagsAfterWrite(bool on);
bool checkBagsAfterWrite();

// Damage of the bag met by a move (seek, skip, goTop, goBottom, and the
// walks built on them): by then it is recorded beside the table, the bag is
// given up (see Table::bagFailure()) and the table stands at its end. It is
// thrown so that no caller can take the damage for "not found" or for the
// last row; the programs catch it where a command or a window event starts
// and tell the operator. Further moves in the lost order (or in an order
// selected once the bag was given up) end at once and throw again.
class IndexDamaged : public std::runtime_error {
public:
  IndexDamaged(std::string tablePath, const std::string &what)
      : std::runtime_error(what), tablePath_(std::move(tablePath)) {}
  const std::string &tablePath() const { return tablePath_; }

private:
  std::string tablePath_;
};

class Table {
public:
  struct Opened {
    std::unique_ptr<Table> table;
    std::string error; // the status text of a failed open
    bool busy = false; // refused because others hold the table
    bool ok() const { return table != nullptr; }
  };
  static Opened open(const std::string &path, OpenMode mode = OpenMode::Shared);
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  const std::string &path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  bool exclusive() const { return !shared_; }
  uint8_t versionByte() const { return version_; }
  uint8_t languageByte() const { return language_; }

  // Fields.
  size_t fieldCount() const { return fields_.size(); }
  const FieldInfo &field(size_t i) const { return fields_[i]; }
  int fieldIndex(std::string_view name) const; // case-blind; -1 when absent

  std::string getString(int field) const; // C as stored (trailing blanks kept)
  std::string getString(std::string_view name) const;
  double getNumber(int field) const;
  double getNumber(std::string_view name) const;
  std::string getNumberText(int field) const; // the raw digits of an N field
  Date getDate(int field) const;
  Date getDate(std::string_view name) const;
  bool getLogic(int field) const;
  bool getLogic(std::string_view name) const;

  // Writes into the current record; a value that does not fit is refused and
  // the field keeps what it had.
  Status putString(int field, std::string_view utf8);
  Status putString(std::string_view name, std::string_view utf8);
  Status putNumber(int field, double value);
  Status putNumber(std::string_view name, double value);
  Status putDate(int field, const Date &d);
  Status putDate(std::string_view name, const Date &d);
  Status putLogic(int field, bool v);
  Status putLogic(std::string_view name, bool v);

  // Records.
  Status append();
  Status deleteRecord();
  Status recall();
  bool deleted() const;
  Status zap();
  Status pack();
  // Packs the table and gives it a bag at `bagPath` holding exactly
  // `orders`, built from the sorted keys of the kept rows. Table and bag are
  // written under temporary names and put in place together through the
  // journal: the old pair stays until then, and a crash leaves the old pair
  // or the new one. Works whether or not a bag is open or even readable.
  // `progress` hears (done, total) every `every` rows of each order's build.
  Status rebuild(const std::string &bagPath, const std::vector<OrderDef> &orders,
                 const std::function<void(const OrderDef &order, uint32_t done, uint32_t total)> &progress = {},
                 uint32_t every = 10);
  // Opened for repair: what the header said against what the file holds,
  // and what rebuild() keeps and writes in its place ("" when they agree).
  // It stays after the rebuild, to be reported.
  const std::string &headerRepair() const { return headerRepair_; }
  // Saves the pending change and reports a save lost during a move since the
  // last commit.
  Status commit();
  // Saves what is pending and closes; the files stay as they were on failure
  // (an exclusive user's unfinished change is undone by the next opener).
  Status close();

  // The index bag.
  Status openBag(const std::string &path);
  // Creating a bag or an order needs the table opened exclusive.
  Status createBag(const std::string &path);
  [[nodiscard]] Status closeBag();
  // Memory the bag's decoded pages may take (0 = the engine's default).
  void setIndexCacheLimit(size_t bytes);
  bool hasBag() const { return bag_ != nullptr; }
  size_t orderCount() const;
  std::string orderName(size_t n) const; // 1-based; "" when none
  // Builds one order over every record; `progress` hears (done, total) every
  // `every` records and once at the end.
  Status createOrder(const OrderDef &def,
                     const std::function<void(uint32_t done, uint32_t total)> &progress = {},
                     uint32_t every = 10);
  [[nodiscard]] bool selectOrder(std::string_view tag);
  [[nodiscard]] bool selectOrder(size_t n); // 0 = record order
  std::string currentOrder() const;
  // Entries of an order as it is walked (a descending one from its greatest
  // key down), keys in UTF-8 (checks and tests).
  std::vector<std::pair<std::string, uint32_t>> orderEntries(std::string_view tag);
  // Walks the whole bag (every order, its pages and the free list) and
  // reports the first contradiction, naming the bag file: in its structure,
  // or in what its leaves say (an entry whose key is not the one its record
  // gives, a record met twice in an order, a live record missing from one).
  Status checkBag();

  // Navigation. Deleted records and records the filter refuses are skipped.
  // A move first saves the pending change; a failed save is kept and
  // reported by the next commit(), and every write until then refuses.
  // A move that meets damage of the selected order throws IndexDamaged.
  bool seek(std::string_view prefix);
  void skip(long n = 1);
  void goTop();
  void goBottom();
  bool goTo(uint32_t recno);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  uint32_t recNo() const { return recno_; }
  uint32_t recCount();
  bool locate(const std::function<bool(const Table &)> &pred);
  void setFilter(std::function<bool(const Table &)> pred);
  void clearFilter();
  bool hasFilter() const { return static_cast<bool>(filter_); }
  // Deleted records are passed over unless shown (off at opening).
  void setShowDeleted(bool show) { showDeleted_ = show; }
  // Keys of the selected order between top and bottom (each a prefix).
  void setScope(std::optional<std::string> top, std::optional<std::string> bottom);
  void clearScope();
  uint32_t orderKeyCount();

  // A run of moves that share the bag's read lock and one check of its
  // change counter (at most a few hundred moves at a time, then the lock is
  // let go once for waiting writers). Open one around a loop of moves;
  // nothing is held once it ends, nor while none is open. A save through
  // this table or another opening of the file in this process ends the
  // hold first.
  class ReadTransaction {
  public:
    explicit ReadTransaction(Table &t);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

  private:
    Table &t_;
  };

  // A run of changes written as one. On a shared table the writer byte, the
  // append byte and the bag's write lock are taken once for the whole run:
  // rows appended inside it go to the file together with one count, each
  // changed page and the change counter are written once, and one journal
  // covers it all, so a crash leaves every row as before the run or as after
  // it. Other workstations' writers and readers wait for it: keep it to one
  // operation, never around a wait for the user. On an exclusive table it is
  // the usual change up to commit(). Saves inside it (commit() of the table
  // too) only stage; the batch's commit() writes. Ended without commit(),
  // everything it staged is taken back.
  class WriteBatch {
  public:
    explicit WriteBatch(Table &t);
    ~WriteBatch();
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;
    // Whether the locks were had and the batch is open.
    const Status &status() const { return status_; }
    [[nodiscard]] Status commit();

  private:
    Table &t_;
    Status status_;
    bool open_ = false;
  };

  // Observers.
  void attach(TableObserver *o);
  void detach(TableObserver *o);
  void suspendNotifications();
  void resumeNotifications();

  // Text of the last failure (an operation that returned false or a Status).
  const std::string &lastError() const { return lastError_; }
  // A save lost during a move, not yet reported by commit().
  const std::string &pendingFailure() const { return sticky_; }
  // The damage of the index recorded beside the table ("" when none).
  const std::string &damage() const { return damage_; }
  // Why this opening cannot use its bag ("" when it can, or none was
  // opened): missing, unreadable, damaged or recorded damaged. Until the
  // bag is opened again or rebuilt every write is refused, and a walk that
  // meant one of its orders ends at once with this text in lastError(),
  // never going on in record order.
  const std::string &bagFailure() const { return bagLost_; }
  static std::string damagePathFor(const std::string &tablePath) { return tablePath + ".dmg"; }

  // Locks other workstations see, at FoxPro's offsets. A record lock stops
  // nobody from reading; callers that lock agree among themselves.
  [[nodiscard]] bool lockRecord(uint32_t recno, bool wait = false);
  void unlockRecord(uint32_t recno);
  [[nodiscard]] bool lockFile(bool wait = false); // the header byte and every record byte
  void unlockFile();

  // FoxPro's lock bytes: the header (record 0) at 0x7FFFFFFE, record n at
  // 0x7FFFFFFE - n. Appends hold the header byte.
  static constexpr uint64_t kHeaderLock = 0x7FFFFFFE;
  // Held by every opener (read lock when shared, write lock when exclusive),
  // past FoxPro's whole lock area, so the two kinds of opening exclude each other.
  static constexpr uint64_t kOpenLock = 0x80000000ULL;
  // Held for writing by whoever changes the table through the journal; on
  // network mounts readers take it for reading, so the client's cache is
  // refreshed and a new key never meets an old record.
  static constexpr uint64_t kWriterLock = 0x80000002ULL;

private:
  Table() = default;
  Status loadHeader();
  void noteShortFile(uint64_t size);
  bool readRecord(uint32_t recno, uint8_t *out);
  bool writeRecord(uint32_t recno, const uint8_t *data);
  void setEof();
  void setBlank();
  bool load(uint32_t recno);
  bool visible();
  Status flush();
  Status flushShared();
  Status flushExclusive();
  Status beginBagWrite(bool &inBag);
  void saveForMove();
  Status keyChanges(const uint8_t *disk, bool newRow);
  Status beginBatch();
  Status commitBatch();
  Status undoBatch(const std::string &why);
  Status undoShared(Journal &j, const std::string &why);
  Status recoverIfNeeded();
  Status checkDamage();
  void recordDamage(const std::string &text);
  Status loseBag(const std::string &text, bool record);
  bool orderGone();
  struct Rebuild {
    std::string bagPath;
    const std::vector<OrderDef> *orders;
    const std::function<void(const OrderDef &, uint32_t, uint32_t)> *progress;
    uint32_t every;
  };
  Status replaceFiles(bool keepRows, const Rebuild *rebuild = nullptr);
  bool holdsRecord(uint32_t recno) const;
  Status refuseWrites();
  bool beginNetworkRead();
  void endNetworkRead();
  // The start of a move: the pending change saved, and on network mounts the
  // writer byte held for reading for the move's scope. When that byte cannot
  // be had the table stands at its end and the move goes no further.
  // Notifications held back over a walk made of several moves: a change
  // meanwhile is told as one Reset at its end. A walk ended by a throw
  // tells nothing on the way out (the thrower has told its move).
  class Hush {
  public:
    explicit Hush(Table &t) : t_(t), unwinding_(std::uncaught_exceptions()) { t.suspendNotifications(); }
    ~Hush();
    Hush(const Hush &) = delete;
    Hush &operator=(const Hush &) = delete;

  private:
    Table &t_;
    int unwinding_;
  };
  class Move {
  public:
    explicit Move(Table &t);
    ~Move();
    Move(const Move &) = delete;
    Move &operator=(const Move &) = delete;
    bool ready() const { return held_; }

  private:
    Table &t_;
    bool held_ = false;
  };
  Status fail(std::string text);
  Status writable(bool rebuilding = false);
  Status fieldForWrite(int field, const FieldInfo *&f);
  Status putRaw(int field, const std::string &bytes);
  void notify(TableEvent e);
  uint32_t readCount();
  void bagFailed(const std::exception &e);
  Status checkAfterWrite();
  std::string checkChange();
  std::vector<uint32_t> checkRecs_; // rows keyed by the change, for checkChange()
  // Order navigation helpers.
  bool inTopScope(const uint8_t *key) const;
  bool inBottomScope(const uint8_t *key) const;
  bool syncPos(bool &exact);
  template <class Body> void shortRead(Body &&body);
  bool walk(CdxPos p, bool forward, bool fromEdge);
  bool loadEntry(const CdxPos &p, const uint8_t *entry); // `entry`: the key at p
  void checkStop(const CdxPos &p, const uint8_t *entry);
  uint32_t entryRecord(const CdxPos &p);
  void checkEntryKey(const uint8_t *entry, uint32_t r, const uint8_t *row);
  [[noreturn]] void throwDamage();
  void recordWalk(uint32_t from, bool forward);
  uint32_t deletedRunEnd(uint32_t r, uint32_t n);
  void currentKey(uint8_t *out) const;

  std::string path_;
  File file_;
  bool shared_ = true;
  bool readOnly_ = false;
  uint8_t version_ = 0x03, language_ = 0x03;
  uint32_t count_ = 0;
  uint32_t headerLen_ = 0, recLen_ = 0;
  std::vector<FieldInfo> fields_;

  std::vector<uint8_t> rec_, orig_;
  uint32_t recno_ = 0;
  bool eof_ = true, bof_ = true;
  bool dirty_ = false, isNew_ = false;

  // Blocks of an exclusive table's file kept in memory (nobody else writes it).
  struct Block {
    std::vector<uint8_t> data;
    size_t len = 0;
    uint64_t lastUse = 0;
  };
  const Block *block(uint64_t n);
  void forgetBlocks() { blocks_.clear(); }
  Status writeHeaderCount();
  std::unordered_map<uint64_t, Block> blocks_;
  uint64_t blockClock_ = 0;
  bool headerDirty_ = false; // an exclusive table writes its count at commit

  std::unique_ptr<Bag> bag_;
  size_t cacheLimit_ = 0;
  Tag *order_ = nullptr;
  CdxPos pos_;
  uint64_t posGen_ = ~0ULL;
  std::optional<std::string> scopeTop_, scopeBottom_; // Windows-1252

  std::function<bool(const Table &)> filter_;
  bool showDeleted_ = false;
  std::vector<uint8_t> run_; // records read at once to pass deleted ones
  std::vector<uint8_t> stepFrom_; // the record a skip's step starts from
  std::vector<uint8_t> stopRow_;  // the record of the entry a move stops at
  std::vector<uint8_t> keyNow_, keyBefore_; // a save's keys, for every order
  std::vector<TableObserver *> observers_;
  int suspended_ = 0;
  bool pendingReset_ = false;
  std::string lastError_;
  std::string sticky_; // a save lost during a move
  std::string damage_;
  std::string bagLost_;    // see bagFailure()
  bool repair_ = false;        // opened as OpenMode::Repair
  bool countWrong_ = false;    // the header's count still disagrees with the file
  std::string headerRepair_;   // see headerRepair()
  bool orderLost_ = false; // the order walks meant went with the bag
  bool local_ = false; // on a local file system (flock held, no network rules)
  int netReads_ = 0;   // nesting of moves holding the writer byte for reading
  int readTransactions_ = 0;
  Status beginWriteBatch();
  Status endWriteBatch(bool keep);
  void releaseBatchLocks();
  // A shared table inside a WriteBatch: the locks it holds, and the failure
  // that ended it early (later saves inside it are refused with it).
  bool writeBatch_ = false;
  bool batchBag_ = false;
  std::string batchBroken_;
  std::vector<uint32_t> batchRecordLocks_;
  std::map<uint32_t, std::vector<uint8_t>> batchRows_; // rows written at the batch's commit
  uint8_t batchHead_[32] = {}; // the header as the batch found it, while headKnown_
  bool headKnown_ = false;
  bool eofDone_ = false;     // the end marker went out with the last rows
  bool origInBatch_ = false; // orig_ was loaded inside the current shared batch
  Status writeBatchRows(bool part);
  Status writeBatchOut(bool part);
  // Memory the change not written yet takes, and what it may take before a
  // part of it goes to the file.
  size_t batchMemory();
  size_t batchBudget() const;
  size_t batchRowBytes_ = 0;
  // An exclusive user's change since the last commit (or a shared write
  // batch), as one journal.
  std::unique_ptr<Journal> batch_;
  std::unordered_set<uint32_t> batchTouched_;
  uint32_t batchCount_ = 0;
  // Record locks this opening holds for its caller, and the lock an append
  // holds on its new row until the row is first saved.
  std::unordered_set<uint32_t> heldRecords_;
  bool fileLocked_ = false;
  uint32_t newRowLock_ = 0;
};

} // namespace vdz::dbf
