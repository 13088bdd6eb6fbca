#include "reports/Esporta.h"

#include "platform/date.h"
#include "platform/fsutil.h"
#include "platform/textcodec.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"
#include "tables/Values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace vdz::reports {
namespace {

constexpr size_t kSlots = 6;
constexpr size_t kDayBlock = 52;

// Four digits; a day has at most 24 hours, so only a damaged value is cut.
std::string fourDigits(long hundredths) { return StrZero(double(std::clamp(hundredths, 0L, 9999L)), 4); }

std::string twoDigits(int n) { return StrZero(double(n), 2); }

// The payroll code an item is written under, and what tells it apart.
struct ITEMCODE {
  std::string written; // as written, before the cut to 4
  std::string key;     // items of the same key share a slot
  std::string named;   // as the warning names it
};

// A justification's CEXP, or its own code when the table does not have it.
// Only the same whole code shares a slot: two codes that merely begin alike
// stay apart, as they are apart in the table. A blank CEXP tells the payroll
// office nothing, nor does a code CAAS lacks, so only items of the same
// justification share such a slot.
ITEMCODE itemCode(tables::CAAS &caas, const std::string &code, bool &missingCode) {
  const std::string own = AllTrim(code);
  if (caas.seek(tables::padCaas(code))) {
    const std::string cexp = AllTrim(caas.get("CEXP"));
    if (!cexp.empty())
      return {cexp, "=" + cexp, cexp};
    return {"", "#" + own, own + " (senza codice)"};
  }
  missingCode = true;
  return {own, "#" + own, own};
}

// One slot of a day: a payroll code and the hours of all its items.
struct SLOT {
  ITEMCODE code;
  HOURPARTS hours;
};

// "h:mm" of added hour parts, for the warning.
std::string hoursText(const HOURPARTS &parts) {
  const long minutes = std::lround(parts.hours * 60 + parts.minutes);
  return std::to_string(minutes / 60) + ":" + twoDigits(int(minutes % 60));
}

// The day's items, one slot per payroll code in the order the codes first
// come.
std::vector<SLOT> daySlots(const std::vector<const RIGAGIUST *> &items, const std::string &key, tables::CAAS &caas,
                           bool &missingCode) {
  std::vector<SLOT> slots;
  for (const RIGAGIUST *item : items) {
    if (item->key != key)
      continue;
    ITEMCODE code = itemCode(caas, item->code, missingCode);
    auto same = std::find_if(slots.begin(), slots.end(), [&](const SLOT &s) { return s.code.key == code.key; });
    if (same == slots.end())
      same = slots.insert(slots.end(), SLOT{std::move(code), {}});
    same->hours += hourParts(item->hours);
  }
  return slots;
}

// The warning line of a day whose codes past the sixth were left out.
// `ordinary` is the day's paid hundredths less the slots written, and so
// what the ordinary field holds of the left-out hours. What it does not hold
// is counted on the day's own minutes: the left-out minutes less the
// field's (a hundredth of an hour is 0.6 minutes: 0073 holds 43.8), rounded
// once to the nearest minute. Whole minutes less a multiple of 0.6 never
// end on a half: nothing is told where nothing is lost, every loss of a
// minute or more is, and one under half a minute is not. A loss is told at
// the end of the line and sets `notExported`; with no ordinary hours, all
// of the left-out hours are lost.
std::string leftOutLine(const RIGAMESE &row, const Date &day, const std::vector<SLOT> &slots, long ordinary,
                        bool &notExported) {
  std::string line = "- " + RTrim(row.nome) + " " + day.text() + ":";
  HOURPARTS hours;
  for (size_t i = kSlots; i < slots.size(); ++i) {
    line += (i == kSlots ? " " : ", ") + slots[i].code.named + " " + hoursText(slots[i].hours);
    hours += slots[i].hours;
  }
  // In tenths of a minute, where both counts are whole.
  const long lostTenths = std::lround((hours.hours * 60 + hours.minutes) * 10) - 6 * std::max(ordinary, 0L);
  if (lostTenths < 5)
    return line;
  notExported = true;
  if (ordinary <= 0)
    return line + " (non esportate)";
  return line + " (di cui " + hoursText({0, double((lostTenths + 5) / 10)}) + " non esportate)";
}

bool writeAll(int fd, const std::string &bytes, int &err) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

// A warning of the export, and its lines in rovu.log first, so that the log
// keeps what the office was told.
void tell(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) {
    LOGG("e", line);
    text += (text.empty() ? "" : "\r") + line;
  }
  outside::Warning(nullptr, text);
}

// The days whose codes did not all fit, so that the office can still hand
// those hours over by hand. The explanation is one line, so the box wraps it
// to its width; each day below it has a line of its own. Only when some
// day's left-out hours found no room in its ordinary hours does the
// explanation make an exception for them.
void tellLeftOut(const EXPORTNOTES &notes) {
  std::vector<std::string> lines = {
      notes.notExported
          ? "Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono stati esportati "
            "e le loro ore sono state conteggiate come ore ordinarie, tranne quelle indicate come non esportate, "
            "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !"
          : "Alcune giornate hanno più di sei codici di esportazione: i codici seguenti non sono stati esportati "
            "e le loro ore sono state conteggiate come ore ordinarie, pertanto potrebbero creare incongruenze col "
            "'Consulente del Lavoro' !"};
  lines.insert(lines.end(), notes.leftOut.begin(), notes.leftOut.end());
  tell(lines);
}

} // namespace

