// The whole-bag check: every order and the free list walked, each page
// once, and the leaves a change wrote held against their records.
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
        const CdxPos p = t.physFind(keys.data(), recs[0]);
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

} // namespace vdz::dbf
