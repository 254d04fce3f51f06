// The host's menus: the loaded menu groups, the menu bar, the automation application object and
// the menu commands (kved_menus.h).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/menu_model.h"
#include "korvane/rx/host_output.h"

namespace {

// The host's own base menu, until another one is loaded.
const char kHostMenu[] =
    "MENUGROUP=KORV\n"
    "POP POP1 &File\n"
    "ITEM ID_NEW &New\n"
    "ITEM ID_OPEN &Open...\n"
    "ITEM ID_SAVE &Save\n"
    "POP POP2 &Edit\n"
    "ITEM ID_UNDO &Undo\n"
    "SEPARATOR\n"
    "ITEM ID_ERASE &Erase\n"
    "POP ID_HelpPop &Help\n"
    "ITEM ID_HELP &Help\n";

// The state shared through menus(). Once that has returned, groups.front() is the base menu:
// resetTo puts it there, load adds behind it and unload refuses place 0. The bar keeps serial
// numbers instead of pointers, since a pointer would dangle when the vectors grow or shrink;
// findPopup turns a number back into a place.
struct MenuState {
  std::vector<KvMenuGroup> groups;  // the base menu first, then the partial menus
  std::vector<std::pair<std::string, uint64_t>> bar;
};

// Only grows, so a number is not given twice while the program runs; 0 is never given and means
// not numbered (find answers false for it).
uint64_t s_lastSerial = 0;

void number(KvMenuPopup& popup) {
  popup.serial = kvmenu::newSerial();
  for (KvMenuItem& item : popup.items) {
    item.serial = kvmenu::newSerial();
    for (KvMenuPopup& sub : item.submenu) number(sub);
  }
}

// A group entering the menus: every pop-up and item gets its number.
KvMenuGroup numbered(KvMenuGroup group) {
  for (KvMenuPopup& popup : group.popups) number(popup);
  return group;
}

// Runs after the groups are numbered, since it copies the serials; groups must not be empty.
void putBaseOnBar(MenuState& m) {
  m.bar.clear();
  for (const KvMenuPopup& p : m.groups.front().popups) m.bar.emplace_back(m.groups.front().name, p.serial);
}

void resetTo(MenuState& m, KvMenuGroup base) {
  base.base = true;
  m.groups.clear();
  m.groups.push_back(numbered(std::move(base)));
  putBaseOnBar(m);
}

// Built on the first call and never freed, so it can still be used while other statics are
// destroyed. resetTo takes the state as an argument because a call to menus() from inside this
// initialiser would enter it again.
MenuState& menus() {
  static MenuState* m = [] {
    auto* s = new MenuState;
    KvMenuGroup host;
    kvedReadMenuText(kHostMenu, nullptr, &host, nullptr);
    resetTo(*s, std::move(host));
    return s;
  }();
  return *m;
}

int findGroup(const char* name) {
  if (!name) return -1;
  const auto& groups = menus().groups;
  for (size_t i = 0; i < groups.size(); ++i)
    if (kvhostNameEq(groups[i].name.c_str(), name)) return static_cast<int>(i);
  return -1;
}

// erase answers the next entry, so the loop steps on only when it kept one. The name must not be a
// reference into the bar, whose strings move as entries go.
void dropFromBar(const std::string& group) {
  auto& bar = menus().bar;
  for (auto it = bar.begin(); it != bar.end();)
    it = kvhostNameEq(it->first, group) ? bar.erase(it) : it + 1;
}

bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte more than a menu file may hold, so that the reader sees a file that is too long.
  text->resize((1 << 20) + 1);
  // A shorter file sets eofbit and failbit, which is the normal case, so only bad() counts as a
  // failure; gcount() then gives the true length.
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  if (in.bad()) return false;
  text->resize(static_cast<size_t>(in.gcount()));
  return true;
}

std::string lastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stateText(int state) {
  std::string s;
  if (state & KV_MENU_GRAYED) s += "grayed";
  if (state & KV_MENU_CHECKED) s += s.empty() ? "checked" : ",checked";
  return s.empty() ? s : " [" + s + "]";
}

bool parseState(std::string_view text, int* state) {
  if (text.empty()) *state = 0;
  else if (text == "~") *state = KV_MENU_GRAYED;
  else if (text == "!.") *state = KV_MENU_CHECKED;
  else if (text == "~!." || text == "!.~") *state = KV_MENU_GRAYED | KV_MENU_CHECKED;
  else return false;
  return true;
}

