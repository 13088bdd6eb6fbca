// The tree of one order: descents, walks in both directions, and the
// changes that insert and remove entries, splitting and freeing pages.
#include "platform/dbf/cdx.h"
#include "platform/dbf/cdx_page.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vdz::dbf {

using namespace cdxpage;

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

namespace {

[[noreturn]] void foreignPage(uint32_t offset) { throw CdxCorrupt("pagina " + pageNo(offset) + " di un altro ordine"); }

[[noreturn]] void misplacedPage(const CdxNode &c, const CdxNode &parent) {
  if (c.attr & 1)
    throw CdxCorrupt("pagina " + pageNo(c.offset) + ": radice dell'albero sotto la pagina " + pageNo(parent.offset));
  throw CdxCorrupt("pagina " + pageNo(c.offset) + " fuori dai limiti che le dà la pagina " + pageNo(parent.offset));
}

} // namespace

inline CdxNode *Tag::page(uint32_t offset) {
  CdxNode *n = bag_->node(offset, keyLen_);
  if (n->owner != header_) {
    if (n->owner != 0)
      foreignPage(offset);
    n->owner = header_;
  }
  return n;
}

// What the parent's entries say of the child is checked with the two pages
// already decoded, and once only while the bag stays as it is: a descent
// through pages checked before costs no comparison.
inline CdxNode *Tag::child(const CdxNode &parent, size_t i) {
  CdxNode *c = bag_->node(parent.kids[i], keyLen_);
  // Found within this parent's entry before, the page was claimed then.
  if (c->boundsGen == bag_->generation() && c->boundsParent == parent.offset && c->boundsIdx == i)
    return c;
  checkChild(parent, i, *c);
  return c;
}

void Tag::checkChild(const CdxNode &parent, size_t i, CdxNode &c) {
  if (c.owner != header_) {
    if (c.owner != 0)
      foreignPage(c.offset);
    c.owner = header_;
  }
  if (c.attr & 1)
    misplacedPage(c, parent);
  // An empty page is walked past; only a leaf left by another program can be one.
  if (c.count() > 0) {
    const size_t last = c.count() - 1;
    if (compare(c.keys.data() + last * keyLen_, c.recs[last], parent.keys.data() + i * keyLen_,
                parent.recs[i]) != 0 ||
        (i > 0 && compare(c.keys.data(), c.recs[0], parent.keys.data() + (i - 1) * keyLen_,
                          parent.recs[i - 1]) <= 0))
      misplacedPage(c, parent);
  }
  c.boundsGen = bag_->generation();
  c.boundsParent = parent.offset;
  c.boundsIdx = static_cast<uint32_t>(i);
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

CdxPos Tag::physFind(const uint8_t *key, uint32_t rec) {
  return physSeek([&](const uint8_t *k, uint32_t r) { return compare(k, r, key, rec) < 0; });
}

bool Bag::holds(size_t order, const uint8_t *key, uint32_t rec) {
  Tag &t = *tags_.at(order);
  return t.named([&] {
    const CdxPos p = t.physFind(key, rec);
    if (!p.valid())
      return false;
    const CdxNode *n = node(p.page, t.keyLen_);
    return n->recs[static_cast<size_t>(p.idx)] == rec &&
           std::memcmp(n->keys.data() + static_cast<size_t>(p.idx) * t.keyLen_, key, t.keyLen_) == 0;
  });
}

} // namespace vdz::dbf
