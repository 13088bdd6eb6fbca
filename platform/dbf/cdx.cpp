#include "platform/dbf/cdx.h"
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

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kPage = 512;
static_assert(PageTable::kPageSize == kPage);
constexpr size_t kLeafHead = 24;
constexpr size_t kInteriorHead = 12;
constexpr int kMaxDepth = 32;
constexpr size_t kTagNameLen = 10;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putBe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

size_t interiorCapacity(size_t keyLen) { return (kPage - kInteriorHead) / (keyLen + 8); }

// Pages are named by number, as other readers of the format name them.
std::string pageNo(uint64_t offset) { return std::to_string(offset / kPage); }

// Whether the entries of a page rise strictly: by key, equal keys by record.
bool entriesRise(const CdxNode &n) {
  const size_t kl = n.keyLen;
  for (size_t i = 1; i < n.count(); ++i) {
    int c = std::memcmp(n.keys.data() + (i - 1) * kl, n.keys.data() + i * kl, kl);
    if (c > 0 || (c == 0 && n.recs[i - 1] >= n.recs[i]))
      return false;
  }
  return true;
}

// Keys are compared and scanned eight bytes at a time: every page written
// packs each of its keys, and pages are written by the hundred per change.
uint64_t load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

size_t trailingBlanks(const uint8_t *k, size_t kl) {
  size_t trail = 0;
  if constexpr (kLittleEndian)
    for (; kl - trail >= 8; trail += 8)
      if (const uint64_t x = load64(k + kl - trail - 8) ^ 0x2020202020202020ULL)
        return trail + static_cast<size_t>(std::countl_zero(x)) / 8;
  while (trail < kl && k[kl - 1 - trail] == ' ')
    ++trail;
  return trail;
}

// Leading bytes two keys share, up to `lim`.
size_t commonPrefix(const uint8_t *a, const uint8_t *b, size_t lim) {
  size_t n = 0;
  if constexpr (kLittleEndian)
    for (; lim - n >= 8; n += 8)
      if (const uint64_t x = load64(a + n) ^ load64(b + n))
        return n + static_cast<size_t>(std::countr_zero(x)) / 8;
  while (n < lim && a[n] == b[n])
    ++n;
  return n;
}

// Leading bytes a leaf key shares with the key before it, given the
// trailing blanks of both. Only bytes the previous key really stores count,
// never its dropped trailing blanks: readers that rebuild those as zero bytes
// would otherwise misread the key.
size_t sharedLen(const uint8_t *prev, const uint8_t *k, size_t kl, size_t trail, size_t prevTrail) {
  return commonPrefix(prev, k, std::min(kl - trail, kl - prevTrail));
}

// Packed bytes of entry i of a leaf given the entry before it.
size_t storedLen(const uint8_t *keys, size_t kl, size_t i) {
  const uint8_t *k = keys + i * kl;
  const size_t trail = trailingBlanks(k, kl);
  const size_t dup = i > 0 ? sharedLen(k - kl, k, kl, trail, trailingBlanks(k - kl, kl)) : 0;
  return kl - dup - trail;
}

size_t leafData(const CdxNode &n) {
  const size_t kl = n.keyLen;
  size_t sum = 0, prevTrail = 0;
  for (size_t i = 0; i < n.count(); ++i) {
    const uint8_t *k = n.keys.data() + i * kl;
    const size_t trail = trailingBlanks(k, kl);
    const size_t dup = i > 0 ? sharedLen(k - kl, k, kl, trail, prevTrail) : 0;
    sum += kl - dup - trail;
    prevTrail = trail;
  }
  return sum;
}

uint32_t maxRec(const CdxNode &n) {
  uint32_t m = 0;
  for (uint32_t r : n.recs)
    m = std::max(m, r);
  return m;
}

bool leafFits(const CdxNode &n) {
  return kLeafHead + n.count() * static_cast<size_t>(leafEntryBytes(n.keyLen, maxRec(n))) +
             n.dataBytes <=
         kPage;
}

bool nodeFits(const CdxNode &n) {
  return n.leaf() ? leafFits(n) : n.count() <= interiorCapacity(n.keyLen);
}

std::string tagKey(std::string_view name) {
  std::string k;
  for (char c : name)
    k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  k.resize(kTagNameLen, ' ');
  return k;
}

} // namespace

