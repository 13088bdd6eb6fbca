// A bag as a whole: opened, created, its orders listed and built; read and
// write sections under its lock byte; changes journaled and written.
#include "platform/dbf/cdx.h"
#include "platform/dbf/cdx_page.h"
#include "platform/fsutil.h"
#include "platform/dbf/journal.h"

#include "platform/textcodec.h"
#include "platform/reasons.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>

namespace vdz::dbf {

using namespace cdxpage;

namespace {

// Bags of this process that keep a read lock between sections, by file.
std::map<std::pair<uint64_t, uint64_t>, std::set<Bag *>> &heldReaders() {
  static std::map<std::pair<uint64_t, uint64_t>, std::set<Bag *>> m;
  return m;
}

} // namespace

// Changes never written when the bag goes are lost on purpose: the table
// writes its bag through the journal, never from a destructor.
Bag::~Bag() {
  if (heldRead_)
    heldReaders()[{dev_, ino_}].erase(this);
}

void Bag::holdReads(bool on) {
  holdReads_ = on;
  if (!on && heldRead_ && readDepth_ == 0)
    dropHeldRead();
}

void Bag::dropHeldRead() {
  if (!heldRead_)
    return;
  file_.unlock(kLockOffset, 1);
  heldRead_ = false;
  heldSections_ = 0;
  auto &m = heldReaders();
  if (auto it = m.find({dev_, ino_}); it != m.end()) {
    it->second.erase(this);
    if (it->second.empty())
      m.erase(it);
  }
}

// A write through one opening must not wait for this process's own read
// transactions on another opening of the same file.
void Bag::releaseOtherHolders(const Bag *writer) {
  auto &m = heldReaders();
  auto it = m.find({writer->dev_, writer->ino_});
  if (it == m.end())
    return;
  std::vector<Bag *> others;
  for (Bag *b : it->second)
    if (b != writer && b->readDepth_ == 0)
      others.push_back(b);
  for (Bag *b : others)
    b->dropHeldRead();
}

void Bag::stage(uint64_t offset, const uint8_t *bytes, size_t n) {
  staged_.push_back({offset, std::vector<uint8_t>(bytes, bytes + n)});
  dirtyAny_ = true;
}

// Every write the pending change needs, in the order they must land.
std::vector<Bag::Write> Bag::pendingWrites(bool part) {
  std::vector<Write> out = std::move(staged_);
  staged_.clear();
  out.reserve(out.size() + dirtyList_.size() + 2);
  uint8_t page[kPage];
  for (uint32_t off : dirtyList_) {
    const CdxNode *n = cache_.find(off);
    if (!n || !n->dirty)
      continue; // freed since
    encodePage(*n, page);
    out.push_back({off, std::vector<uint8_t>(page, page + kPage)});
  }
  if (freeDirty_) {
    uint8_t b[4];
    put32(b, freeList_);
    out.push_back({4, std::vector<uint8_t>(b, b + 4)});
  }
  if (dirtyAny_ && !part) {
    uint8_t b[4];
    putBe32(b, counter_ + 1);
    out.push_back({8, std::vector<uint8_t>(b, b + 4)});
  }
  return out;
}

Status Bag::journalChanges(Journal &j, bool part) {
  if (!hasChanges())
    return {};
  planned_ = pendingWrites(part);
  plannedPart_ = part;
  std::vector<uint8_t> before;
  for (const Write &w : planned_) {
    // Pages added since the change began are cut off again by the size.
    if (w.offset >= startSize_)
      continue;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(w.bytes.size(), startSize_ - w.offset));
    // What the file holds is known for the header's first bytes and for
    // every page read or written since: no need to read it again.
    const uint8_t *known = nullptr;
    if (headKnown_ && w.offset + n <= sizeof head_) {
      known = head_ + w.offset;
    } else if (n == kPage) {
      const CdxNode *n = cache_.find(static_cast<uint32_t>(w.offset));
      if (n && n->disk.size() == kPage)
        known = n->disk.data();
    }
    if (!known) {
      before.resize(n);
      if (file_.readAt(w.offset, before.data(), n) != n)
        return Status::fail("lettura dell'indice " + path_ + " non riuscita (" + std::to_string(w.offset) + "+" +
                            std::to_string(n) + " di " + std::to_string(file_.size()) + ")");
      known = before.data();
    }
    if (Status s = j.recordBefore(JournalTarget::Bag, w.offset, known, n); !s)
      return s;
  }
  return {};
}