// "P<n>=+group.popup" and "P<n>=-".
int barCommand(std::string_view rest) {
  size_t eq = rest.find('=');
  // At most three digits, so place stays within 999 and cannot overflow.
  if (eq == std::string_view::npos || eq == 0 || eq > 3) return RTERROR;
  int place = 0;
  for (char c : rest.substr(0, eq)) {
    if (c < '0' || c > '9') return RTERROR;
    place = place * 10 + (c - '0');
  }
  if (place < 1) return RTERROR;
  std::string_view what = rest.substr(eq + 1);
  auto& bar = menus().bar;
  if (what == "-") {
    if (static_cast<size_t>(place) > bar.size()) return RTERROR;
    bar.erase(bar.begin() + (place - 1));
    return RTNORM;
  }
  if (what.empty() || what.front() != '+') return RTERROR;
  what.remove_prefix(1);
  size_t dot = what.find('.');
  if (dot == std::string_view::npos) return RTERROR;
  std::string group(what.substr(0, dot)), id(what.substr(dot + 1));
  int g = findGroup(group.c_str());
  if (g < 0) return RTERROR;
  // Only pop-ups at the top of the group are looked at, not submenus.
  const KvMenuGroup& found = menus().groups[static_cast<size_t>(g)];
  for (const KvMenuPopup& p : found.popups) {
    if (p.id.empty() || !kvhostNameEq(p.id, id)) continue;
    // A pop-up already on the bar is moved, not doubled: it is taken out first, and the place
    // counts on the bar without it. With A B C, placing A at 3 leaves B C, then gives B C A.
    for (auto it = bar.begin(); it != bar.end(); ++it)
      if (it->second == p.serial) {
        bar.erase(it);
        break;
      }
    size_t at = std::min(static_cast<size_t>(place - 1), bar.size());
    bar.insert(bar.begin() + static_cast<long>(at), {found.name, p.serial});
    return RTNORM;
  }
  return RTERROR;
}

// The state of the pop-up, or of an item in it or its submenus, with that id; null when none has it.
int* stateOf(KvMenuPopup& popup, const std::string& id) {
  // The pop-up's own id comes before its items, and an item before its submenu; the first match in
  // that order wins when ids repeat.
  if (!popup.id.empty() && kvhostNameEq(popup.id, id)) return &popup.state;
  for (KvMenuItem& item : popup.items) {
    if (!item.separator && !item.id.empty() && kvhostNameEq(item.id, id)) return &item.state;
    for (KvMenuPopup& sub : item.submenu)
      if (int* found = stateOf(sub, id)) return found;
  }
  return nullptr;
}

// "Ggroup.id=state".
int stateCommand(std::string_view rest) {
  // For "KORV.ID_SAVE=~" dot is 4 and eq is 12, so the group is "KORV", the id "ID_SAVE" and the
  // state grayed. The new state replaces the old one; nothing after "=" clears both flags.
  size_t dot = rest.find('.');
  size_t eq = rest.find('=');
  if (dot == std::string_view::npos || eq == std::string_view::npos || eq < dot) return RTERROR;
  int state = 0;
  if (!parseState(rest.substr(eq + 1), &state)) return RTERROR;
  std::string group(rest.substr(0, dot)), id(rest.substr(dot + 1, eq - dot - 1));
  int g = findGroup(group.c_str());
  if (g < 0 || id.empty()) return RTERROR;
  for (KvMenuPopup& p : menus().groups[static_cast<size_t>(g)].popups)
    if (int* found = stateOf(p, id)) {
      *found = state;
      return RTNORM;
    }
  return RTERROR;
}

}  // namespace

int KvMenuGroups::count() const { return static_cast<int>(menus().groups.size()); }

const KvMenuGroup* KvMenuGroups::item(int index) const {
  const auto& groups = menus().groups;
  return index >= 0 && static_cast<size_t>(index) < groups.size() ? &groups[static_cast<size_t>(index)] : nullptr;
}

const KvMenuGroup* KvMenuGroups::item(const char* name) const { return item(findGroup(name)); }

// Answers the group's place, which is 0 for a base menu, or a KV_MENU_LOAD_ code. The file is read
// and checked in full before the menus are touched, so a bad file leaves them as they were.
int KvMenuGroups::load(const char* menuFile, bool baseMenu) {
  try {
    if (!menuFile || !*menuFile) return KV_MENU_LOAD_BAD_ARGS;
    std::string path = kvedFindIgnoringCase(menuFile);
    std::string text;
    if (path.empty() || !readFile(path, &text)) return KV_MENU_LOAD_NO_FILE;
    KvMenuGroup group;
    std::string error;
    if (!kvedReadMenuText(text, path.c_str(), &group, &error)) {
      kvutPrintf("\nThe menu file cannot be loaded: %s\n", error.c_str());
      return KV_MENU_LOAD_BAD_FILE;
    }
    group.fileName = path;
    group = numbered(std::move(group));
    MenuState& m = menus();
    if (baseMenu) {
      resetTo(m, std::move(group));
      resbuf name{};
      name.restype = RTSTR;
      // A named string, because name.resval.str points into it during the call below. "korv.mnu"
      // becomes "korv"; a name whose only dot comes first stays whole.
      std::string shown = lastPart(path);
      size_t dot = shown.find_last_of('.');
      if (dot != std::string::npos && dot > 0) shown.resize(dot);
      name.resval.str = shown.data();
      kvedSetVarInternal("MENUNAME", &name);
      return 0;
    }
    if (findGroup(group.name.c_str()) >= 0) return KV_MENU_LOAD_DUPLICATE;
    group.base = false;
    m.groups.push_back(std::move(group));
    return static_cast<int>(m.groups.size()) - 1;
  } catch (...) {
    return KV_MENU_LOAD_BAD_ARGS;
  }
}