int bitsFor(uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

int leafEntryBytes(size_t keyLen, uint32_t maxRecNo) {
  int dupBits = bitsFor(keyLen);
  int recBits = std::max(bitsFor(maxRecNo), 8);
  return (recBits + 2 * dupBits + 7) / 8;
}

void decodePage(const uint8_t *p, CdxNode &n, size_t kl) {
  n.keyLen = kl;
  n.attr = le16(p);
  if (n.attr > 3)
    throw CdxCorrupt("attributi di pagina non validi");
  size_t count = le16(p + 2);
  n.left = le32(p + 4);
  n.right = le32(p + 8);
  n.keys.assign(count * kl, ' ');
  n.recs.assign(count, 0);
  n.kids.clear();
  n.dataBytes = 0;
  if (!n.leaf()) {
    if (count == 0 || count > interiorCapacity(kl))
      throw CdxCorrupt("numero di chiavi non valido");
    n.kids.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t *e = p + kInteriorHead + i * (kl + 8);
      std::memcpy(n.keys.data() + i * kl, e, kl);
      n.recs[i] = be32(e + kl);
      n.kids[i] = be32(e + kl + 4);
    }
    if (!entriesRise(n))
      throw CdxCorrupt("chiavi fuori ordine");
    return;
  }
  int recBits = p[20], dupBits = p[21], trailBits = p[22], bytes = p[23];
  if (bytes < 1 || bytes > 8 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
      recBits + dupBits + trailBits > bytes * 8)
    throw CdxCorrupt("intestazione di foglia non valida");
  if (kLeafHead + count * static_cast<size_t>(bytes) > kPage)
    throw CdxCorrupt("numero di chiavi non valido");
  size_t end = kPage;
  const size_t floor = kLeafHead + count * static_cast<size_t>(bytes);
  const uint64_t recMask = recBits == 0 ? 0 : (~0ULL >> (64 - recBits));
  const uint64_t dupMask = dupBits == 0 ? 0 : (~0ULL >> (64 - dupBits));
  const uint64_t trailMask = trailBits == 0 ? 0 : (~0ULL >> (64 - trailBits));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *e = p + kLeafHead + i * static_cast<size_t>(bytes);
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b)
      v = (v << 8) | e[b];
    uint32_t rec = static_cast<uint32_t>(v & recMask);
    size_t dup = static_cast<size_t>((v >> recBits) & dupMask);
    size_t trail = static_cast<size_t>((v >> (recBits + dupBits)) & trailMask);
    if (dup + trail > kl || (i == 0 && dup > 0))
      throw CdxCorrupt("chiave compressa non valida");
    size_t stored = kl - dup - trail;
    if (end < floor + stored)
      throw CdxCorrupt("chiavi oltre la pagina");
    end -= stored;
    uint8_t *k = n.keys.data() + i * kl;
    if (dup)
      std::memcpy(k, k - kl, dup);
    std::memcpy(k + dup, p + end, stored);
    n.recs[i] = rec;
    n.dataBytes += stored;
  }
  if (!entriesRise(n))
    throw CdxCorrupt("chiavi fuori ordine");
}

void encodePage(const CdxNode &n, uint8_t *p) {
  std::memset(p, 0, kPage);
  const size_t kl = n.keyLen;
  put16(p, n.attr);
  put16(p + 2, static_cast<uint32_t>(n.count()));
  put32(p + 4, n.left);
  put32(p + 8, n.right);
  if (!n.leaf()) {
    for (size_t i = 0; i < n.count(); ++i) {
      uint8_t *e = p + kInteriorHead + i * (kl + 8);
      std::memcpy(e, n.keys.data() + i * kl, kl);
      putBe32(e + kl, n.recs[i]);
      putBe32(e + kl + 4, n.kids[i]);
    }
    return;
  }
  const int bytes = leafEntryBytes(kl, maxRec(n));
  const int dupBits = bitsFor(kl), trailBits = dupBits;
  const int recBits = std::min(32, bytes * 8 - 2 * dupBits);
  const uint64_t recMask = recBits == 32 ? 0xFFFFFFFFULL : ((1ULL << recBits) - 1);
  put32(p + 14, static_cast<uint32_t>(recMask));
  p[18] = static_cast<uint8_t>((1u << dupBits) - 1);
  p[19] = static_cast<uint8_t>((1u << trailBits) - 1);
  p[20] = static_cast<uint8_t>(recBits);
  p[21] = static_cast<uint8_t>(dupBits);
  p[22] = static_cast<uint8_t>(trailBits);
  p[23] = static_cast<uint8_t>(bytes);
  size_t end = kPage, prevTrail = 0;
  for (size_t i = 0; i < n.count(); ++i) {
    const uint8_t *k = n.keys.data() + i * kl;
    const size_t trail = trailingBlanks(k, kl);
    const size_t dup = i > 0 ? sharedLen(k - kl, k, kl, trail, prevTrail) : 0;
    prevTrail = trail;
    size_t stored = kl - dup - trail;
    end -= stored;
    std::memcpy(p + end, k + dup, stored);
    uint64_t v = n.recs[i] | (static_cast<uint64_t>(dup) << recBits) |
                 (static_cast<uint64_t>(trail) << (recBits + dupBits));
    uint8_t *e = p + kLeafHead + i * static_cast<size_t>(bytes);
    for (int b = 0; b < bytes; ++b)
      e[b] = static_cast<uint8_t>(v >> (8 * b));
  }
  put16(p + 12, static_cast<uint32_t>(end - kLeafHead - n.count() * static_cast<size_t>(bytes)));
}

// ---- Tag ----------------------------------------------------------------

