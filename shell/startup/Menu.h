#pragma once
// MENU1, the main window's menu, as data: every item with its position, text,
// command id and event name, and the rules by which the operator level greys
// or removes items.
#include <span>
#include <string_view>

namespace vdz::menu1 {

struct TopMenu {
  int pos;
  std::string_view text;
  int id;
  std::string_view event;
};

// One entry of a menu: an item, a separator (empty text, id 0) or the
// sub-menu header; `sub` is the position inside the sub-menu at `pos`, or -1.
struct Item {
  int menu;
  int pos;
  int sub;
  std::string_view text;
  int id;
  std::string_view event;
  bool subMenu = false;

  bool separator() const { return id == 0; }
};

std::span<const TopMenu> menus();
// In menu order; a sub-menu's items follow its header.
std::span<const Item> items();

// The item of an event name; nullptr when no item carries it.
const Item *findEvent(std::string_view event);

// Level rules. "C" greys the given positions and the whole "&Tabelle" menu;
// every level but "Z" loses "&Operatori" and the separator above it.
bool greyedAt(std::string_view level, int menu, int pos);
bool menuGreyed(std::string_view level, int menu);
bool removedAt(std::string_view level, int menu, int pos);

// Whether an operator of `level` may run the item's command: not greyed, not
// removed, not inside a greyed menu. Commands that no item carries are
// allowed.
bool levelAllows(std::string_view level, std::string_view event);

} // namespace vdz::menu1
