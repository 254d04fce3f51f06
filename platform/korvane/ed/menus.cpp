// The host's menus: the loaded menu groups, the menu bar, the automation application object and
// the menu commands (kved_menus.h).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/ed/kved_sysvars.h"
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
    "ITEM ID_ERASE &Erase\n";

struct MenuState {
  std::vector<KvMenuGroup> groups;  // the base menu first, then the partial menus
  std::vector<std::pair<std::string, std::string>> bar;
};

void putBaseOnBar(MenuState& m) {
  m.bar.clear();
  for (const KvMenuPopup& p : m.groups.front().popups) m.bar.emplace_back(m.groups.front().name, p.id);
}

void resetTo(MenuState& m, KvMenuGroup base) {
  base.base = true;
  m.groups.clear();
  m.groups.push_back(std::move(base));
  putBaseOnBar(m);
}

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
  const KvMenuGroup& found = menus().groups[static_cast<size_t>(g)];
  for (const KvMenuPopup& p : found.popups) {
    if (!kvhostNameEq(p.id, id)) continue;
    for (auto it = bar.begin(); it != bar.end(); ++it)
      if (kvhostNameEq(it->first, found.name) && kvhostNameEq(it->second, p.id)) {
        bar.erase(it);
        break;
      }
    size_t at = std::min(static_cast<size_t>(place - 1), bar.size());
    bar.insert(bar.begin() + static_cast<long>(at), {found.name, p.id});
    return RTNORM;
  }
  return RTERROR;
}

// "Ggroup.id=state".
int stateCommand(std::string_view rest) {
  size_t dot = rest.find('.');
  size_t eq = rest.find('=');
  if (dot == std::string_view::npos || eq == std::string_view::npos || eq < dot) return RTERROR;
  int state = 0;
  if (!parseState(rest.substr(eq + 1), &state)) return RTERROR;
  std::string group(rest.substr(0, dot)), id(rest.substr(dot + 1, eq - dot - 1));
  int g = findGroup(group.c_str());
  if (g < 0 || id.empty()) return RTERROR;
  for (KvMenuPopup& p : menus().groups[static_cast<size_t>(g)].popups) {
    if (kvhostNameEq(p.id, id)) {
      p.state = state;
      return RTNORM;
    }
    for (KvMenuItem& item : p.items)
      if (!item.separator && kvhostNameEq(item.id, id)) {
        item.state = state;
        return RTNORM;
      }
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
    MenuState& m = menus();
    if (baseMenu) {
      resetTo(m, std::move(group));
      resbuf name{};
      name.restype = RTSTR;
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
  dropFromBar(groups[static_cast<size_t>(g)].name);
  groups.erase(groups.begin() + g);
  return true;
}

KvMenuGroups* KvWinApp::menuGroups() {
  static KvMenuGroups groups;
  return &groups;
}

std::vector<std::pair<std::string, std::string>> KvWinApp::menuBar() const { return menus().bar; }

KvWinApp* kvedGetKorvWinApp() {
  static KvWinApp app;
  return &app;
}

extern "C" int kvedIsMenuGroupLoaded(const char* groupName) { return findGroup(groupName) >= 0 ? 1 : 0; }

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

std::string kvedMenuDump() {
  std::string out;
  const MenuState& m = menus();
  for (const KvMenuGroup& g : m.groups) {
    out += "GROUP " + g.name + (g.base ? " base" : " partial");
    if (!g.fileName.empty()) out += " " + lastPart(g.fileName);
    out += "\n";
    for (const KvMenuPopup& p : g.popups) {
      out += "  POP " + p.id + " " + p.label + stateText(p.state) + "\n";
      for (const KvMenuItem& i : p.items)
        out += i.separator ? std::string("    SEPARATOR\n") : "    ITEM " + i.id + " " + i.label + stateText(i.state) + "\n";
    }
  }
  out += "BAR";
  for (const auto& [group, id] : m.bar) out += " " + group + "." + id;
  return out + "\n";
}

void kvedMenuReset() {
  KvMenuGroup host;
  kvedReadMenuText(kHostMenu, nullptr, &host, nullptr);
  resetTo(menus(), std::move(host));
  resbuf name{};
  name.restype = RTSTR;
  name.resval.str = const_cast<char*>("korv");
  kvedSetVarInternal("MENUNAME", &name);
}