int Tag::compare(const uint8_t *ka, uint32_t ra, const uint8_t *kb, uint32_t rb) const {
  int c = std::memcmp(ka, kb, keyLen_);
  if (c != 0)
    return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void Tag::damaged(const std::string &what) const {
  std::string text = "indice " + bag_->path();
  if (!name_.empty())
    text += ", ordine " + name_;
  CdxCorrupt e(text + ": " + what);
  e.named = true;
  throw e;
}

// Runs one public call; damage found below it is given the names of the bag
// file and of this tag.
template <class F> auto Tag::named(F &&f) -> decltype(f()) {
  try {
    return f();
  } catch (const CdxCorrupt &e) {
    if (e.named)
      throw;
    damaged(e.what());
  }
}

const uint8_t *Tag::keyAt(const CdxPos &p) {
  return named([&]() -> const uint8_t * {
    CdxNode *n = bag_->node(p.page, keyLen_);
    if (!n->leaf() || p.idx < 0 || static_cast<size_t>(p.idx) >= n->count())
      throw CdxCorrupt("posizione non valida nella pagina " + pageNo(p.page));
    return n->keys.data() + static_cast<size_t>(p.idx) * keyLen_;
  });
}

uint32_t Tag::recAt(const CdxPos &p) {
  return named([&] {
    CdxNode *n = bag_->node(p.page, keyLen_);
    if (!n->leaf() || p.idx < 0 || static_cast<size_t>(p.idx) >= n->count())
      throw CdxCorrupt("posizione non valida nella pagina " + pageNo(p.page));
    return n->recs[static_cast<size_t>(p.idx)];
  });
}

CdxNode *Tag::page(uint32_t offset) {
  CdxNode *n = bag_->node(offset, keyLen_);
  if (n->owner != header_) {
    if (n->owner != 0)
      throw CdxCorrupt("pagina " + pageNo(offset) + " di un altro ordine");
    n->owner = header_;
  }
  return n;
}

// What the parent's entries say of the child is checked with the two pages
// already decoded: a few key comparisons per level, no read.
CdxNode *Tag::child(const CdxNode &parent, size_t i) {
  CdxNode *c = page(parent.kids[i]);
  if (c->attr & 1)
    throw CdxCorrupt("pagina " + pageNo(c->offset) + ": radice dell'albero sotto la pagina " +
                     pageNo(parent.offset));
  // An empty page is walked past; only a leaf left by another program can be one.
  if (c->count() == 0)
    return c;
  const size_t last = c->count() - 1;
  if (compare(c->keys.data() + last * keyLen_, c->recs[last], parent.keys.data() + i * keyLen_,
              parent.recs[i]) != 0 ||
      (i > 0 && compare(c->keys.data(), c->recs[0], parent.keys.data() + (i - 1) * keyLen_,
                        parent.recs[i - 1]) <= 0))
    throw CdxCorrupt("pagina " + pageNo(c->offset) + " fuori dai limiti che le dà la pagina " +
                     pageNo(parent.offset));
  return c;
}

template <class Before> CdxPos Tag::lowerBound(const Before &before, std::vector<Step> *path) {
  if (path)
    path->clear();
  CdxNode *n = page(root_);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth)
      throw CdxCorrupt("albero troppo profondo (ciclo tra le pagine?)");
    size_t lo = 0, hi = n->count();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (before(n->keys.data() + mid * keyLen_, n->recs[mid]))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (n->leaf()) {
      if (path)
        path->push_back({n, static_cast<int>(lo)});
      return {n->offset, static_cast<int>(lo)};
    }
    if (lo == n->count())
      lo = n->count() - 1;
    if (path)
      path->push_back({n, static_cast<int>(lo)});
    n = child(*n, lo);
  }
}

CdxNode *Tag::descendEdge(bool leftmost) {
  CdxNode *n = page(root_);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth)
      throw CdxCorrupt("albero troppo profondo (ciclo tra le pagine?)");
    if (n->leaf())
      return n;
    n = child(*n, leftmost ? 0 : n->count() - 1);
  }
}

CdxPos Tag::physFirst() {
  CdxNode *n = descendEdge(true);
  if (n->count() > 0)
    return {n->offset, 0};
  // An empty leaf only stands alone as the root; anything else is walked past.
  CdxPos q{n->offset, 0};
  if (n->right != kNone && physNext(q))
    return q;
  return {};
}

CdxPos Tag::physLast() {
  CdxNode *n = descendEdge(false);
  if (n->count() > 0)
    return {n->offset, static_cast<int>(n->count()) - 1};
  CdxPos q{n->offset, 0};
  if (n->left != kNone && physPrev(q))
    return q;
  return {};
}

// Entries rise strictly inside a page (decoding checks it) and across every
// page boundary (checked here, past empty pages too), so a ring of pages can
// never be walked for ever.
bool Tag::physNext(CdxPos &p) {
  CdxNode *n = bag_->node(p.page, keyLen_);
  if (p.idx + 1 < static_cast<int>(n->count())) {
    ++p.idx;
    return true;
  }
  const CdxNode *from = n->count() > 0 ? n : nullptr; // holds the entry left behind
  const uint64_t limit = bag_->fileSize_ / kPage + 1;
  for (uint64_t steps = 0; n->right != kNone; ++steps) {
    if (steps > limit)
      throw CdxCorrupt("ciclo tra le pagine dalla pagina " + pageNo(p.page));
    CdxNode *r = page(n->right);
    if (r->left != n->offset || !r->leaf())
      throw CdxCorrupt("collegamento non valido tra le pagine " + pageNo(n->offset) + " e " +
                       pageNo(r->offset));
    if (r->count() > 0) {
      if (from && compare(from->keys.data() + (from->count() - 1) * keyLen_, from->recs.back(),
                          r->keys.data(), r->recs.front()) >= 0)
        throw CdxCorrupt("chiavi fuori ordine tra le pagine " + pageNo(from->offset) + " e " +
                         pageNo(r->offset));
      p = {r->offset, 0};
      return true;
    }
    n = r;
  }
  return false;
}

bool Tag::physPrev(CdxPos &p) {
  CdxNode *n = bag_->node(p.page, keyLen_);
  if (p.idx > 0 && static_cast<size_t>(p.idx) <= n->count()) {
    --p.idx;
    return true;
  }
  const CdxNode *from = n->count() > 0 ? n : nullptr;
  const uint64_t limit = bag_->fileSize_ / kPage + 1;
  for (uint64_t steps = 0; n->left != kNone; ++steps) {
    if (steps > limit)
      throw CdxCorrupt("ciclo tra le pagine dalla pagina " + pageNo(p.page));
    CdxNode *l = page(n->left);
    if (l->right != n->offset || !l->leaf())
      throw CdxCorrupt("collegamento non valido tra le pagine " + pageNo(l->offset) + " e " +
                       pageNo(n->offset));
    if (l->count() > 0) {
      if (from && compare(l->keys.data() + (l->count() - 1) * keyLen_, l->recs.back(),
                          from->keys.data(), from->recs.front()) >= 0)
        throw CdxCorrupt("chiavi fuori ordine tra le pagine " + pageNo(l->offset) + " e " +
                         pageNo(from->offset));
      p = {l->offset, static_cast<int>(l->count()) - 1};
      return true;
    }
    n = l;
  }
  return false;
}

