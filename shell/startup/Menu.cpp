/*
 * Holds the main menu as two constant tables, the top menus and every entry in menu order, and
 * decides from them which commands an operator level may run. Entries are addressed by menu index
 * and position. A sub-menu's entries carry their header's position, so a rule on that position
 * reaches them too. The three level rules are separate linear scans over short position lists, and
 * levelAllows joins them after finding the entry by its event name.
 */
#include "shell/startup/Menu.h"

#include <algorithm>
#include <array>

namespace vdz::menu1 {
namespace {

constexpr std::array<TopMenu, 5> kMenus{{
    {0, "Servi&zi", 28419, "_SERVIZI"},
    {1, "&Vudadoze", 28432, "_VUDADOZE"},
    {2, "&Archivi", 28439, "_ARCHIVI"},
    {3, "&Tabelle", 28442, "_TABELLE"},
    {4, "A&iuto", 28453, "_AIUTO"},
}};

constexpr Item kItems[] = {
    {0, 0, -1, "&Acquisizione dati", 28420, "IMPORT", true},
    {0, 0, 0, "da &Terminale", 28421, "_SCANWIN"},
    {0, 0, 1, "da &File", 28422, "_IMPOFILE"},
    {0, 1, -1, "&Tempolatrice", 28423, "TMPCALC"},
    {0, 2, -1, "", 0, ""},
    {0, 3, -1, "&Manutenzione", 28425, "_MANUTENZIONE"},
    {0, 4, -1, "&Backup dati", 28426, "SBACK"},
    {0, 5, -1, "", 0, ""},
    {0, 6, -1, "&Preferenze", 28428, "_PREFERENZE"},
    {0, 7, -1, "&Stampante", 28429, "STAMPANTE"},
    {0, 8, -1, "", 0, ""},
    {0, 9, -1, "&Uscita", 28431, "FILEEXIT"},
    {1, 0, -1, "&Ore di Presenza", 28433, "_PRESEN"},
    {1, 1, -1, "&Verifica settimanale", 28434, "_VERISETT"},
    {1, 2, -1, "", 0, ""},
    {1, 3, -1, "&Ingressi", 28436, "_INGRESSI"},
    {1, 4, -1, "", 0, ""},
    {1, 5, -1, "&Ricalcolo Ore", 28438, "_RICALC"},
    {2, 0, -1, "&Addetti", 28440, "_MAOP"},
    {2, 1, -1, "&Commesse", 28441, "_COMMESSE"},
    {3, 0, -1, "&Contratti", 28443, "_CONTRA"},
    {3, 1, -1, "&Giustificativi e supplementi", 28444, "_CASSEN"},
    {3, 2, -1, "&Uscite particolari", 28445, "_ACPART"},
    {3, 3, -1, "&Ditte", 28446, "_DITTE"},
    {3, 4, -1, "&Sedi o Cantieri", 28447, "_CANTIERI"},
    {3, 5, -1, "&Reparti", 28448, "_REPARTI"},
    {3, 6, -1, "&Linee di Produzione", 28449, "_LINEE"},
    {3, 7, -1, "&Festività", 28450, "_FESTE"},
    {3, 8, -1, "", 0, ""},
    {3, 9, -1, "&Operatori", 28452, "_OPERATORI"},
    {4, 0, -1, "&Informazioni", 28454, "HELPABOUT"},
    {4, 1, -1, "&Guida in linea", 28455, "HELP"},
};

// A menu index and a position inside that menu, compared with an entry's menu and pos; the
// sub-menu position is never looked at.
struct Pos {
  int menu;
  int pos;
};

// Positions a department head ("C") finds greyed.
constexpr Pos kGreyedForC[] = {{0, 0}, {0, 3}, {0, 4}, {0, 6}, {1, 0}, {1, 5}, {2, 1}};
// Must stay equal to the position of "&Tabelle" in kMenus.
constexpr int kTabelle = 3;
// Removed for every level but "Z": "&Operatori" and its separator.
constexpr Pos kRemovedBelowZ[] = {{3, 8}, {3, 9}};

} // namespace

// Both views point at static constant arrays, so they stay valid for the whole run.
std::span<const TopMenu> menus() { return kMenus; }
std::span<const Item> items() { return kItems; }

// Separators never match, and the first entry in table order that carries the name wins.
const Item *findEvent(std::string_view event) {
  for (const Item &it : kItems)
    if (!it.separator() && it.event == event)
      return &it;
  return nullptr;
}

bool greyedAt(std::string_view level, int menu, int pos) {
  return level == "C" && std::any_of(std::begin(kGreyedForC), std::end(kGreyedForC),
                                     [&](Pos p) { return p.menu == menu && p.pos == pos; });
}

bool menuGreyed(std::string_view level, int menu) { return level == "C" && menu == kTabelle; }

bool removedAt(std::string_view level, int menu, int pos) {
  return level != "Z" && std::any_of(std::begin(kRemovedBelowZ), std::end(kRemovedBelowZ),
                                     [&](Pos p) { return p.menu == menu && p.pos == pos; });
}

// Example: "C" asking "_SCANWIN" finds the entry {0, 0, 0}; position {0, 0} is greyed for "C", so
// the command is refused. Any level other than "Z" asking "_OPERATORI" ({3, 9}) is refused by
// removedAt.
bool levelAllows(std::string_view level, std::string_view event) {
  const Item *it = findEvent(event);
  if (!it)
    return true;
  return !greyedAt(level, it->menu, it->pos) && !menuGreyed(level, it->menu) &&
         !removedAt(level, it->menu, it->pos);
}

} // namespace vdz::menu1