bool KvMenuGroups::unload(const char* groupName) {
  int g = findGroup(groupName);
  if (g <= 0) return false;  // the base menu stays
  auto& groups = menus().groups;
  // Before the erase: the name passed is a reference into the group that goes, and afterwards it
  // would be another group's or none.
  dropFromBar(groups[static_cast<size_t>(g)].name);
  groups.erase(groups.begin() + g);
  return true;
}

KvMenuGroups* KvWinApp::menuGroups() {
  static KvMenuGroups groups;
  return &groups;
}

// An entry whose pop-up is no longer found is left out, so the result can be shorter than the bar.
std::vector<std::pair<std::string, std::string>> KvWinApp::menuBar() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [group, serial] : menus().bar) {
    kvmenu::PopupPlace place;
    if (kvmenu::findPopup(serial, &place)) out.emplace_back(group, place.popup->id);
  }
  return out;
}

KvWinApp* kvedGetKorvWinApp() {
  static KvWinApp app;
  return &app;
}

extern "C" int kvedIsMenuGroupLoaded(const char* groupName) { return findGroup(groupName) >= 0 ? 1 : 0; }

// No exception may pass out of a C function, so each becomes RTERROR. The first letter picks the
// command and the rest goes on without it.
extern "C" int kvedMenuCmd(const char* text) {
  try {
    if (!text || !*text) return RTERROR;
    std::string_view s(text);
    char kind = s.front();
    s.remove_prefix(1);
    if (kind == 'P' || kind == 'p') return barCommand(s);
    if (kind == 'G' || kind == 'g') return stateCommand(s);
    return RTERROR;
  } catch (...) {
    return RTERROR;
  }
}

namespace {

std::string shownMacro(const std::string& macro) {
  std::string out;
  for (char c : macro) out += c == 0x10 ? std::string("^P") : std::string(1, c);
  return out;
}

// Writes the items only; a submenu gets no line for its own pop-up, but its items stand two blanks
// deeper under the item that opens it.
void dumpPopup(std::string& out, const KvMenuPopup& p, const std::string& indent) {
  for (const KvMenuItem& i : p.items) {
    if (i.separator) {
      out += indent + "SEPARATOR\n";
      continue;
    }
    out += indent + (i.submenu.empty() ? "ITEM " : "SUB ") + (i.id.empty() ? "-" : i.id) + " " + i.label +
           stateText(i.state);
    if (!i.macro.empty()) out += " MACRO \"" + shownMacro(i.macro) + "\"";
    if (!i.help.empty()) out += " HELP \"" + i.help + "\"";
    out += "\n";
    for (const KvMenuPopup& sub : i.submenu) dumpPopup(out, sub, indent + "  ");
  }
}

// The label as picking compares it: "&" dropped, letters in upper case.
std::string pickForm(const std::string& label) {
  // Both "&File" and "file" give "FILE"; every "&" goes, wherever it stands.
  std::string out;
  for (char c : label)
    if (c != '&') out += c;
  return kvhostNameUpper(out);
}

}  // namespace

std::string kvedMenuDump() {
  std::string out;
  const MenuState& m = menus();
  for (const KvMenuGroup& g : m.groups) {
    out.append("GROUP ").append(g.name).append(g.base ? " base" : " partial");
    if (!g.fileName.empty()) out.append(" ").append(lastPart(g.fileName));
    out += "\n";
    for (const KvMenuPopup& p : g.popups) {
      out.append("  POP ").append(p.id.empty() ? "-" : p.id).append(" ").append(p.label);
      out.append(stateText(p.state)).append("\n");
      dumpPopup(out, p, "    ");
    }
  }
  out += "BAR";
  for (const auto& [group, serial] : m.bar) {
    kvmenu::PopupPlace place;
    if (!kvmenu::findPopup(serial, &place)) continue;
    out.append(" ").append(group).append(".");
    if (place.popup->id.empty()) out.append("[").append(place.popup->label).append("]");
    else out.append(place.popup->id);
  }
  return out.append("\n");
}