template <class Before> CdxPos Tag::physSeek(const Before &before) {
  CdxPos p = lowerBound(before, nullptr);
  CdxNode *n = bag_->node(p.page, keyLen_);
  if (static_cast<size_t>(p.idx) < n->count())
    return p;
  // Past the end of its leaf: the entry sought, if any, opens the next one.
  CdxPos q{p.page, n->count() == 0 ? 0 : static_cast<int>(n->count()) - 1};
  return physNext(q) ? q : CdxPos{};
}

CdxPos Tag::stepBack(CdxPos p) {
  if (!p.valid())
    return physLast();
  return physPrev(p) ? p : CdxPos{};
}

// A tag whose stored first entry comes after its last is read the wrong way
// round: a descending tag written backwards (as this engine once did) looks
// like that, and walking it would give its rows in the wrong order.
void Tag::checkShape() {
  if (shapeChecked_ == bag_->generation())
    return;
  CdxPos a = physFirst(), b = physLast();
  if (a.valid() && b.valid()) {
    const CdxNode *na = bag_->node(a.page, keyLen_);
    const CdxNode *nb = bag_->node(b.page, keyLen_);
    const size_t ia = static_cast<size_t>(a.idx), ib = static_cast<size_t>(b.idx);
    if (compare(na->keys.data() + ia * keyLen_, na->recs[ia], nb->keys.data() + ib * keyLen_,
                nb->recs[ib]) > 0)
      throw CdxCorrupt(descending_ ? "ordine discendente memorizzato al contrario"
                                   : "prima chiave dopo l'ultima");
  }
  shapeChecked_ = bag_->generation();
}

CdxPos Tag::first() {
  return named([&] {
    checkShape();
    return descending_ ? physLast() : physFirst();
  });
}

CdxPos Tag::last() {
  return named([&] {
    checkShape();
    return descending_ ? physFirst() : physLast();
  });
}

bool Tag::next(CdxPos &p) {
  return named([&] {
    checkShape();
    return descending_ ? physPrev(p) : physNext(p);
  });
}

bool Tag::prev(CdxPos &p) {
  return named([&] {
    checkShape();
    return descending_ ? physNext(p) : physPrev(p);
  });
}

CdxPos Tag::seekPrefix(const uint8_t *prefix, size_t len) {
  return named([&] {
    checkShape();
    const size_t n = std::min(len, keyLen_);
    if (!descending_)
      return physSeek([&](const uint8_t *k, uint32_t) { return std::memcmp(k, prefix, n) < 0; });
    // Walked backwards: the last stored entry whose cut key is not above the prefix.
    return stepBack(physSeek([&](const uint8_t *k, uint32_t) { return std::memcmp(k, prefix, n) <= 0; }));
  });
}

CdxPos Tag::seekEntry(const uint8_t *key, uint32_t rec) {
  return named([&] {
    checkShape();
    if (!descending_)
      return physSeek([&](const uint8_t *k, uint32_t r) { return compare(k, r, key, rec) < 0; });
    return stepBack(physSeek([&](const uint8_t *k, uint32_t r) { return compare(k, r, key, rec) <= 0; }));
  });
}

void Tag::fixSeparators(std::vector<Step> &path, size_t level) {
  for (size_t l = level; l > 0; --l) {
    CdxNode *child = path[l].node;
    CdxNode *parent = path[l - 1].node;
    size_t pi = static_cast<size_t>(path[l - 1].idx);
    if (child->count() == 0)
      return;
    size_t last = child->count() - 1;
    std::memcpy(parent->keys.data() + pi * keyLen_, child->keys.data() + last * keyLen_, keyLen_);
    parent->recs[pi] = child->recs[last];
    bag_->touch(parent);
    if (pi + 1 != parent->count())
      return;
  }
}

namespace {

// Moves entries [from, end) of `a` to the empty node `b`.
void moveTail(CdxNode &a, CdxNode &b, size_t from) {
  const size_t kl = a.keyLen;
  b.keys.assign(a.keys.begin() + static_cast<long>(from * kl), a.keys.end());
  b.recs.assign(a.recs.begin() + static_cast<long>(from), a.recs.end());
  a.keys.resize(from * kl);
  a.recs.resize(from);
  if (!a.leaf()) {
    b.kids.assign(a.kids.begin() + static_cast<long>(from), a.kids.end());
    a.kids.resize(from);
  } else {
    a.dataBytes = leafData(a);
    b.dataBytes = leafData(b);
  }
}

} // namespace

