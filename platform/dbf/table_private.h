#pragma once
// Private to the engine: what the files of the table engine share.
#include "platform/clock.h"
#include "platform/date.h"
#include "platform/dbf/cdx.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace vdz::dbf::tablepriv {

// The bag's lock was not had within the lock wait.
struct BagBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A read section of the bag for a scope, so no exception leaves it locked.
class ReadSection {
public:
  explicit ReadSection(Bag &b, bool optimistic = false) : b_(b) {
    if (!b.beginRead(optimistic))
      throw BagBusy("l'indice " + b.path() + " è occupato da un altro utente");
  }
  ~ReadSection() { b_.endRead(); }
  ReadSection(const ReadSection &) = delete;
  ReadSection &operator=(const ReadSection &) = delete;

private:
  Bag &b_;
};

// Ends a bag's write section when it goes out of scope, unless ended before;
// a bag closed meanwhile (found damaged) has nothing left to end.
class WriteSection {
public:
  WriteSection(std::unique_ptr<Bag> &bag, bool begun) : bag_(bag), on_(begun) {}
  ~WriteSection() { end(); }
  WriteSection(const WriteSection &) = delete;
  WriteSection &operator=(const WriteSection &) = delete;
  void end() {
    if (on_ && bag_)
      bag_->endWrite();
    on_ = false;
  }

private:
  std::unique_ptr<Bag> &bag_;
  bool on_;
};

constexpr size_t kBlock = 16 * 1024;
constexpr size_t kMaxBlocks = 1024; // 16 MiB
constexpr uint8_t kEofMark = 0x1A;
// What a row staged in a write batch costs beside its bytes: its place in
// the map and the allocator's bytes.
constexpr size_t kStagedRowCost = 96;
// What a change may hold in memory before a part of it goes to the files,
// unless the table was given a cache limit (then half of it). Beside the
// bag's clean pages (at most their own limit) this keeps a batch of any
// size well within what a workstation spares.
constexpr size_t kBatchBudget = 48u << 20;

inline uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto &c : r)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

inline void stampDate(uint8_t *h) {
  Date d = clock::today();
  if (d.empty())
    return;
  h[1] = static_cast<uint8_t>(std::clamp(d.year() - 1900, 0, 255));
  h[2] = static_cast<uint8_t>(d.month());
  h[3] = static_cast<uint8_t>(d.day());
}

// The number as an N field of `width` and `dec` stores it; nullopt when it
// needs more room.
inline std::optional<std::string> numberText(double v, int width, int dec) {
  if (!std::isfinite(v))
    return std::nullopt;
  double scale = std::pow(10.0, dec);
  double r = std::round(std::fabs(v) * scale) / scale;
  if (v < 0 && r != 0)
    r = -r;
  if (r == 0)
    r = 0; // no "-0"
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, dec, r);
  if (n < 0 || n > width)
    return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// Whether a marker or journal is at `path`, the name itself looked at: a
// link planted there counts, wherever it points (or if it points nowhere),
// and so does a name that cannot be looked at for another reason than its
// absence.
inline bool present(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

inline bool validName(const std::string &n) {
  if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0])))
    return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return false;
  return true;
}

// What is wrong with a leaf entry of `t` for the record image `row` it
// names: "" when the entry's key is the key the record gives.
std::string keyMismatch(const Tag &t, const uint8_t *key, uint32_t rec, const uint8_t *row,
                        std::vector<uint8_t> &want);

} // namespace vdz::dbf::tablepriv
