// The host's menus: menu groups loaded from menu files, one base menu and any number of partial
// menus, the menu bar, and the application object through which modules load menu files and
// reach the host's automation objects (kved_automation.h).
//
// A menu group has a name, the file it was loaded from and its pop-ups; a pop-up has an id, a
// label and its items; an item has an id, a label and a state (bit 1 grayed, bit 2 checked). The
// menu bar shows pop-ups of the loaded groups in order: the base menu's when it is loaded; a
// partial menu's only once a menu command inserts them. Unloading a group takes its pop-ups off
// the bar; loading another base menu unloads the old base menu and every partial menu.
//
// Menu files, ".MNU" (the source form) and ".MNC" (the compiled form), both hold this text of
// ours (UTF-8; a line ends at LF, a CR before it is dropped):
//
//   # a comment (a line whose first character that is not a blank is "#"); blank lines skipped
//   MENUGROUP=KN              the first line that is not a comment: the group's name
//   POP POP1 &File            a pop-up: id, then its label (the rest of the line)
//   ITEM ID_NEW &New          an item of the last pop-up: id, label
//   SEPARATOR                 a separator line in the last pop-up
//
// Keywords are read without regard to case and are separated from what follows by blanks. Names
// and ids are 1 to 31 characters, each a letter, a digit, "_", "-" or "$"; ids are compared
// without regard to case and are unique within the group (pop-ups and items together). A label
// is 1 to 255 bytes of UTF-8 without control characters ("&" marks the access key); blanks
// around it are dropped. A line is at most 1024 bytes, a file at most 1 MiB. A file that breaks
// these rules is not loaded: the reader names the first line at fault ("FILE:LINE: what").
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

struct KvMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  int state = 0;
  bool separator = false;
};

struct KvMenuPopup {
  std::string id;
  std::string label;
  int state = 0;
  std::vector<KvMenuItem> items;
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
  // The menu bar: (group, pop-up id) pairs, left to right.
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
// file"), its pop-ups and items with their states, then the menu bar.
std::string kvedMenuDump();
// Back to the host's own base menu alone (tests).
void kvedMenuReset();