void Tag::splitIfNeeded(std::vector<Step> &path, size_t level) {
  CdxNode *n = path[level].node;
  if (nodeFits(*n))
    return;
  const bool isLeaf = n->leaf();
  CdxNode *r = bag_->newNode(isLeaf, keyLen_);
  // An interior page that holds only two entries (the longest keys) keeps
  // the larger half on the left: keys added at the right end then fill the
  // page on the right before it splits again, instead of every split
  // reaching up to the root and adding a level.
  size_t total = n->count();
  size_t cut = isLeaf ? total / 2 : (total + 1) / 2;
  moveTail(*n, *r, cut);
  // Leaves compress unevenly: shift the cut until both halves fit.
  for (int guard = 0; isLeaf && guard < 1024 && !(leafFits(*n) && leafFits(*r)); ++guard) {
    if (!leafFits(*n) && n->count() > 1) {
      // move one more entry to the right node
      std::vector<uint8_t> keys(r->keys);
      std::vector<uint32_t> recs(r->recs);
      size_t c = n->count() - 1;
      r->keys.assign(n->keys.begin() + static_cast<long>(c * keyLen_), n->keys.end());
      r->keys.insert(r->keys.end(), keys.begin(), keys.end());
      r->recs.assign(1, n->recs[c]);
      r->recs.insert(r->recs.end(), recs.begin(), recs.end());
      n->keys.resize(c * keyLen_);
      n->recs.resize(c);
    } else if (!leafFits(*r) && r->count() > 1) {
      n->keys.insert(n->keys.end(), r->keys.begin(), r->keys.begin() + static_cast<long>(keyLen_));
      n->recs.push_back(r->recs.front());
      r->keys.erase(r->keys.begin(), r->keys.begin() + static_cast<long>(keyLen_));
      r->recs.erase(r->recs.begin());
    } else {
      throw CdxCorrupt("chiave troppo lunga per la pagina");
    }
    n->dataBytes = leafData(*n);
    r->dataBytes = leafData(*r);
  }
  // Neighbours on the same level.
  r->left = n->offset;
  r->right = n->right;
  if (n->right != kNone) {
    CdxNode *rr = bag_->node(n->right, keyLen_);
    rr->left = r->offset;
    bag_->touch(rr);
  }
  n->right = r->offset;
  bag_->touch(n);
  bag_->touch(r);

  auto lastKey = [&](CdxNode *x) { return x->keys.data() + (x->count() - 1) * keyLen_; };
  if (level == 0) {
    // The root split: a new root above the two halves.
    n->attr &= static_cast<uint16_t>(~1u);
    r->attr &= static_cast<uint16_t>(~1u);
    CdxNode *root = bag_->newNode(false, keyLen_);
    root->attr = 1;
    root->keys.insert(root->keys.end(), lastKey(n), lastKey(n) + keyLen_);
    root->keys.insert(root->keys.end(), lastKey(r), lastKey(r) + keyLen_);
    root->recs = {n->recs.back(), r->recs.back()};
    root->kids = {n->offset, r->offset};
    root_ = root->offset;
    bag_->writeTagRoot(*this);
    return;
  }
  CdxNode *parent = path[level - 1].node;
  size_t pi = static_cast<size_t>(path[level - 1].idx);
  std::memcpy(parent->keys.data() + pi * keyLen_, lastKey(n), keyLen_);
  parent->recs[pi] = n->recs.back();
  parent->keys.insert(parent->keys.begin() + static_cast<long>((pi + 1) * keyLen_), lastKey(r),
                      lastKey(r) + keyLen_);
  parent->recs.insert(parent->recs.begin() + static_cast<long>(pi + 1), r->recs.back());
  parent->kids.insert(parent->kids.begin() + static_cast<long>(pi + 1), r->offset);
  bag_->touch(parent);
  splitIfNeeded(path, level - 1);
}

void Tag::insert(const uint8_t *key, uint32_t rec) {
  named([&] {
    // The path and the comparison are kept small and reused: no allocation
    // per key put in.
    std::vector<Step> &path = workPath_;
    path.clear();
    lowerBound([&](const uint8_t *k, uint32_t r) { return compare(k, r, key, rec) < 0; }, &path);
    const size_t level = path.size() - 1;
    CdxNode *leaf = path[level].node;
    size_t i = static_cast<size_t>(path[level].idx);
    size_t n = leaf->count();
    size_t oldC = i < n ? storedLen(leaf->keys.data(), keyLen_, i) : 0;
    leaf->keys.insert(leaf->keys.begin() + static_cast<long>(i * keyLen_), key, key + keyLen_);
    leaf->recs.insert(leaf->recs.begin() + static_cast<long>(i), rec);
    size_t newC = storedLen(leaf->keys.data(), keyLen_, i) +
                  (i + 1 < n + 1 ? storedLen(leaf->keys.data(), keyLen_, i + 1) : 0);
    leaf->dataBytes = leaf->dataBytes + newC - oldC;
    bag_->touch(leaf);
    bag_->changed();
    if (i == n)
      fixSeparators(path, level);
    splitIfNeeded(path, level);
  });
}

bool Tag::advancePath(std::vector<Step> &path) {
  const size_t leafLevel = path.size() - 1;
  for (size_t l = leafLevel; l-- > 0;) {
    CdxNode *n = path[l].node;
    if (static_cast<size_t>(path[l].idx) + 1 < n->count()) {
      ++path[l].idx;
      const CdxNode *parent = n;
      size_t i = static_cast<size_t>(path[l].idx);
      for (size_t d = l + 1; d <= leafLevel; ++d) {
        CdxNode *c = child(*parent, i);
        if (c->leaf() != (d == leafLevel))
          throw CdxCorrupt("livelli dell'albero non coerenti");
        path[d] = {c, 0};
        parent = c;
        i = 0;
      }
      return true;
    }
  }
  return false;
}

void Tag::removeNode(std::vector<Step> &path, size_t level) {
  CdxNode *n = path[level].node;
  if (n->left != kNone) {
    CdxNode *l = bag_->node(n->left, keyLen_);
    l->right = n->right;
    bag_->touch(l);
  }
  if (n->right != kNone) {
    CdxNode *r = bag_->node(n->right, keyLen_);
    r->left = n->left;
    bag_->touch(r);
  }
  CdxNode *parent = path[level - 1].node;
  size_t pi = static_cast<size_t>(path[level - 1].idx);
  parent->keys.erase(parent->keys.begin() + static_cast<long>(pi * keyLen_),
                     parent->keys.begin() + static_cast<long>((pi + 1) * keyLen_));
  parent->recs.erase(parent->recs.begin() + static_cast<long>(pi));
  parent->kids.erase(parent->kids.begin() + static_cast<long>(pi));
  bag_->touch(parent);
  bag_->freeNode(n);
  if (parent->count() == 0) {
    if (level - 1 == 0) {
      // Everything is gone: the root becomes an empty leaf again.
      parent->attr = 3;
      parent->left = parent->right = kNone;
      parent->kids.clear();
      parent->dataBytes = 0;
    } else {
      removeNode(path, level - 1);
    }
    return;
  }
  if (pi == parent->count()) {
    path[level - 1].idx = static_cast<int>(pi - 1);
    fixSeparators(path, level - 1);
  }
}

