// Decoded pages kept by offset, within a memory limit, and the pages a
// change takes from the free list or the end of the file and gives back.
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

} // namespace vdz::dbf
