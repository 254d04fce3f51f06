// The host's menus: menu groups loaded from menu files, one base menu and any number of partial
// menus, the menu bar, and the application object through which modules load menu files and
// reach the host's automation objects (kved_automation.h).
//
// A menu group has a name, the file it was loaded from and its pop-ups; a pop-up has an id (its
// tag), a label and its items; an item has an id (its tag), a label, a macro, a help string, a
// state (bit 1 grayed, bit 2 checked) and may open a submenu (a pop-up of its own). The menu bar
// shows pop-ups of the loaded groups in order: the base menu's when it is loaded; a partial menu's
// only once a menu command or the automation objects insert them. Unloading a group takes its
// pop-ups off the bar; loading another base menu unloads the old base menu and every partial menu.
// Pop-ups, items and submenus added at run time (kved_automation.h) have no id until a tag is set.
//
// Menu files, ".MNU" (the source form) and ".MNC" (the compiled form), both hold this text of
// ours (UTF-8; a line ends at LF, a CR before it is dropped):
//
//   # a comment (a line whose first character that is not a blank is "#"); blank lines skipped
//   MENUGROUP=KN              the first line that is not a comment: the group's name
//   POP POP1 &File            a pop-up: id, then its label (the rest of the line)
//   ITEM ID_NEW &New          an item of the last pop-up: id, label
//   MACRO _new                the last item's macro: the rest of the line as it stands
//   HELP Makes a drawing      the last item's help string
//   SEPARATOR                 a separator line in the last pop-up
//
// Keywords are read without regard to case and are separated from what follows by blanks. Names
// and ids are 1 to 31 characters, each a letter, a digit, "_", "-" or "$"; ids are compared
// without regard to case and are unique within the group (pop-ups and items together). A label
// or help string is 1 to 255 bytes of UTF-8 without control characters ("&" marks a label's
// access key); blanks around it are dropped. A macro is UTF-8 without control characters but the
// tab and 0x10; its trailing blanks count. An item has at most one MACRO and one HELP line. A line
// is at most 1024 bytes, a file at most 1 MiB. A file that breaks these rules is not loaded: the
// reader names the first line at fault ("FILE:LINE: what").
//
// Picking an item (kvedMenuPick) runs its macro as the host does: the 0x10 characters are
// dropped and the rest is typed at the current drawing's command line once the host is idle (a
// blank or a line end ends a word, a parenthesised expression is evaluated as script).
//
// Menu commands (kvedMenuCmd) change the menus as the host's menu-command texts do:
//   "P<n>=+<group>.<pop-up id>"   inserts that pop-up into the menu bar at place n (1 first; a
//                                 place past the end appends it); a pop-up on the bar already
//                                 moves there
//   "P<n>=-"                      takes the pop-up at place n off the bar
//   "G<group>.<id>=<state>"       sets the state of the item (or pop-up) with that id: "" normal,
//                                 "~" grayed, "!." checked, "~!." both
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum : int { KV_MENU_GRAYED = 1, KV_MENU_CHECKED = 2 };

struct KvMenuPopup;

struct KvMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  std::string macro;
  std::string help;
  int state = 0;
  bool separator = false;
  uint64_t serial = 0;                // the host's number of the item while it is loaded
  std::vector<KvMenuPopup> submenu;   // empty, or the one submenu the item opens
};

struct KvMenuPopup {
  std::string id;
  std::string label;
  int state = 0;
  std::vector<KvMenuItem> items;
  uint64_t serial = 0;
};

struct KvMenuGroup {
  std::string name;
  std::string fileName;  // as it was loaded (empty for the host's own menu)
  bool base = false;
  std::vector<KvMenuPopup> popups;
};

// Reads the text of a menu file. True with the group (its file name not set); false with the
// reason, "LINE: what" (fileName, when given, goes in front: "FILE:LINE: what").
bool kvedReadMenuText(std::string_view text, const char* fileName, KvMenuGroup* group, std::string* error);

// Statuses of KvMenuGroups::load.
enum : int {
  KV_MENU_LOAD_NO_FILE = -1,    // the file cannot be read
  KV_MENU_LOAD_BAD_FILE = -2,   // the file breaks the rules (the reason is on the command line)
  KV_MENU_LOAD_DUPLICATE = -3,  // a group of that name is loaded already
  KV_MENU_LOAD_BAD_ARGS = -4,
};

// The menu-group collection of the automation application object.
class KvMenuGroups {
 public:
  int count() const;
  // By place (0 the base menu, then the partial menus in the order they were loaded), or by
  // name (without regard to case); null when there is none.
  const KvMenuGroup* item(int index) const;
  const KvMenuGroup* item(const char* name) const;
  // Loads a menu file as the base menu or as a partial menu: the place of its group, or a
  // negative status above. A file name is found as given, else ignoring the case of its last
  // part in its folder.
  int load(const char* menuFile, bool baseMenu);
  // Unloads a partial menu by its group's name; false when no partial menu has that name.
  bool unload(const char* groupName);
};

class IDispatch;

// The host's application object.
class KvWinApp {
 public:
  KvMenuGroups* menuGroups();
  // The menu bar: (group, pop-up id) pairs, left to right (the id empty for a pop-up without).
  std::vector<std::pair<std::string, std::string>> menuBar() const;
  // The dispatch interface of the application's automation object (kved_automation.h), with a
  // reference added for the caller when asked; it lives as long as the host.
  IDispatch* getIDispatch(bool addRef);
};
KvWinApp* kvedGetKorvWinApp();

extern "C" {
// 1 when a menu group of that name is loaded (without regard to case), else 0.
int kvedIsMenuGroupLoaded(const char* groupName);
// Runs a menu-command text (see above): RTNORM, or RTERROR for a text the host does not know
// or one that names nothing loaded.
int kvedMenuCmd(const char* text);
}

// The menus as text, for tests and the host's transcript: each group ("GROUP name base|partial
// file"), its pop-ups, items and submenus with their states, macros (0x10 shown as "^P") and help
// strings, then the menu bar ("group.id", or "group.[label]" for a pop-up without an id).
std::string kvedMenuDump();
// Picks the item reached from the menu bar by its labels (a pop-up's, then items' down through
// submenus; compared without regard to case and to "&"): its macro is queued in the current
// drawing. RTNORM; RTERROR with the reason when no such item is on the bar, it has no macro or no
// drawing is open.
int kvedMenuPick(const std::vector<std::string>& labels, std::string* error);
// Back to the host's own base menu alone (tests).
void kvedMenuReset();
