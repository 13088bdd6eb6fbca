// The page codec: a page of a bag decoded into entries and encoded back,
// with the packed sizes that tell whether entries fit a page.
#include "platform/dbf/cdx.h"
#include "platform/dbf/cdx_page.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <string>
#include <string_view>
#include <cstring>

namespace vdz::dbf {

using namespace cdxpage;

namespace {

// Keys are compared and scanned eight bytes at a time: every page written
// packs each of its keys, and pages are written by the hundred per change.
uint64_t load64(const uint8_t *p) {
  // Copies instead of casting, so the eight bytes may sit at any alignment.
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The word-at-a-time loops map bit positions to byte positions, which holds only when the first
// byte in memory is the least significant, so other byte orders take the byte loops alone.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Counts the spaces ending a key. XOR with eight blanks zeroes every blank byte; the key's last
// byte is the word's top byte, so leading zero bits over eight give the blanks. Example: "AB" plus
// six spaces gives 48 zero bits, so 6.
size_t trailingBlanks(const uint8_t *k, size_t kl) {
  size_t trail = 0;
  if constexpr (kLittleEndian)
    for (; kl - trail >= 8; trail += 8)
      if (const uint64_t x = load64(k + kl - trail - 8) ^ 0x2020202020202020ULL)
        return trail + static_cast<size_t>(std::countl_zero(x)) / 8;
  // Finishes the fewer than eight bytes left, or the whole key when words are not used.
  while (trail < kl && k[kl - 1 - trail] == ' ')
    ++trail;
  return trail;
}

// Leading bytes two keys share, up to `lim`.
size_t commonPrefix(const uint8_t *a, const uint8_t *b, size_t lim) {
  size_t n = 0;
  // Here the first differing byte is the lowest set byte, so trailing zero bits over eight count
  // the equal bytes before it.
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
  // The limit is the shorter of the two stored lengths, so the shared bytes never reach into
  // either key's dropped blanks.
  return commonPrefix(prev, k, std::min(kl - trail, kl - prevTrail));
}

uint32_t maxRec(const CdxNode &n) {
  uint32_t m = 0;
  for (uint32_t r : n.recs)
    m = std::max(m, r);
  return m;
}

} // namespace

namespace cdxpage {

// Equal keys must have strictly rising record numbers, so a repeated key and record pair also
// fails.
bool entriesRise(const CdxNode &n) {
  const size_t kl = n.keyLen;
  for (size_t i = 1; i < n.count(); ++i) {
    int c = std::memcmp(n.keys.data() + (i - 1) * kl, n.keys.data() + i * kl, kl);
    if (c > 0 || (c == 0 && n.recs[i - 1] >= n.recs[i]))
      return false;
  }
  return true;
}

// Unlike leafData, this works out the previous key's blanks again, so it can price a single entry
// after an insert.
size_t storedLen(const uint8_t *keys, size_t kl, size_t i) {
  const uint8_t *k = keys + i * kl;
  const size_t trail = trailingBlanks(k, kl);
  const size_t dup = i > 0 ? sharedLen(k - kl, k, kl, trail, trailingBlanks(k - kl, kl)) : 0;
  // Example: a key length of 10 with 3 shared bytes and 4 trailing blanks stores 3 bytes.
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

// The entry table is sized for the largest record number in the node. dataBytes must already match
// the keys, as leafData computes it.
bool leafFits(const CdxNode &n) {
  return kLeafHead + n.count() * static_cast<size_t>(leafEntryBytes(n.keyLen, maxRec(n))) +
             n.dataBytes <=
         kPage;
}

bool nodeFits(const CdxNode &n) {
  return n.leaf() ? leafFits(n) : n.count() <= interiorCapacity(n.keyLen);
}

// Upper-cased, then padded with spaces or cut to kTagNameLen.
std::string tagKey(std::string_view name) {
  std::string k;
  for (char c : name)
    k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  k.resize(kTagNameLen, ' ');
  return k;
}

} // namespace cdxpage

// Returns the bit width of v: 0 gives 0, 5 gives 3.
int bitsFor(uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

// Holds the record field (at least 8 bits) and two fields of bitsFor(keyLen) bits. Example: keyLen
// 10 gives 4 bits each, and record 1000 needs 10, so (10+8+7)/8 is 3 bytes.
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
  // Filling with blanks first means the blanks each packed key drops come back as spaces.
  n.keys.assign(count * kl, ' ');
  n.recs.assign(count, 0);
  n.kids.clear();
  n.dataBytes = 0;
  if (!n.leaf()) {
    if (count == 0 || count > interiorCapacity(kl))
      throw CdxCorrupt("numero di chiavi non valido");
    n.kids.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
      // Each interior entry holds the full key, then a big-endian record and a child page.
      const uint8_t *e = p + kInteriorHead + i * (kl + 8);
      std::memcpy(n.keys.data() + i * kl, e, kl);
      n.recs[i] = be32(e + kl);
      n.kids[i] = be32(e + kl + 4);
    }
    if (!entriesRise(n))
      throw CdxCorrupt("chiavi fuori ordine");
    return;
  }
  // Bytes 20 to 23 give the widths of the record, shared and blank fields and the size of an
  // entry.
  int recBits = p[20], dupBits = p[21], trailBits = p[22], bytes = p[23];
  if (bytes < 1 || bytes > 8 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
      recBits + dupBits + trailBits > bytes * 8)
    throw CdxCorrupt("intestazione di foglia non valida");
  if (kLeafHead + count * static_cast<size_t>(bytes) > kPage)
    throw CdxCorrupt("numero di chiavi non valido");
  // Key bytes are packed downward from the page end. floor is where the entry table ends, and the
  // data must never cross it.
  size_t end = kPage;
  const size_t floor = kLeafHead + count * static_cast<size_t>(bytes);
  // A width of zero needs its own case because shifting by 64 is undefined.
  const uint64_t recMask = recBits == 0 ? 0 : (~0ULL >> (64 - recBits));
  const uint64_t dupMask = dupBits == 0 ? 0 : (~0ULL >> (64 - dupBits));
  const uint64_t trailMask = trailBits == 0 ? 0 : (~0ULL >> (64 - trailBits));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *e = p + kLeafHead + i * static_cast<size_t>(bytes);
    uint64_t v = 0;
    // Entries are little-endian, so the highest byte is read first.
    for (int b = bytes - 1; b >= 0; --b)
      v = (v << 8) | e[b];
    uint32_t rec = static_cast<uint32_t>(v & recMask);
    size_t dup = static_cast<size_t>((v >> recBits) & dupMask);
    size_t trail = static_cast<size_t>((v >> (recBits + dupBits)) & trailMask);
    // The first key has no key before it to share bytes with.
    if (dup + trail > kl || (i == 0 && dup > 0))
      throw CdxCorrupt("chiave compressa non valida");
    size_t stored = kl - dup - trail;
    if (end < floor + stored)
      throw CdxCorrupt("chiavi oltre la pagina");
    end -= stored;
    uint8_t *k = n.keys.data() + i * kl;
    // The previous key is already rebuilt, so its leading bytes can be copied.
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
  // Zeroing first leaves the free gap and the header bytes this does not set as zeros.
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
  // The record field takes the bits the two other fields leave, up to 32. In the example above, 24
  // minus 8 leaves 16.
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
    // Space is not checked here, so the node must already pass leafFits.
    end -= stored;
    std::memcpy(p + end, k + dup, stored);
    uint64_t v = n.recs[i] | (static_cast<uint64_t>(dup) << recBits) |
                 (static_cast<uint64_t>(trail) << (recBits + dupBits));
    uint8_t *e = p + kLeafHead + i * static_cast<size_t>(bytes);
    for (int b = 0; b < bytes; ++b)
      e[b] = static_cast<uint8_t>(v >> (8 * b));
  }
  // Offset 12 holds the free bytes between the entry table and the packed keys.
  put16(p + 12, static_cast<uint32_t>(end - kLeafHead - n.count() * static_cast<size_t>(bytes)));
}

} // namespace vdz::dbf
