// Record and file locks at FoxPro's offsets, and read transactions.
#include "platform/dbf/table.h"
#include "platform/dbf/table_private.h"
#include "platform/fsutil.h"

#include "platform/clock.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "platform/reasons.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vdz::dbf {

using namespace tablepriv;

namespace {

// FoxPro locks the whole table as the bytes of every record it could ever
// hold plus the header byte, so no append slips in between.
uint64_t fileLockLength(uint32_t headerLen, uint32_t recLen) {
  return (0x80000000ULL - headerLen - 2) / (recLen + 1ULL) + 1;
}

} // namespace

bool Table::lockRecord(uint32_t recno, bool wait) {
  if (!file_.isOpen() || recno == 0 || recno >= kHeaderLock)
    return false;
  const bool got = wait ? file_.lock(kHeaderLock - recno, 1, File::Lock::Write)
                        : file_.tryLock(kHeaderLock - recno, 1, File::Lock::Write);
  if (got)
    heldRecords_.insert(recno);
  return got;
}

void Table::unlockRecord(uint32_t recno) {
  if (file_.isOpen() && recno > 0 && recno < kHeaderLock && heldRecords_.erase(recno) > 0 &&
      !(newRowLock_ == recno))
    file_.unlock(kHeaderLock - recno, 1);
}

bool Table::lockFile(bool wait) {
  if (!file_.isOpen())
    return false;
  const uint64_t len = fileLockLength(headerLen_, recLen_);
  const uint64_t start = kHeaderLock + 1 - len;
  const bool got = wait ? file_.lock(start, len, File::Lock::Write) : file_.tryLock(start, len, File::Lock::Write);
  fileLocked_ = fileLocked_ || got;
  return got;
}

void Table::unlockFile() {
  if (!file_.isOpen())
    return;
  const uint64_t len = fileLockLength(headerLen_, recLen_);
  file_.unlock(kHeaderLock + 1 - len, len);
  fileLocked_ = false;
  heldRecords_.clear(); // the range held them all
}

Table::ReadTransaction::ReadTransaction(Table &t) : t_(t) {
  if (t_.readTransactions_++ == 0 && t_.bag_)
    t_.bag_->holdReads(true);
}

Table::ReadTransaction::~ReadTransaction() {
  if (--t_.readTransactions_ == 0 && t_.bag_)
    t_.bag_->holdReads(false);
}

} // namespace vdz::dbf
