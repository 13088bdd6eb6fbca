#pragma once
// Compound index bags in FoxPro's compact format.
//
// Layout (all pages 512 bytes, offsets multiples of 512):
//  - offset 0: the bag header (1024 bytes), itself a compact index whose keys
//    are the tag names (10 bytes, blank padded, upper case) and whose
//    "record numbers" are the offsets of the tags' own headers. Its offset 8
//    is the change counter that every writer bumps.
//    The counter is stored big endian, as the FoxPro family writes it; it is
//    only ever compared for a change, so its 4 bytes are read as they stand.
//  - per tag a 1024-byte header: root page (0), free list (4), key length
//    (12), options (14), signature (15), descending flag (502), expression
//    pool lengths (504 total, 506 FOR, 510 key) and the pool itself at 512.
//  - every tag keeps its entries in ascending order: by key bytes, equal keys
//    by record number. A descending tag is stored the same way, with its
//    flag set, and walked backwards.
//  - interior pages: attributes, key count, left and right neighbours, then
//    per entry the key, the record number and the child page, those two big
//    endian. An entry's key is the greatest key of its child.
//  - leaf pages: a 24-byte head (free space, masks, bit counts, entry size),
//    then packed entries of record number, duplicate count and trailing
//    count, with the key bytes packed from the end of the page backwards:
//    each key keeps only what differs from the key before it and drops its
//    trailing blanks.
#include "platform/dbf/file.h"
#include "platform/dbf/keyexpr.h"
#include "platform/dbf/status.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vdz::dbf {

// A bag that contradicts itself: bad page pointer, loop, impossible counts,
// keys out of order, an entry naming a record the table does not have.
struct CdxCorrupt : std::runtime_error {
  using std::runtime_error::runtime_error;
  // The text already says which bag file and, where one was met, which order.
  bool named = false;
};

class Bag;
class Journal;

struct CdxNode {
  uint32_t offset = 0;
  uint16_t attr = 0; // bit 0 root, bit 1 leaf
  uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF;
  std::vector<uint8_t> keys; // count * keyLen
  std::vector<uint32_t> recs;
  std::vector<uint32_t> kids; // interior only
  size_t dataBytes = 0;      // leaves: packed key bytes
  size_t keyLen = 0;
  uint64_t lastUse = 0;
  size_t charge = 0; // memory counted for it in the cache
  // The header of the order that reached the page first since it was read
  // (0: none yet); another order reaching it is damage.
  uint32_t owner = 0;
  // The parent entry (page and place) the page was last found within, and
  // the bag's generation then: unchanged, the check need not be made again.
  uint32_t boundsParent = 0, boundsIdx = 0;
  uint64_t boundsGen = ~0ULL;
  bool dirty = false;
  // The page as the file holds it (empty for a page not written yet): the
  // journal takes it as the page's before-image without reading it again.
  std::vector<uint8_t> disk;
  bool leaf() const { return attr & 2; }
  size_t count() const { return recs.size(); }
};

// Position of one entry: the leaf page and the index in it.
struct CdxPos {
  uint32_t page = 0;
  int idx = -1;
  bool valid() const { return idx >= 0; }
};

// Decoded pages by their offset in the bag. Offsets are multiples of 512
// below 2 GB, so a two-level table of slots finds a page with two memory
// reads: a hash map took several cache misses for each look-up once it held
// the tens of thousands of pages a large office's bags have.
class PageTable {
public:
  static constexpr uint32_t kPageSize = 512;
  CdxNode *find(uint32_t offset) const {
    const std::unique_ptr<CdxNode> *s = slot(offset);
    return s ? s->get() : nullptr;
  }
  // Owns `n` at its offset (a multiple of 512), replacing what was there.
  CdxNode *put(std::unique_ptr<CdxNode> n);
  void erase(uint32_t offset);
  void clear();
  size_t size() const { return count_; }
  template <class F> void forEach(F &&f) {
    for (auto &chunk : chunks_)
      if (chunk)
        for (auto &n : *chunk)
          if (n)
            f(*n);
  }

private:
  static constexpr uint32_t kChunkBits = 10; // a slot chunk covers 512 KiB of the file
  static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
  using Chunk = std::array<std::unique_ptr<CdxNode>, size_t{1} << kChunkBits>;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t count_ = 0;
  // The slot of a page's offset; null for an offset off the page grid or in
  // a stretch of the file with no slots made.
  std::unique_ptr<CdxNode> *slot(uint32_t offset) const {
    if (offset % kPageSize != 0)
      return nullptr;
    const uint32_t page = offset / kPageSize;
    const size_t chunk = page >> kChunkBits;
    if (chunk >= chunks_.size() || !chunks_[chunk])
      return nullptr;
    return &(*chunks_[chunk])[page & kChunkMask];
  }
};

