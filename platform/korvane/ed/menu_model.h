// The menus' model as the host's automation objects change it (menus.cpp keeps it): pop-ups and
// items are found by their serial numbers, which stay with them while their group is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/ed/kved_menus.h"

namespace kvmenu {

// Why a label (or help string) or a macro breaks the menu files' rules; null when it does not.
const char* labelFault(std::string_view text);
const char* macroFault(std::string_view text);

// A new serial number.
uint64_t newSerial();
// A loaded group by place; null outside.
KvMenuGroup* group(int index);

// Where a pop-up is: its group, itself, and for a submenu the item that opens it.
struct PopupPlace {
  KvMenuGroup* group = nullptr;
  KvMenuPopup* popup = nullptr;
  KvMenuItem* opener = nullptr;
};
bool findPopup(uint64_t serial, PopupPlace* place);

// Where an item is: its group, the pop-up that holds it and its place there.
struct ItemPlace {
  KvMenuGroup* group = nullptr;
  KvMenuPopup* parent = nullptr;
  size_t index = 0;
};
bool findItem(uint64_t serial, ItemPlace* place);

// The menu bar: (group name, pop-up serial) pairs, left to right.
std::vector<std::pair<std::string, uint64_t>>& bar();

}  // namespace kvmenu