Status Bag::writeChanges() {
  // Pages that lie side by side in the file go in one call. The journal is
  // sealed and the bag's lock held, so the order of the writes is free; of
  // two writes to the same place the later still lands last.
  std::vector<size_t> order(planned_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return planned_[a].offset < planned_[b].offset; });
  std::vector<uint8_t> run;
  for (size_t i = 0; i < order.size();) {
    const Write &first = planned_[order[i]];
    uint64_t end = first.offset + first.bytes.size();
    size_t j = i + 1;
    while (j < order.size() && planned_[order[j]].offset <= end) {
      end = std::max<uint64_t>(end, planned_[order[j]].offset + planned_[order[j]].bytes.size());
      ++j;
    }
    bool ok;
    if (j == i + 1) {
      ok = file_.writeAt(first.offset, first.bytes.data(), first.bytes.size());
    } else {
      run.assign(static_cast<size_t>(end - first.offset), 0);
      for (size_t k = i; k < j; ++k) {
        const Write &w = planned_[order[k]];
        std::memcpy(run.data() + (w.offset - first.offset), w.bytes.data(), w.bytes.size());
      }
      ok = file_.writeAt(first.offset, run.data(), run.size());
    }
    if (!ok) {
      headKnown_ = false; // what reached the file is not known
      planned_.clear();
      return Status::fail("scrittura dell'indice " + path_ + " non riuscita: " + file_.error());
    }
    i = j;
  }
  for (Write &w : planned_) {
    // Keep what the file now holds, for the next change's journal.
    if (w.offset < sizeof head_) {
      const size_t n = std::min<size_t>(w.bytes.size(), sizeof head_ - static_cast<size_t>(w.offset));
      std::memcpy(head_ + w.offset, w.bytes.data(), n);
    }
    if (w.bytes.size() == kPage)
      if (CdxNode *n = cache_.find(static_cast<uint32_t>(w.offset)))
        n->disk = std::move(w.bytes);
  }
  planned_.clear();
  for (uint32_t off : dirtyList_) {
    CdxNode *changedPage = cache_.find(off);
    if (!changedPage)
      continue;
    if (collectLeaves_ && changedPage->dirty && changedPage->leaf())
      writtenLeaves_.push_back(off);
    // Changed pages grew or shrank: the cache counts what they take now.
    CdxNode &n = *changedPage;
    n.dirty = false;
    cacheBytes_ -= std::min(cacheBytes_, n.charge);
    n.charge = memoryOf(n);
    cacheBytes_ += n.charge;
  }
  dirtyList_.clear();
  dirtyCounted_ = dirtyCountedBytes_ = 0;
  staged_.clear();
  freedLinks_.clear();
  fileSize_ = std::max<uint64_t>(fileSize_, file_.size());
  freeDirty_ = false;
  if (plannedPart_) {
    plannedPart_ = false;
    // The pages are out and may leave memory; the counter waits for the
    // last part. Pages added since the change began stay out of the
    // journal: the recorded size cuts them off.
    trimCache();
    return {};
  }
  if (dirtyAny_)
    ++counter_;
  dirtyAny_ = false;
  startSize_ = fileSize_;
  return {};
}

void Bag::discardChanges() {
  planned_.clear();
  plannedPart_ = false;
  staged_.clear();
  freedLinks_.clear();
  dropCache();
  freeDirty_ = dirtyAny_ = false;
  known_ = false; // counter, roots and free list are read again
  headKnown_ = false;
  if (!shared_) {
    // Nobody else changes an exclusive bag: take back what is on disk now.
    try {
      refresh();
    } catch (const CdxCorrupt &) {
      // Reported by the next section that reads it.
    }
  }
  fileSize_ = file_.size();
  startSize_ = fileSize_;
}

bool Bag::hasChanges() const { return dirtyAny_ || freeDirty_ || !dirtyList_.empty() || !staged_.empty(); }