class Tag {
public:
  const std::string &name() const { return name_; }
  const std::string &expression() const { return exprText_; }
  bool descending() const { return descending_; }
  size_t keyLength() const { return keyLen_; }
  const KeyExpr &expr() const { return *expr_; }
  bool usable() const { return expr_.has_value(); }

  // Orders two entries the way every tag stores them: by key bytes, equal
  // keys by record number (a descending tag too: it is walked backwards).
  int compare(const uint8_t *ka, uint32_t ra, const uint8_t *kb, uint32_t rb) const;

  // Navigation in the tag's own order, so a descending tag runs from its
  // greatest key down and equal keys come by falling record number. Every
  // call must run inside a read or write section of the bag. Damage met on
  // the way throws CdxCorrupt naming the bag file and this tag.
  CdxPos first();
  CdxPos last();
  bool next(CdxPos &p);
  bool prev(CdxPos &p);
  // First entry whose key, cut to the prefix length, is not before `prefix`
  // in tag order; invalid when there is none.
  CdxPos seekPrefix(const uint8_t *prefix, size_t len);
  // First entry not before (key, rec) in tag order.
  CdxPos seekEntry(const uint8_t *key, uint32_t rec);
  const uint8_t *keyAt(const CdxPos &p);
  uint32_t recAt(const CdxPos &p);

  // Changes; inside a write section.
  void insert(const uint8_t *key, uint32_t rec);
  bool remove(const uint8_t *key, uint32_t rec);

  // Every entry in tag order (for checks and tests).
  std::vector<std::pair<std::string, uint32_t>> entries();

  // Damage found by a caller (an entry naming a record the table lacks),
  // reported like damage found here.
  [[noreturn]] void damaged(const std::string &what) const;

  // The entry (key and record) a move of the table last stopped at without
  // taking it and found right: the record gave that key. A change made
  // through this engine that gives the record another key takes that entry
  // out of the order, so while the order holds the same entry the record
  // still gives its key, and a look-up that misses the same way again (as
  // one repeated for every row of a run does) need not read the record.
  std::vector<uint8_t> stopKey;
  uint32_t stopRec = 0;

private:
  friend class Bag;
  struct Step {
    CdxNode *node;
    int idx;
  };
  std::vector<Step> workPath_; // reused by insert and remove
  // `before(key, rec)` tells whether an entry comes before the one sought;
  // a template, so that each comparison of a descent is a direct call.
  template <class Before> CdxPos lowerBound(const Before &before, std::vector<Step> *path);
  // The same in storage order (ascending for every tag).
  CdxPos physFirst();
  CdxPos physLast();
  bool physNext(CdxPos &p);
  bool physPrev(CdxPos &p);
  template <class Before> CdxPos physSeek(const Before &before); // first entry `before` refuses
  CdxPos physFind(const uint8_t *key, uint32_t rec);              // first entry not before (key, rec)
  CdxPos stepBack(CdxPos p);             // the entry before p; the last when p is invalid
  std::vector<std::pair<std::string, uint32_t>> physEntries();
  void checkShape();
  template <class F> auto named(F &&f) -> decltype(f());
  CdxNode *descendEdge(bool leftmost);
  // A page of this order: the root, a neighbour, or (child()) the page an
  // interior page's entry `i` leads to, which must hold keys above the
  // entry before `i` up to entry `i` itself. Damage throws CdxCorrupt.
  CdxNode *page(uint32_t offset);
  CdxNode *child(const CdxNode &parent, size_t i);
  void checkChild(const CdxNode &parent, size_t i, CdxNode &c);
  void fixSeparators(std::vector<Step> &path, size_t level);
  void splitIfNeeded(std::vector<Step> &path, size_t level);
  void removeNode(std::vector<Step> &path, size_t level);
  bool advancePath(std::vector<Step> &path);

  Bag *bag_ = nullptr;
  std::string name_;
  std::string exprText_;
  std::string forText_;
  uint32_t header_ = 0;
  uint32_t root_ = 0;
  size_t keyLen_ = 0;
  bool descending_ = false;
  uint64_t shapeChecked_ = ~0ULL; // bag generation of the last shape check
  std::optional<KeyExpr> expr_;
};

struct OrderDef {
  std::string tag;
  bool ascending = true;
  std::string key;
  std::string condition; // FOR expression; only an empty one is supported
};

