/*
 * Reads and writes keys of the program's INI files through profile, and keeps a pending
 * recalculation date with a change counter in the shared data INI. FILEINI turns a caller's file
 * name into a path once, at construction; its readers and writers then do nothing when no usable
 * path was made. RWVALINI2 and RWVALINI read or write lists of entries through one FILEINI.
 * WRITECALC, READCALC and CLEARCALC each do their work inside one profile::update call, so the
 * date and the counter are read or changed together.
 */
#include "shell/services/FileIni.h"

#include "platform/fsutil.h"
#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

namespace vdz {
namespace {

// The stored counter plus one as text: "7" gives "8", and a missing counter counts as "0" and
// gives "1".
std::string raised(const std::optional<std::string> &count) {
  return std::to_string(static_cast<long long>(Val(AllTrim(count.value_or("0")))) + 1);
}

// Rejects names that are blank, that end in '/' (a folder, not a file), or that hold any control
// character.
bool usableName(std::string_view name) {
  if (AllTrim(name).empty() || name.back() == '/')
    return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      return false;
  }
  return true;
}

} // namespace

FILEINI::FILEINI() { outside::Error(nullptr, "Mancante parametro 'Nome File.ini'"); }

FILEINI::FILEINI(std::string_view cFileName) {
  if (cFileName.empty()) {
    outside::Error(nullptr, "Mancante parametro 'Nome File.ini'");
    return;
  }
  if (!usableName(cFileName)) {
    outside::Error(nullptr, "Nome 'File.ini' non valido");
    return;
  }
  std::string name(cFileName);
  // Only a name with no dot anywhere gets the extension, so "turni" becomes "turni.ini"; a dot in
  // a folder part also counts.
  if (name.find('.') == std::string::npos)
    name += ".ini";
  // A relative name is appended to DIRMAIN as it stands, with no separator added here.
  path_ = name.front() == '/' ? name : G().DIRMAIN + name;
}

std::string FILEINI::GETSTRING(std::string_view cSection, std::string_view cKey) const {
  if (!valid())
    return {};
  return profile::read(path_, cSection, cKey);
}

std::string FILEINI::problem() const { return valid() ? profile::problem(path_) : std::string(); }

bool FILEINI::WRITESTRING(std::string_view cSection, std::string_view cKey,
                          std::string_view cValue) const {
  if (!valid())
    return false;
  if (profile::write(path_, cSection, cKey, cValue))
    return true;
  // The file and its lock are refused when something else stands at their names.
  for (const std::string &why : {problem(), fsutil::notAFile(fsutil::resolvePath(path_ + ".lck"))})
    if (!why.empty())
      LOGG("e", "Impossibile scrivere " + path_ + ": " + why);
  return false;
}

std::vector<std::string> RWVALINI2(std::string_view cFileName, bool lWrite,
                                   const std::vector<IniEntry> &aEntries, bool *allWritten) {
  const FILEINI ini(cFileName);
  std::vector<std::string> values;
  bool ok = ini.valid();
  if (lWrite) {
    // The write comes before `&& ok`, so every entry is attempted even after an earlier one fails.
    for (const IniEntry &e : aEntries)
      ok = ini.WRITESTRING(e.section, e.key, AllTrim(e.value)) && ok;
  } else {
    values.reserve(aEntries.size());
    for (const IniEntry &e : aEntries)
      values.push_back(AllTrim(ini.GETSTRING(e.section, e.key)));
  }
  // Reading never reports true here; a write reports true only when the file name was usable and
  // every entry was written.
  if (allWritten)
    *allWritten = lWrite && ok;
  return values;
}

std::vector<std::string> RWVALINI(bool lWrite, bool lShared, const std::vector<IniEntry> &aEntries,
                                  bool *allWritten) {
  return RWVALINI2(lShared ? G().INIDATI : G().INILOC, lWrite, aEntries, allWritten);
}

bool WRITECALC(const Date &date) {
  const bool written = profile::update(G().INIDATI, [&](profile::Values &v) {
    const std::optional<std::string> stored = v.get(ini::kCalc.section, ini::kCalc.key);
    const Date kept = Date::fromText(AllTrim(stored.value_or(std::string())));
    // The earlier of the two dates is kept: when the stored date is on or before `date`, it stays,
    // else `date` replaces it.
    const std::string value = !kept.empty() && kept <= date ? AllTrim(*stored) : date.text();
    return v.set(ini::kCalc.section, ini::kCalc.key, value) &&
           v.set(ini::kCalcN.section, ini::kCalcN.key, raised(v.get(ini::kCalcN.section, ini::kCalcN.key)));
  });
  if (!written)
    LOGG("e", "Scrittura non riuscita di Directories/Calc in " + G().INIDATI);
  return written;
}

std::optional<PendingCalc> READCALC() {
  // Both from one read under the lock: a date and a counter of two different
  // writes would let the clearing drop the later one.
  PendingCalc p;
  const bool read = profile::update(G().INIDATI, [&](const profile::Values &v) {
    p.date = AllTrim(v.get(ini::kCalc.section, ini::kCalc.key).value_or(std::string()));
    p.count = AllTrim(v.get(ini::kCalcN.section, ini::kCalcN.key).value_or(std::string()));
    return false;
  });
  if (!read)
    return std::nullopt;
  return p;
}

CalcClear CLEARCALC(const PendingCalc &atStart) {
  bool same = false;
  // The clear happens only when neither the date nor the counter has changed since `atStart` was
  // read. Raising the counter as it clears means an older snapshot no longer matches.
  const bool done = profile::update(G().INIDATI, [&](profile::Values &v) {
    const std::optional<std::string> count = v.get(ini::kCalcN.section, ini::kCalcN.key);
    same = AllTrim(v.get(ini::kCalc.section, ini::kCalc.key).value_or(std::string())) == atStart.date &&
           AllTrim(count.value_or(std::string())) == atStart.count;
    return same && v.set(ini::kCalc.section, ini::kCalc.key, "") &&
           v.set(ini::kCalcN.section, ini::kCalcN.key, raised(count));
  });
  if (!done) {
    LOGG("e", "Scrittura non riuscita di Directories/Calc in " + G().INIDATI);
    return CalcClear::Failed;
  }
  return same ? CalcClear::Cleared : CalcClear::WrittenMeanwhile;
}

} // namespace vdz