size_t Bag::pendingBytes() {
  const size_t dirty = dirtyList_.size();
  if (dirty < dirtyCounted_ || dirty >= dirtyCounted_ + std::max<size_t>(64, dirtyCounted_ / 8)) {
    dirtyCountedBytes_ = 0;
    for (uint32_t off : dirtyList_)
      if (const CdxNode *n = cache_.find(off))
        dirtyCountedBytes_ += memoryOf(*n);
    dirtyCounted_ = dirty;
  }
  // Pages changed since the count are taken to be like the counted ones.
  const size_t each = dirtyCounted_ ? dirtyCountedBytes_ / dirtyCounted_ : 2 * kPage;
  size_t stagedBytes = 0;
  for (const Write &w : staged_)
    stagedBytes += w.bytes.capacity() + sizeof(Write);
  return dirtyCountedBytes_ + (dirty - dirtyCounted_) * each + dirty * sizeof(uint32_t) + stagedBytes;
}

void Bag::refresh() {
  uint8_t h[12];
  if (file_.readAt(0, h, 12) != 12)
    throw CdxCorrupt("intestazione dell'indice illeggibile");
  std::memcpy(head_, h, 12);
  headKnown_ = true;
  uint32_t c = be32(h + 8);
  if (c == counter_ && known_)
    return;
  known_ = true;
  // Another process changed the bag: every cached page and root may be stale.
  counter_ = c;
  freeList_ = le32(h + 4);
  fileSize_ = file_.size();
  dropCache();
  for (auto &t : tags_) {
    uint8_t r[4];
    if (file_.readAt(t->header_, r, 4) != 4)
      throw CdxCorrupt("intestazione di ordine illeggibile");
    t->root_ = le32(r);
  }
}

// The counter as the mapping shows it, against the one the cached pages
// belong to. The file's bytes are loaded once, with acquire order, so what
// the section reads after it is not older than it.
bool Bag::counterUnchanged() const {
  uint32_t raw = __atomic_load_n(reinterpret_cast<const uint32_t *>(headMap_ + 8), __ATOMIC_ACQUIRE);
  uint8_t b[4];
  std::memcpy(b, &raw, 4);
  return be32(b) == counter_;
}

bool Bag::beginRead(bool optimistic) {
  if (readDepth_++ > 0 || writeDepth_ > 0)
    return true;
  unlockedRead_ = false;
  if (optimistic && shared_ && headMap_ && !holdReads_ && !heldRead_ && known_ && !hasChanges() &&
      counterUnchanged()) {
    unlockedRead_ = true;
    return true;
  }
  if (shared_ && heldRead_) {
    if (++heldSections_ <= kHeldSections)
      return true; // the lock and the counter check of the transaction serve
    dropHeldRead(); // let waiting writers in, then take it again
  }
  if (shared_) {
    // A writer that waits holds the waiting byte: new readers let it in first.
    for (int i = 0; i < 2000 && file_.locked(kWaitOffset, 1, File::Lock::Read); ++i)
      ::usleep(500);
    if (!file_.lock(kLockOffset, 1, File::Lock::Read)) {
      --readDepth_;
      return false;
    }
    try {
      refresh();
    } catch (...) {
      file_.unlock(kLockOffset, 1);
      --readDepth_;
      throw;
    }
    if (holdReads_) {
      heldRead_ = true;
      heldSections_ = 1;
      heldReaders()[{dev_, ino_}].insert(this);
    }
  }
  return true;
}

void Bag::endRead() {
  if (--readDepth_ > 0 || writeDepth_ > 0)
    return;
  if (shared_ && !heldRead_ && !unlockedRead_)
    file_.unlock(kLockOffset, 1);
  trimCache();
}

// A writer takes the lock before its first write and bumps the counter
// before it lets go, so a section that began with the counter unchanged and
// ends with the lock free and the counter still unchanged met no writer's
// pages. (A write that changes no key writes no page: the row is read whole
// as before or as after it, one read against one write.)
bool Bag::confirmRead() {
  if (!unlockedRead_)
    return true;
  unlockedRead_ = false;
  if (file_.knownFree(kLockOffset, 1, File::Lock::Read) && counterUnchanged())
    return true;
  known_ = false; // the next section reads the counter and drops the pages
  return false;
}