class Bag {
public:
  ~Bag();
  // Opens an existing bag for the table whose fields are given. Tags whose
  // expression this engine cannot evaluate are listed but not usable.
  static std::unique_ptr<Bag> open(const std::string &path, const std::vector<FieldInfo> &fields,
                                   bool writable, bool shared, std::string &error);
  // Creates an empty bag, replacing any file of that name at once, or (with
  // `replaceNow` false) at `path` itself, for the caller to move in place.
  static std::unique_ptr<Bag> create(const std::string &path, bool shared, std::string &error,
                                     bool replaceNow = true);
  // The file was moved to `path`.
  void renamed(const std::string &path) { path_ = path; }
  // Writes a bag no one else has seen yet, without a journal.
  [[nodiscard]] Status writeFresh();

  const std::string &path() const { return path_; }
  Tag *tag(std::string_view name); // case-blind; null when missing
  Tag *tagAt(size_t i) { return i < tags_.size() ? tags_[i].get() : nullptr; }
  size_t tagCount() const { return tags_.size(); }

  // Adds (or replaces) a tag and fills it with the given entries, which are
  // sorted here. Inside a write section.
  Tag *addTag(const OrderDef &def, KeyExpr expr,
              std::vector<std::pair<std::string, uint32_t>> entries);
  // Empties every tag (zap, pack).
  void clearAll();

  // Sections. Shared bags lock the bag's lock byte (read or write), within
  // the lock wait (false when it was not obtained), check the change counter
  // and drop cached pages another process made stale. Changes stay in memory
  // until the table journals and writes them.
  // A section that may go without the lock (`optimistic`): outside a read
  // transaction on a local shared bag whose change counter, read from a
  // mapping of the file, shows no change since this opening last looked,
  // nothing is locked and no call made. The reads must then be confirmed by
  // confirmRead() once the section is over.
  [[nodiscard]] bool beginRead(bool optimistic = false);
  void endRead();
  // Whether what the last read section saw was the bag as one writer left
  // it: true for a section under the lock; for one without it, true when no
  // writer holds the lock now and the counter has not moved (one call).
  // False means the reads may have met a writer halfway: make them again
  // under the lock (the pages cached meanwhile are dropped then).
  [[nodiscard]] bool confirmRead();
  // While on, a shared bag keeps its read lock from one read section to the
  // next (a read transaction): one lock and one counter check serve up to
  // kHeldSections sections, then the lock is let go once so that waiting
  // writers get in. A write section, here or through another opening of the
  // same file in this process, lets it go first.
  void holdReads(bool on);
  static constexpr int kHeldSections = 256;
  [[nodiscard]] bool beginWrite();
  void endWrite();
  bool hasChanges() const;
  // Memory the change not written yet takes: its decoded pages as they lie
  // in memory, and the bytes staged beside them.
  size_t pendingBytes();
  // Records in the journal what the pending writes will overwrite. A part
  // (`part`) of a larger change leaves the change counter to its last part:
  // the change stays one, which the journal takes back whole.
  [[nodiscard]] Status journalChanges(Journal &j, bool part = false);
  // Writes what journalChanges planned. After a part the pages written may
  // leave memory.
  [[nodiscard]] Status writeChanges();
  // Throws away changes not written: pages are read again from the file.
  void discardChanges();
  // Forgets pending pages of a bag found damaged, so nothing more is written.
  void abandon();
  uint64_t fileSize() const { return fileSize_; }
  File &file() { return file_; }

  uint32_t counter() const { return counter_; }

  // Hears each leaf entry a check meets: the order (its place among the
  // bag's orders), the key and the record. A non-empty answer is what is
  // wrong with the entry.
  using EntryCheck = std::function<std::string(size_t order, const uint8_t *key, uint32_t rec)>;

  // Walks every order and the free list, each page once, and reports the
  // first contradiction: a page reached twice or both in a tree and free,
  // neighbour links that disagree with the parents' order, keys out of
  // order or unlike their parent's entry, a record outside 1..records, or
  // what `entries` finds wrong with a leaf entry. Empty when the bag is
  // whole. Inside a read or write section.
  std::string checkStructure(uint32_t records, const EntryCheck &entries = {});

