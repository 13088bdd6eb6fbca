#include "shell/FileIni.h"

#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/Globals.h"

namespace vdz {
namespace {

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
  if (name.find('.') == std::string::npos)
    name += ".ini";
  path_ = name.front() == '/' ? name : G().DIRMAIN + name;
}

std::string FILEINI::GETSTRING(std::string_view cSection, std::string_view cKey) const {
  if (!valid())
    return {};
  return profile::read(path_, cSection, cKey);
}

bool FILEINI::WRITESTRING(std::string_view cSection, std::string_view cKey,
                          std::string_view cValue) const {
  if (!valid())
    return false;
  return profile::write(path_, cSection, cKey, cValue);
}

std::vector<std::string> RWVALINI2(std::string_view cFileName, bool lWrite,
                                   const std::vector<IniEntry> &aEntries, bool *allWritten) {
  const FILEINI ini(cFileName);
  std::vector<std::string> values;
  bool ok = ini.valid();
  if (lWrite) {
    for (const IniEntry &e : aEntries)
      ok = ini.WRITESTRING(e.section, e.key, AllTrim(e.value)) && ok;
  } else {
    values.reserve(aEntries.size());
    for (const IniEntry &e : aEntries)
      values.push_back(AllTrim(ini.GETSTRING(e.section, e.key)));
  }
  if (allWritten)
    *allWritten = lWrite && ok;
  return values;
}

std::vector<std::string> RWVALINI(bool lWrite, bool lShared, const std::vector<IniEntry> &aEntries,
                                  bool *allWritten) {
  return RWVALINI2(lShared ? G().INIDATI : G().INILOC, lWrite, aEntries, allWritten);
}

} // namespace vdz