bool Bag::beginWrite() {
  if (writeDepth_++ > 0)
    return true;
  if (shared_) {
    // A read section open around the write holds the lock from now on.
    unlockedRead_ = false;
    releaseOtherHolders(this);
    if (heldRead_ && readDepth_ == 0)
      dropHeldRead();
    if (readDepth_ > 0)
      file_.unlock(kLockOffset, 1);
    bool got = file_.tryLock(kLockOffset, 1, File::Lock::Write);
    if (!got) {
      const bool waiting = file_.tryLock(kWaitOffset, 1, File::Lock::Write);
      got = file_.lock(kLockOffset, 1, File::Lock::Write);
      if (waiting)
        file_.unlock(kWaitOffset, 1);
    }
    if (!got) {
      --writeDepth_;
      if (readDepth_ > 0 && !file_.lock(kLockOffset, 1, File::Lock::Read))
        readDepth_ = 0;
      return false;
    }
    try {
      refresh();
    } catch (...) {
      file_.unlock(kLockOffset, 1);
      --writeDepth_;
      throw;
    }
  }
  if (!hasChanges())
    startSize_ = fileSize_;
  return true;
}

void Bag::endWrite() {
  if (--writeDepth_ > 0)
    return;
  if (shared_) {
    file_.unlock(kLockOffset, 1);
    if (readDepth_ > 0 && !file_.lock(kLockOffset, 1, File::Lock::Read))
      readDepth_ = 0;
  }
  trimCache();
}

void Bag::abandon() {
  dropCache();
  staged_.clear();
  planned_.clear();
  plannedPart_ = false;
  freedLinks_.clear();
  dirtyAny_ = freeDirty_ = false;
  writable_ = false;
}

void Bag::writeTagRoot(const Tag &t) {
  uint8_t r[4];
  put32(r, t.root_);
  stage(t.header_, r, 4);
}

void Bag::writeTagHeader(const Tag &t) {
  uint8_t h[2 * kPage];
  std::memset(h, 0, sizeof h);
  put32(h, t.root_);
  put32(h + 4, kNone);
  put16(h + 12, static_cast<uint32_t>(t.keyLen_));
  h[14] = static_cast<uint8_t>(0x60 | (t.forText_.empty() ? 0 : 0x08));
  h[15] = 1;
  put16(h + 502, t.descending_ ? 1 : 0);
  std::string k = textcodec::fromUtf8(t.exprText_);
  std::string f = textcodec::fromUtf8(t.forText_);
  k.resize(std::min<size_t>(k.size(), 200));
  f.resize(std::min<size_t>(f.size(), 200));
  std::memcpy(h + 512, k.data(), k.size());
  std::memcpy(h + 512 + k.size() + 1, f.data(), f.size());
  put16(h + 504, static_cast<uint32_t>(k.size() + f.size() + 2));
  put16(h + 506, static_cast<uint32_t>(f.size() + 1));
  put16(h + 510, static_cast<uint32_t>(k.size() + 1));
  stage(t.header_, h, sizeof h);
}

void Bag::writeBagIndex() {
  std::vector<std::pair<std::string, uint32_t>> list;
  for (auto &t : tags_)
    list.emplace_back(tagKey(t->name_), t->header_);
  std::sort(list.begin(), list.end());
  CdxNode n;
  n.offset = bagRoot_;
  n.attr = 3;
  n.keyLen = kTagNameLen;
  for (auto &[k, off] : list) {
    n.keys.insert(n.keys.end(), k.begin(), k.end());
    n.recs.push_back(off);
  }
  n.dataBytes = leafData(n);
  if (!leafFits(n))
    throw CdxCorrupt("troppi ordini nell'indice");
  uint8_t page[kPage];
  encodePage(n, page);
  stage(bagRoot_, page, kPage);
  uint8_t r[4];
  put32(r, bagRoot_);
  stage(0, r, 4);
}

Status Bag::writeFresh() {
  planned_ = pendingWrites(false);
  plannedPart_ = false;
  return writeChanges();
}