std::string exportRecord(const RIGAMESE &row, const std::vector<const RIGAGIUST *> &items, tables::MACCOP &maccop,
                         tables::CAAS &caas, int year, int month, int n, EXPORTNOTES &notes) {
  const std::string yy = Right(std::to_string(year), 2);
  const std::string mm = twoDigits(month);
  std::string rec = " 000000  ";
  if (maccop.seek(row.nome))
    rec += PadL(Right(AllTrim(maccop.get("MATR")), 9), 9, '0') + PadL(Right(AllTrim(maccop.get("NOME")), 70), 70);
  else
    rec += std::string(9, '0') + std::string(70, ' ');
  rec += "01" + mm + yy + twoDigits(n) + mm + yy;
  rec += std::string(858, '0');
  for (int d = 1; d <= 31; ++d) {
    const long day = d > n ? 0 : ORECENT(row.orec[size_t(d - 1)].value_or(""));
    if (day == 0) {
      rec += std::string(kDayBlock, '0');
      continue;
    }
    const std::vector<SLOT> slots = daySlots(items, row.nome + PadL(std::to_string(d), 2), caas, notes.missingCode);
    const size_t taken = std::min(slots.size(), kSlots);
    std::string written;
    long ordinary = day;
    for (size_t i = 0; i < taken; ++i) {
      const long hundredths = ORECENT(slots[i].hours);
      written += PadR(Left(slots[i].code.written, 4), 4) + fourDigits(hundredths);
      ordinary -= hundredths;
    }
    // The record has room for six codes a day; the hours of the others stay
    // among the ordinary hours as far as the day has any left, and the
    // export says so.
    if (slots.size() > kSlots)
      notes.leftOut.push_back(leftOutLine(row, Date::fromYmd(year, month, d), slots, ordinary, notes.notExported));
    // Items covering more than the day's hours (two supplements on the same
    // worked hours) leave no ordinary hours; the items stay as they are.
    rec += fourDigits(std::max(ordinary, 0L)) + written;
    for (size_t i = taken; i < kSlots; ++i)
      rec += "00000000";
  }
  return rec;
}

EXPORTED ESPORTA(const std::vector<RIGAMESE> &rows, const std::vector<RIGAGIUST> &items, const std::string &path,
             int year, int month, int n, outside::Owner owner) {
  // Each employee's items, in the order they were gathered.
  std::unordered_map<std::string, std::vector<const RIGAGIUST *>> byName;
  for (const RIGAGIUST &item : items)
    byName[Left(item.key, 35)].push_back(&item);

  // Written under a temporary name beside the old export and renamed over
  // it only when whole: a failure leaves last month's file as it was.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const fsutil::UniqueFd dir = fsutil::openFolder(folder, true);
  std::string temp;
  fsutil::UniqueFd fd = dir ? fsutil::createTempAt(dir.get(), "." + name, temp) : fsutil::UniqueFd();
  if (!fd) {
    outside::Error(owner, "Impossibile creare il file di esportazione !\r" + fsutil::writeErrorText(errno));
    return {};
  }
  tables::MACCOP maccop(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  tables::CAAS caas(tableFolders(), tables::TableServer::Mode::SharedReadOnly);
  const bool ordered = maccop.selectOrder("NOME") && caas.selectOrder("CODAS");
  EXPORTNOTES notes;
  int err = 0;
  bool ok = ordered;
  const std::vector<const RIGAGIUST *> none;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    auto found = byName.find(Left(rows[i].nome, 35));
    const std::string record = textcodec::fromUtf8(
        exportRecord(rows[i], found == byName.end() ? none : found->second, maccop, caas, year, month, n, notes));
    ok = record.size() == kExportRecordSize && writeAll(fd.get(), record, err);
  }
  // The file is readable by the payroll office as a file made anew is; a
  // replaced one keeps its rights.
  struct stat old {};
  const mode_t mode = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
                          ? old.st_mode & 07777
                          : 0644;
  const auto step = [&](bool done) {
    if (!done && err == 0)
      err = errno;
    return done;
  };
  ok = ok && step(::fchmod(fd.get(), mode) == 0) && step(::fsync(fd.get()) == 0);
  const bool closed = step(::close(fd.release()) == 0);
  ok = ok && closed && step(::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0);
  if (!ok) {
    std::string why;
    if (!ordered)
      why = "indici di MACCOP o CAAS non utilizzabili";
    else if (err != 0)
      why = fsutil::writeErrorText(err);
    else
      why = "record di lunghezza errata";
    // Half a file must not reach the payroll office.
    if (::unlinkat(dir.get(), temp.c_str(), 0) != 0 && errno != ENOENT)
      why += "; il file incompleto " + folder + temp + " non è stato rimosso";
    outside::Error(owner, "Impossibile scrivere il file di esportazione " + path + " : " + why);
    return {};
  }
  // Make the rename itself durable; a folder that cannot be synced is no error.
  [[maybe_unused]] const int synced = ::fsync(dir.get());
  const bool leftOut = !notes.leftOut.empty();
  const bool missingCode = notes.missingCode;
  return {true, leftOut, missingCode, std::move(notes)};
}

void tellExported(const EXPORTED &exported) {
  if (!exported.written)
    return;
  if (exported.notes.missingCode)
    tell({"Alcuni giustificativi non hanno il relativo codice di conversione,",
          "pertanto potrebbero creare incongruenze col 'Consulente del Lavoro' !"});
  if (!exported.notes.leftOut.empty())
    tellLeftOut(exported.notes);
}

} // namespace vdz::reports
