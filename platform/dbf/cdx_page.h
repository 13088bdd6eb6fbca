#pragma once
// Private to the engine: the layout of a bag's pages, and the helpers that
// the page codec, the tree walk, the page cache and the checks share.
#include "platform/dbf/cdx.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vdz::dbf::cdxpage {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr size_t kPage = 512;
static_assert(PageTable::kPageSize == kPage);
constexpr size_t kLeafHead = 24;
constexpr size_t kInteriorHead = 12;
constexpr int kMaxDepth = 32;
constexpr size_t kTagNameLen = 10;

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putBe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline size_t interiorCapacity(size_t keyLen) { return (kPage - kInteriorHead) / (keyLen + 8); }

// Pages are named by number, as other readers of the format name them.
inline std::string pageNo(uint64_t offset) { return std::to_string(offset / kPage); }

// Whether the entries of a page rise strictly: by key, equal keys by record.
bool entriesRise(const CdxNode &n);
// Packed bytes of entry i of a leaf given the entry before it.
size_t storedLen(const uint8_t *keys, size_t kl, size_t i);
// Packed key bytes of a whole leaf.
size_t leafData(const CdxNode &n);
bool leafFits(const CdxNode &n);
bool nodeFits(const CdxNode &n);
// A tag's name as the tag list stores it.
std::string tagKey(std::string_view name);

} // namespace vdz::dbf::cdxpage