std::unique_ptr<Bag> Bag::create(const std::string &path, bool shared, std::string &error, bool replaceNow) {
  // Built under a temporary name and renamed over the old bag, so a crash
  // leaves the old bag or the new one.
  const std::string tmp = replaceNow ? path + ".new" : path;
  fsutil::removeLeftover(tmp);
  std::unique_ptr<Bag> b(new Bag);
  if (!b->file_.createNew(tmp, error))
    return nullptr;
  b->path_ = path;
  b->writable_ = true;
  b->shared_ = shared;
  uint8_t h[2 * kPage];
  std::memset(h, 0, sizeof h);
  put32(h, 1024);
  put32(h + 4, kNone);
  put16(h + 12, kTagNameLen);
  h[14] = 0xE0;
  h[15] = 1;
  put16(h + 504, 2);
  put16(h + 506, 1);
  put16(h + 510, 1);
  b->stage(0, h, sizeof h);
  b->fileSize_ = 1536;
  b->bagRoot_ = 1024;
  b->writeBagIndex();
  for (const Write &w : b->staged_) {
    if (!b->file_.writeAt(w.offset, w.bytes.data(), w.bytes.size())) {
      error = "scrittura dell'indice non riuscita: " + b->file_.error();
      fsutil::removeLeftover(tmp);
      return nullptr;
    }
  }
  b->staged_.clear();
  b->dirtyAny_ = false;
  if (replaceNow && !fsutil::renameFile(tmp, path)) {
    error = std::string("impossibile sostituire l'indice: ") + systemReason(errno);
    fsutil::removeLeftover(tmp);
    return nullptr;
  }
  b->startSize_ = b->fileSize_;
  b->known_ = true;
  return b;
}

void Bag::loadTags() {
  uint8_t h[16];
  if (file_.readAt(0, h, 16) != 16)
    throw CdxCorrupt("intestazione dell'indice illeggibile");
  std::memcpy(head_, h, 12);
  headKnown_ = true;
  if (le16(h + 12) != kTagNameLen)
    throw CdxCorrupt("non è un indice composto");
  bagRoot_ = le32(h);
  freeList_ = le32(h + 4);
  counter_ = be32(h + 8);
  // The tag list is itself a small compact index.
  Tag list;
  list.bag_ = this;
  list.keyLen_ = kTagNameLen;
  list.root_ = bagRoot_;
  auto names = list.physEntries();
  if (names.size() > 256)
    throw CdxCorrupt("troppi ordini nell'indice");
  for (auto &[key, off] : names) {
    auto t = std::make_unique<Tag>();
    t->bag_ = this;
    std::string name = key;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
      name.pop_back();
    t->name_ = textcodec::toUtf8(name);
    t->header_ = off;
    uint8_t th[2 * kPage];
    if (off % kPage != 0 || off < 2 * kPage || off + 2 * kPage > fileSize_ ||
        file_.readAt(off, th, sizeof th) != sizeof th)
      throw CdxCorrupt("intestazione di ordine fuori dal file");
    t->root_ = le32(th);
    t->keyLen_ = le16(th + 12);
    t->descending_ = le16(th + 502) != 0;
    size_t keyPool = le16(th + 510), forPool = le16(th + 506);
    std::string expr, cond;
    if (keyPool > 0 && keyPool <= 512) {
      const char *e = reinterpret_cast<const char *>(th + 512);
      expr.assign(e, strnlen(e, keyPool));
      if (forPool > 0 && keyPool + forPool <= 512) {
        const char *f = e + keyPool;
        cond.assign(f, strnlen(f, forPool));
      }
    }
    t->exprText_ = textcodec::toUtf8(expr);
    t->forText_ = textcodec::toUtf8(cond);
    std::string err;
    if (t->keyLen_ >= 1 && t->keyLen_ <= kMaxKeyLength && cond.empty()) {
      auto ke = KeyExpr::compile(t->exprText_, fields_, err);
      // A key of another length was built by other rules: not ours to maintain.
      if (ke && ke->length() == t->keyLen_)
        t->expr_ = std::move(*ke);
    }
    tags_.push_back(std::move(t));
  }
  // The tag list is kept by name; orders are numbered as they were created,
  // which is the order of their headers in the file.
  std::stable_sort(tags_.begin(), tags_.end(),
                   [](const auto &a, const auto &b) { return a->header_ < b->header_; });
}