bool Tag::remove(const uint8_t *key, uint32_t rec) {
  return named([&] {
    std::vector<Step> &path = workPath_;
    path.clear();
    const size_t kl = keyLen_;
    // Equal keys are stored by record number: the entry sought is the first
    // not before it, or it is missing.
    lowerBound([&](const uint8_t *k, uint32_t r) { return compare(k, r, key, rec) < 0; }, &path);
    const size_t level = path.size() - 1;
    const uint64_t limit = bag_->fileSize_ / kPage + 16;
    for (uint64_t steps = 0;; ++steps) {
      if (steps > limit)
        throw CdxCorrupt("ciclo tra le pagine");
      CdxNode *leaf = path[level].node;
      for (size_t i = static_cast<size_t>(path[level].idx); i < leaf->count(); ++i) {
        if (std::memcmp(leaf->keys.data() + i * kl, key, kl) != 0)
          return false;
        if (leaf->recs[i] != rec)
          continue;
        leaf->keys.erase(leaf->keys.begin() + static_cast<long>(i * kl),
                         leaf->keys.begin() + static_cast<long>((i + 1) * kl));
        leaf->recs.erase(leaf->recs.begin() + static_cast<long>(i));
        leaf->dataBytes = leafData(*leaf);
        bag_->touch(leaf);
        bag_->changed();
        if (leaf->count() == 0) {
          if (level > 0)
            removeNode(path, level);
        } else if (i == leaf->count()) {
          fixSeparators(path, level);
        }
        return true;
      }
      if (!advancePath(path))
        return false;
    }
  });
}

std::vector<std::pair<std::string, uint32_t>> Tag::physEntries() {
  std::vector<std::pair<std::string, uint32_t>> out;
  CdxPos p = physFirst();
  if (!p.valid())
    return out;
  do {
    const CdxNode *n = bag_->node(p.page, keyLen_);
    const size_t i = static_cast<size_t>(p.idx);
    out.emplace_back(std::string(reinterpret_cast<const char *>(n->keys.data() + i * keyLen_), keyLen_),
                     n->recs[i]);
  } while (physNext(p));
  return out;
}

std::vector<std::pair<std::string, uint32_t>> Tag::entries() {
  return named([&] {
    checkShape();
    auto out = physEntries();
    if (descending_)
      std::reverse(out.begin(), out.end());
    return out;
  });
}

// ---- Bag ----------------------------------------------------------------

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

CdxNode *Bag::node(uint32_t offset, size_t keyLen) {
  if (CdxNode *hit = cache_.find(offset)) {
    if (hit->keyLen != keyLen)
      throw CdxCorrupt("pagina " + pageNo(offset) + " condivisa tra ordini");
    hit->lastUse = ++useClock_;
    return hit;
  }
  if (offset % kPage != 0 || offset < 2 * kPage)
    throw CdxCorrupt("riferimento a una pagina non valido (" + std::to_string(offset) + ")");
  uint8_t buf[kPage];
  if (offset + kPage > fileSize_ || file_.readAt(offset, buf, kPage) != kPage)
    throw CdxCorrupt("pagina " + pageNo(offset) + " illeggibile");
  auto n = std::make_unique<CdxNode>();
  n->offset = offset;
  n->disk.assign(buf, buf + kPage);
  try {
    decodePage(buf, *n, keyLen);
  } catch (const CdxCorrupt &e) {
    throw CdxCorrupt("pagina " + pageNo(offset) + ": " + e.what());
  }
  n->lastUse = ++useClock_;
  n->charge = memoryOf(*n);
  cacheBytes_ += n->charge;
  return cache_.put(std::move(n));
}

uint32_t Bag::allocPages(int count) {
  if (count == 1 && freeList_ != kNone) {
    uint32_t off = freeList_;
    // A page freed inside the pending change holds its link only in memory
    // until the change is written: its bytes in the file are still those of
    // the live page it was.
    if (auto it = freedLinks_.find(off); it != freedLinks_.end()) {
      freeList_ = it->second;
      freedLinks_.erase(it);
      freeDirty_ = true;
      return off;
    }
    // A free page holds its link and nothing else; anything more is a page
    // still in use or a list written by other rules, never to be followed.
    uint8_t b[kPage];
    if (off % kPage == 0 && off >= 2 * kPage && off + kPage <= fileSize_ &&
        !cache_.find(off) && file_.readAt(off, b, kPage) == kPage &&
        std::all_of(b + 4, b + kPage, [](uint8_t c) { return c == 0; })) {
      freeList_ = le32(b);
      freeDirty_ = true;
      return off;
    }
    freeList_ = kNone; // a list we cannot trust is dropped, never followed
    freeDirty_ = true;
  }
  uint64_t off = (fileSize_ + kPage - 1) / kPage * kPage;
  if (off + kPage * static_cast<uint64_t>(count) > 0x7FFFFE00ULL)
    throw CdxCorrupt("indice troppo grande");
  fileSize_ = off + kPage * static_cast<uint64_t>(count);
  return static_cast<uint32_t>(off);
}

CdxNode *Bag::newNode(bool leaf, size_t keyLen) {
  uint32_t off = allocPages(1);
  auto n = std::make_unique<CdxNode>();
  n->offset = off;
  n->attr = leaf ? 2 : 0;
  n->keyLen = keyLen;
  n->charge = 1024; // it fills up
  n->lastUse = ++useClock_;
  cacheBytes_ += n->charge;
  CdxNode *raw = cache_.put(std::move(n));
  touch(raw);
  changed();
  return raw;
}