// labels[0] names a pop-up on the bar and each further label an item one level deeper; the last
// one's macro is sent to the current document. error is written only on failure.
int kvedMenuPick(const std::vector<std::string>& labels, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  try {
    if (labels.size() < 2) {
      *error = "a pop-up's label and an item's label are needed";
      return RTERROR;
    }
    const KvMenuPopup* popup = nullptr;
    for (const auto& [group, serial] : menus().bar) {
      kvmenu::PopupPlace place;
      if (kvmenu::findPopup(serial, &place) && pickForm(place.popup->label) == pickForm(labels[0])) {
        popup = place.popup;
        break;
      }
    }
    const KvMenuItem* item = nullptr;
    // popup is the level to search and turns null when the item found opens nothing. item is
    // cleared on each round, so a miss does not leave the hit of the level above.
    for (size_t i = 1; popup && i < labels.size(); ++i) {
      item = nullptr;
      for (const KvMenuItem& candidate : popup->items)
        if (!candidate.separator && pickForm(candidate.label) == pickForm(labels[i])) {
          item = &candidate;
          break;
        }
      // Only the first pop-up of a submenu is followed.
      popup = item && !item->submenu.empty() ? &item->submenu.front() : nullptr;
      // Labels left over with no submenu to look in are a miss too: on the host's own menu
      // {"File", "New", "X"} stops at New.
      if (!item || (i + 1 < labels.size() && !popup)) {
        item = nullptr;
        break;
      }
    }
    if (!item) {
      *error = "no such item on the menu bar";
      return RTERROR;
    }
    if (item->macro.empty() || (item->state & KV_MENU_GRAYED)) {
      *error = item->macro.empty() ? "the item has no macro" : "the item is grayed";
      return RTERROR;
    }
    std::string typed;
    for (char c : item->macro)
      if (c != 0x10) typed += c;
    KvApDocManager* docs = kvDocManagerPtr();
    KvApDocument* doc = docs ? docs->curDocument() : nullptr;
    if (!doc || !docs->sendStringToExecute(doc, typed.c_str(), false, false, true)) {
      *error = "no drawing is open";
      return RTERROR;
    }
    return RTNORM;
  } catch (...) {
    *error = "out of memory";
    return RTERROR;
  }
}

uint64_t kvmenu::newSerial() { return ++s_lastSerial; }

KvMenuGroup* kvmenu::group(int index) {
  auto& groups = menus().groups;
  return index >= 0 && static_cast<size_t>(index) < groups.size() ? &groups[static_cast<size_t>(index)] : nullptr;
}

namespace {

// Pop-ups and items draw on one series of numbers; a null place pointer says which kind is not
// wanted, and its numbers are passed over. opener is the item whose submenu holds this pop-up,
// null at the top. The group is left for find to fill in.
bool findIn(KvMenuPopup& popup, uint64_t serial, KvMenuItem* opener, kvmenu::PopupPlace* popupPlace,
            kvmenu::ItemPlace* itemPlace) {
  if (popupPlace && popup.serial == serial) {
    popupPlace->popup = &popup;
    popupPlace->opener = opener;
    return true;
  }
  for (size_t i = 0; i < popup.items.size(); ++i) {
    KvMenuItem& item = popup.items[i];
    if (itemPlace && item.serial == serial) {
      itemPlace->parent = &popup;
      itemPlace->index = i;
      return true;
    }
    for (KvMenuPopup& sub : item.submenu)
      if (findIn(sub, serial, &item, popupPlace, itemPlace)) return true;
  }
  return false;
}

bool find(uint64_t serial, kvmenu::PopupPlace* popupPlace, kvmenu::ItemPlace* itemPlace) {
  if (serial == 0) return false;
  for (KvMenuGroup& g : menus().groups)
    for (KvMenuPopup& p : g.popups)
      if (findIn(p, serial, nullptr, popupPlace, itemPlace)) {
        if (popupPlace) popupPlace->group = &g;
        if (itemPlace) itemPlace->group = &g;
        return true;
      }
  return false;
}

}  // namespace

bool kvmenu::findPopup(uint64_t serial, PopupPlace* place) { return place && find(serial, place, nullptr); }
bool kvmenu::findItem(uint64_t serial, ItemPlace* place) { return place && find(serial, nullptr, place); }

// The live bar, so a change through the reference shows at once; the serials put in it are not
// checked here.
std::vector<std::pair<std::string, uint64_t>>& kvmenu::bar() { return menus().bar; }

// Reads the built-in text anew and numbers it, so serials from before the reset find nothing.
// MENUNAME is set by hand because this menu comes from no file whose name could give it.
void kvedMenuReset() {
  KvMenuGroup host;
  kvedReadMenuText(kHostMenu, nullptr, &host, nullptr);
  resetTo(menus(), std::move(host));
  resbuf name{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>("korv");
  kvedSetVarInternal("MENUNAME", &name);
}