  // While on, the offsets of the leaf pages each change writes are kept
  // until taken, for a check of what they say.
  void collectWrittenLeaves(bool on) {
    if (on != collectLeaves_)
      writtenLeaves_.clear();
    collectLeaves_ = on;
  }
  std::vector<uint32_t> takeWrittenLeaves() { return std::exchange(writtenLeaves_, {}); }
  // Checks the leaf pages at `pages` that this opening still keeps in
  // memory as it wrote them: each is reached by its order, its records lie
  // within 1..records and every entry passes `entries`. Pages freed since
  // are passed over. Empty when all is well. Inside a read or write section.
  std::string checkLeaves(const std::vector<uint32_t> &pages, uint32_t records, const EntryCheck &entries);
  // Whether order number `order` holds the entry (key, rec). Inside a read
  // or write section; damage met throws CdxCorrupt.
  bool holds(size_t order, const uint8_t *key, uint32_t rec);

  // FoxPro's lock byte for a compound index: changes are made holding it.
  static constexpr uint64_t kLockOffset = 0x7FFFFFFE;
  // Held by a writer waiting for the lock byte; new readers let it pass.
  static constexpr uint64_t kWaitOffset = 0x80000001ULL;

private:
  friend class Tag;
  Bag() = default;
  CdxNode *node(uint32_t offset, size_t keyLen);
  // A page for a check: the cached one, else decoded into `scratch` without
  // filling the cache.
  const CdxNode &peek(uint32_t offset, size_t keyLen, CdxNode &scratch);
  std::string checkTag(Tag &t, size_t index, uint32_t records, std::vector<bool> &seen,
                       const EntryCheck &entries);
  bool collectLeaves_ = false;
  std::vector<uint32_t> writtenLeaves_;
  CdxNode *newNode(bool leaf, size_t keyLen);
  void freeNode(CdxNode *n);
  void refresh();
  void loadTags();
  void writeBagIndex();
  void writeTagHeader(const Tag &t);
  void writeTagRoot(const Tag &t);
  uint32_t allocPages(int n);
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  void stage(uint64_t offset, const uint8_t *bytes, size_t n);
  void dropHeldRead();
  static void releaseOtherHolders(const Bag *writer);
  bool holdReads_ = false, heldRead_ = false;
  // The header's first bytes as a mapping of the file (null when the bag is
  // not shared on a local disk), and whether the last read section went
  // without the lock.
  const uint8_t *headMap_ = nullptr;
  bool unlockedRead_ = false;
  bool counterUnchanged() const;
  int heldSections_ = 0;
  uint64_t dev_ = 0, ino_ = 0; // the file, to find other openings of it
  std::vector<Write> pendingWrites(bool part);
  bool plannedPart_ = false;
  void dropCache();
  void trimCache();
  void touch(CdxNode *n);
  static size_t memoryOf(const CdxNode &n);
  void changed() { ++generation_; dirtyAny_ = true; }

  File file_;
  std::string path_;
  bool writable_ = false;
  bool shared_ = false;
  int readDepth_ = 0, writeDepth_ = 0;
  uint32_t counter_ = 0;
  uint64_t fileSize_ = 0;
  uint32_t freeList_ = 0xFFFFFFFF;
  uint32_t bagRoot_ = 1024;
  std::vector<std::unique_ptr<Tag>> tags_;
  std::vector<FieldInfo> fields_;
  PageTable cache_;
  bool dirtyAny_ = false;
  bool freeDirty_ = false;
  std::vector<Write> staged_, planned_;
  // Links of pages freed by the pending change, not in the file yet.
  std::unordered_map<uint32_t, uint32_t> freedLinks_;
  uint64_t startSize_ = 0; // file size when the pending change began
  uint8_t head_[12] = {};  // the header's first bytes as the file holds them
  bool headKnown_ = false;
  bool known_ = false;

public:
  // Bumped whenever a cached position may no longer be valid.
  uint64_t generation() const { return generation_; }
  // Memory the decoded pages may take before the least used go.
  static constexpr size_t kDefaultCacheLimit = 64u << 20;
  size_t cacheLimit = kDefaultCacheLimit;

private:
  uint64_t generation_ = 0;
  uint64_t useClock_ = 0;
  size_t cacheBytes_ = 0;
  std::vector<uint32_t> dirtyList_;
  // pendingBytes() counts the changed pages afresh whenever their number
  // has grown by an eighth since the last count.
  size_t dirtyCounted_ = 0, dirtyCountedBytes_ = 0;
};

// Bits needed to hold `v`.
int bitsFor(uint64_t v);
// Decoding and encoding of one page, exposed for tests and the fuzzer.
void decodePage(const uint8_t *page, CdxNode &n, size_t keyLen);
void encodePage(const CdxNode &n, uint8_t *page);
// Bytes one leaf entry takes for the given key length and largest record.
int leafEntryBytes(size_t keyLen, uint32_t maxRec);

} // namespace vdz::dbf