std::unique_ptr<Bag> Bag::open(const std::string &path, const std::vector<FieldInfo> &fields,
                               bool writable, bool shared, std::string &error) {
  std::unique_ptr<Bag> b(new Bag);
  if (!b->file_.open(path, writable, error))
    return nullptr;
  b->path_ = path;
  b->writable_ = writable;
  b->shared_ = shared;
  b->fields_ = fields;
  b->file_.identity(b->dev_, b->ino_);
  try {
    // Size, counter and roots are read together under the lock, so that
    // pages this opening adds later never land on another writer's.
    LockGuard g(b->file_, kLockOffset, 1, File::Lock::Read, shared);
    b->fileSize_ = b->file_.size();
    if (b->fileSize_ < 3 * kPage) {
      error = "indice troncato";
      return nullptr;
    }
    b->loadTags();
    b->known_ = true;
    if (shared && b->file_.localFileSystem())
      b->headMap_ = b->file_.mapHead(12);
  } catch (const CdxCorrupt &e) {
    error = std::string("indice danneggiato: ") + e.what();
    return nullptr;
  }
  return b;
}

Tag *Bag::tag(std::string_view name) {
  std::string want = tagKey(name);
  for (auto &t : tags_)
    if (tagKey(t->name_) == want)
      return t.get();
  return nullptr;
}

void Bag::clearAll() {
  for (auto &t : tags_) {
    CdxNode *root = newNode(true, t->keyLen_);
    root->attr = 3;
    t->root_ = root->offset;
    writeTagHeader(*t);
  }
  changed();
}

Tag *Bag::addTag(const OrderDef &def, KeyExpr expr,
                 std::vector<std::pair<std::string, uint32_t>> entries) {
  auto t = std::make_unique<Tag>();
  t->bag_ = this;
  t->name_ = def.tag;
  t->exprText_ = def.key;
  t->forText_ = def.condition;
  t->descending_ = !def.ascending;
  t->keyLen_ = expr.length();
  const size_t kl = t->keyLen_;
  t->expr_ = std::move(expr);
  Tag *tp = t.get();
  std::sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) {
    return tp->compare(reinterpret_cast<const uint8_t *>(a.first.data()), a.second,
                       reinterpret_cast<const uint8_t *>(b.first.data()), b.second) < 0;
  });
  t->header_ = allocPages(2);
  // Leaves, filled left to right.
  uint32_t top = 0;
  for (auto &e : entries)
    top = std::max(top, e.second);
  const size_t entryBytes = static_cast<size_t>(leafEntryBytes(kl, top));
  std::vector<CdxNode *> level;
  CdxNode *cur = newNode(true, kl);
  level.push_back(cur);
  for (auto &e : entries) {
    size_t i = cur->count();
    cur->keys.insert(cur->keys.end(), e.first.begin(), e.first.end());
    cur->recs.push_back(e.second);
    size_t add = storedLen(cur->keys.data(), kl, i);
    if (kLeafHead + (i + 1) * entryBytes + cur->dataBytes + add > kPage && i > 0) {
      cur->keys.resize(i * kl);
      cur->recs.resize(i);
      CdxNode *nx = newNode(true, kl);
      nx->left = cur->offset;
      cur->right = nx->offset;
      cur = nx;
      level.push_back(cur);
      cur->keys.insert(cur->keys.end(), e.first.begin(), e.first.end());
      cur->recs.push_back(e.second);
      add = storedLen(cur->keys.data(), kl, 0);
    }
    cur->dataBytes += add;
  }
  // Interior levels until one node remains.
  const size_t cap = interiorCapacity(kl);
  while (level.size() > 1) {
    std::vector<CdxNode *> up;
    CdxNode *p = nullptr;
    for (CdxNode *c : level) {
      if (!p || p->count() == cap) {
        CdxNode *np = newNode(false, kl);
        if (p) {
          p->right = np->offset;
          np->left = p->offset;
        }
        p = np;
        up.push_back(p);
      }
      p->keys.insert(p->keys.end(), c->keys.end() - static_cast<long>(kl), c->keys.end());
      p->recs.push_back(c->recs.back());
      p->kids.push_back(c->offset);
    }
    level.swap(up);
  }
  level.front()->attr |= 1;
  t->root_ = level.front()->offset;
  // Replace a tag of the same name.
  for (auto it = tags_.begin(); it != tags_.end(); ++it) {
    if (tagKey((*it)->name_) == tagKey(def.tag)) {
      tags_.erase(it);
      break;
    }
  }
  tags_.push_back(std::move(t));
  writeTagHeader(*tp);
  writeBagIndex();
  changed();
  trimCache();
  return tp;
}

} // namespace vdz::dbf