void Bag::freeNode(CdxNode *n) {
  uint32_t off = n->offset;
  uint8_t page[kPage];
  std::memset(page, 0, kPage);
  put32(page, freeList_);
  stage(off, page, kPage);
  freedLinks_[off] = freeList_;
  freeList_ = off;
  freeDirty_ = true;
  cacheBytes_ -= std::min(cacheBytes_, n->charge);
  cache_.erase(off);
  changed();
}

CdxNode *PageTable::put(std::unique_ptr<CdxNode> n) {
  const uint32_t page = n->offset / kPageSize;
  const size_t chunk = page >> kChunkBits;
  if (chunk >= chunks_.size())
    chunks_.resize(chunk + 1);
  if (!chunks_[chunk])
    chunks_[chunk] = std::make_unique<Chunk>();
  std::unique_ptr<CdxNode> &slot = (*chunks_[chunk])[page & kChunkMask];
  if (!slot)
    ++count_;
  slot = std::move(n);
  return slot.get();
}

void PageTable::erase(uint32_t offset) {
  if (std::unique_ptr<CdxNode> *s = slot(offset); s && *s) {
    s->reset();
    --count_;
  }
}

void PageTable::clear() {
  chunks_.clear();
  count_ = 0;
}

void Bag::dropCache() {
  cache_.clear();
  dirtyList_.clear();
  // Pages written by a change taken back may no longer be in the file.
  writtenLeaves_.clear();
  dirtyCounted_ = dirtyCountedBytes_ = 0;
  cacheBytes_ = 0;
  ++generation_;
}

// What a decoded page takes: the node, its four buffers with the
// allocator's own bytes for each, and its place in the cache.
size_t Bag::memoryOf(const CdxNode &n) {
  return sizeof(CdxNode) + 128 + n.keys.capacity() + 4 * (n.recs.capacity() + n.kids.capacity()) +
         n.disk.capacity();
}

void Bag::touch(CdxNode *n) {
  if (!n->dirty) {
    n->dirty = true;
    dirtyList_.push_back(n->offset);
  }
}

// Keeps the cache within its limit: the least recently used clean pages go
// (pending ones stay until the table writes them). Positions stay valid,
// since a page read again holds what was written.
void Bag::trimCache() {
  if (cacheBytes_ <= cacheLimit)
    return;
  // Pages grew and shrank since they were counted: count again.
  cacheBytes_ = 0;
  std::vector<std::pair<uint64_t, uint32_t>> ages;
  ages.reserve(cache_.size());
  cache_.forEach([&](CdxNode &n) {
    n.charge = memoryOf(n);
    cacheBytes_ += n.charge;
    if (!n.dirty)
      ages.emplace_back(n.lastUse, n.offset);
  });
  if (cacheBytes_ <= cacheLimit)
    return;
  std::sort(ages.begin(), ages.end());
  for (auto &[use, off] : ages) {
    if (cacheBytes_ <= cacheLimit / 4 * 3)
      break;
    cacheBytes_ -= std::min(cacheBytes_, cache_.find(off)->charge);
    cache_.erase(off);
  }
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

const CdxNode &Bag::peek(uint32_t offset, size_t keyLen, CdxNode &scratch) {
  if (const CdxNode *hit = cache_.find(offset)) {
    if (hit->keyLen != keyLen)
      throw CdxCorrupt("pagina " + pageNo(offset) + " condivisa tra ordini");
    return *hit;
  }
  if (offset % kPage != 0 || offset < 2 * kPage)
    throw CdxCorrupt("riferimento a una pagina non valido (" + std::to_string(offset) + ")");
  uint8_t buf[kPage];
  if (offset + kPage > fileSize_ || file_.readAt(offset, buf, kPage) != kPage)
    throw CdxCorrupt("pagina " + pageNo(offset) + " illeggibile");
  scratch.offset = offset;
  try {
    decodePage(buf, scratch, keyLen);
  } catch (const CdxCorrupt &e) {
    throw CdxCorrupt("pagina " + pageNo(offset) + ": " + e.what());
  }
  return scratch;
}

// One level of a tree at a time, left to right, as the parents order their
// children: each page must name its neighbours on the level and end with
// the entry its parent holds for it.
std::string Bag::checkTag(Tag &t, size_t index, uint32_t records, std::vector<bool> &seen,
                          const EntryCheck &entries) {
  struct Expect {
    uint32_t page;
    std::vector<uint8_t> key; // the parent's entry; empty for the root
    uint32_t rec;
  };
  const size_t kl = t.keyLen_;
  std::vector<Expect> level{{t.root_, {}, 0}}, below;
  CdxNode scratch;
  std::vector<uint8_t> lastKey;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth)
      return "albero troppo profondo";
    below.clear();
    bool leaves = false;
    uint32_t lastRec = 0;
    lastKey.clear();
    for (size_t i = 0; i < level.size(); ++i) {
      const uint32_t off = level[i].page;
      const CdxNode &n = peek(off, kl, scratch);
      const std::string where = "pagina " + pageNo(off);
      if (off / kPage >= seen.size() || seen[off / kPage])
        return where + " raggiunta due volte";
      seen[off / kPage] = true;
      if (i == 0)
        leaves = n.leaf();
      else if (n.leaf() != leaves)
        return where + ": foglie e pagine interne allo stesso livello";
      if (((n.attr & 1) != 0) != (depth == 0))
        return where + ": segno di radice errato";
      const uint32_t wantLeft = i == 0 ? kNone : level[i - 1].page;
      const uint32_t wantRight = i + 1 == level.size() ? kNone : level[i + 1].page;
      if (n.left != wantLeft || n.right != wantRight)
        return "collegamento non valido tra la " + where + " e le sue vicine";
      if (n.count() == 0) {
        if (depth == 0 && n.leaf())
          continue; // an empty order
        return where + " vuota";
      }
      for (size_t e = 0; e < n.count(); ++e) {
        const uint8_t *k = n.keys.data() + e * kl;
        if (!lastKey.empty() && t.compare(lastKey.data(), lastRec, k, n.recs[e]) >= 0)
          return "chiavi fuori ordine nella " + where;
        lastKey.assign(k, k + kl);
        lastRec = n.recs[e];
        if (n.leaf() && (n.recs[e] == 0 || n.recs[e] > records))
          return where + ": record " + std::to_string(n.recs[e]) + " oltre la fine della tabella (" +
                 std::to_string(records) + ")";
        if (n.leaf() && entries)
          if (std::string why = entries(index, k, n.recs[e]); !why.empty())
            return where + ": " + why;
        if (!n.leaf())
          below.push_back({n.kids[e], std::vector<uint8_t>(k, k + kl), n.recs[e]});
      }
      if (!level[i].key.empty() &&
          (std::memcmp(level[i].key.data(), n.keys.data() + (n.count() - 1) * kl, kl) != 0 ||
           level[i].rec != n.recs.back()))
        return where + ": l'ultima chiave non è quella della pagina superiore";
    }
    if (leaves && !below.empty())
      return "livelli dell'albero non coerenti";
    level.swap(below);
  }
  return {};
}

std::string Bag::checkStructure(uint32_t records, const EntryCheck &entries) {
  std::vector<bool> seen(static_cast<size_t>(fileSize_ / kPage) + 1, false);
  seen[0] = seen[1] = true; // the bag's header
  for (auto &t : tags_) {
    const size_t h = t->header_ / kPage;
    if (h + 1 >= seen.size() || seen[h] || seen[h + 1])
      return "intestazione dell'ordine " + t->name_ + " fuori posto";
    seen[h] = seen[h + 1] = true;
  }
  std::string why;
  try {
    CdxNode scratch;
    // The list of orders is one leaf as written here; a longer list left by
    // another program is only read, not checked.
    const CdxNode &list = peek(bagRoot_, kTagNameLen, scratch);
    if (list.leaf()) {
      if (seen[bagRoot_ / kPage])
        return "elenco degli ordini sovrapposto a un'intestazione";
      seen[bagRoot_ / kPage] = true;
    }
    for (size_t i = 0; i < tags_.size(); ++i) {
      if (!(why = checkTag(*tags_[i], i, records, seen, entries)).empty())
        return "ordine " + tags_[i]->name_ + ": " + why;
    }
  } catch (const CdxCorrupt &e) {
    return e.what();
  }
  // The free list: pages nobody links, each once (a page met again ends it).
  for (uint32_t off = freeList_; off != kNone;) {
    const std::string where = "pagina libera " + pageNo(off);
    if (off % kPage != 0 || off / kPage >= seen.size() || off + kPage > fileSize_)
      return where + " fuori dal file";
    if (seen[off / kPage])
      return where + " usata anche da un ordine o già nell'elenco";
    seen[off / kPage] = true;
    if (auto it = freedLinks_.find(off); it != freedLinks_.end()) {
      off = it->second;
      continue;
    }
    uint8_t b[4];
    if (file_.readAt(off, b, 4) != 4)
      return where + " illeggibile";
    off = le32(b);
  }
  return {};
}

std::string Bag::checkLeaves(const std::vector<uint32_t> &pages, uint32_t records, const EntryCheck &entries) {
  std::set<uint32_t> done; // a page written by several parts of a change is checked once
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recs;
  try {
    for (uint32_t off : pages) {
      // A page no longer kept was freed since (freeing drops it), or left
      // memory after a part of a large change: either way not checked here.
      const CdxNode *n = cache_.find(off);
      if (!n || !done.insert(off).second || !n->leaf() || n->count() == 0)
        continue;
      const size_t kl = n->keyLen;
      // Copied: the look-ups below may load other pages.
      keys = n->keys;
      recs = n->recs;
      const std::string where = "pagina " + pageNo(off);
      // The order is the one whose descent to the page's first entry ends there.
      size_t order = tags_.size();
      for (size_t i = 0; i < tags_.size() && order == tags_.size(); ++i) {
        Tag &t = *tags_[i];
        if (t.keyLen_ != kl)
          continue;
        const CdxPos p =
            t.physSeek([&](const uint8_t *k, uint32_t r) { return t.compare(k, r, keys.data(), recs[0]) < 0; });
        if (p.valid() && p.page == off && p.idx == 0)
          order = i;
      }
      if (order == tags_.size())
        return where + ": nessun ordine la raggiunge";
      for (size_t e = 0; e < recs.size(); ++e) {
        if (recs[e] == 0 || recs[e] > records)
          return "ordine " + tags_[order]->name_ + ", " + where + ": record " + std::to_string(recs[e]) +
                 " oltre la fine della tabella (" + std::to_string(records) + ")";
        if (std::string why = entries(order, keys.data() + e * kl, recs[e]); !why.empty())
          return "ordine " + tags_[order]->name_ + ", " + where + ": " + why;
      }
    }
  } catch (const CdxCorrupt &e) {
    return e.what();
  }
  return {};
}

bool Bag::holds(size_t order, const uint8_t *key, uint32_t rec) {
  Tag &t = *tags_.at(order);
  return t.named([&] {
    const CdxPos p = t.physSeek([&](const uint8_t *k, uint32_t r) { return t.compare(k, r, key, rec) < 0; });
    if (!p.valid())
      return false;
    const CdxNode *n = node(p.page, t.keyLen_);
    return n->recs[static_cast<size_t>(p.idx)] == rec &&
           std::memcmp(n->keys.data() + static_cast<size_t>(p.idx) * t.keyLen_, key, t.keyLen_) == 0;
  });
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
