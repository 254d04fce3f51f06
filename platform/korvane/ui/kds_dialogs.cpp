/*
 * Runs dialogs as state and text: a resolved definition becomes a KdsDialog, steps are played
 * against its tiles, and the course of it goes to the dialog log. The calls come in the order
 * load, new, set up tiles and lists, start, unload. kds_start_dialog loops over the steps and
 * calls the tiles' actions, which may use the other functions on the same handle; it destroys the
 * dialog when it returns, which ends the handle. Handles are checked against the set of live
 * dialogs before use. Image and list calls carry no handle and work on one process-wide current
 * tile, set by their start call.
 */
#include "korvane/ui/kds_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/host_output.h"
#include "korvane/ui/dcl_reader.h"

// The changing state of one tile that has a key; what the definition says is read through def.
struct KdsTile {
  std::string key;
  std::string kind;
  // Points into the loaded file's definitions, which is why kds_unload_dialog refuses while a
  // dialog of that file is live.
  const KvDclTile* def = nullptr;
  std::string value;
  bool disabled = false;
  // When null, the dialog's default action answers, or else the standard close; see act().
  kds_callback action = nullptr;
  void* clientData = nullptr;
  // List tiles: their items, once a list was made for them.
  std::vector<std::string> items;
  // Set by kds_start_list. Until then a step's value for the tile is not checked against items,
  // and the recorded views show no list for it.
  bool listed = false;
};

// A line of the dialog's text face: a heading or text (tile -1), or a keyed tile.
struct KdsLayoutLine {
  std::string text;
  // An index and not a pointer, because the tiles vector still grows while collect() fills the
  // layout.
  int tile = -1;
};

struct KdsDialog {
  std::string name;
  int fileId = 0;
  // Filled by collect() and not resized afterwards, so pointers to its tiles stay good while
  // actions run.
  std::vector<KdsTile> tiles;  // the keyed tiles, in the order of the definition
  kds_callback defaultAction = nullptr;
  // -1 stands for a dialog shown centred.
  int x = -1, y = -1;
  // Ends the loop in kds_start_dialog. It may already be set before the start, and then no step is
  // asked for.
  bool closed = false;
  bool running = false;
  int status = 0;
  std::string focus;
  // The drawing, flip and select calls, written as text in the order they came.
  std::vector<std::string> images;
  std::vector<KdsLayoutLine> layout;
  KvDialogRecord record;
};

namespace {

// The loaded files by id. Each is held by pointer and keeps its address until it is unloaded, as
// the tiles point into it.
std::map<int, std::unique_ptr<KvDclFile>>& files() {
  static std::map<int, std::unique_ptr<KvDclFile>> f;
  return f;
}
// Owns the dialogs between newDialog() and destroy(), and is what handles are checked against.
std::set<KdsDialog*>& liveDialogs() {
  static std::set<KdsDialog*> d;
  return d;
}
// Ids count up from 1, and an unloaded id is not handed out again, so it finds no file.
int g_nextId = 1;

// The image tile being drawn into.
KdsDialog* g_imageDialog = nullptr;
// Has a meaning only while g_imageDialog is set.
std::string g_imageKey;

// The list being made: its tile, the operation and the position the next item changes.
struct ListInProgress {
  // Null when no list is being made, which is the state kds_start_list requires.
  KdsDialog* dialog = nullptr;
  std::string key;
  int operation = KDS_LIST_NEW;
  int index = 0;
};
ListInProgress g_list;

// The callers are reached through C linkage, so an exception must not leave them; it becomes an
// error code here.
template <class F>
int guarded(F f) {
  try {
    return f();
  } catch (...) {
    return RTERROR;  // out of memory
  }
}

// Compares the address without reading through it, so a handle whose dialog is gone can be passed
// in.
bool live(kds_hdlg d) { return d && liveDialogs().count(d) != 0; }

// When two tiles share a key, the first in definition order is found.
KdsTile* findTile(KdsDialog* d, const char* key) {
  if (!key) return nullptr;
  for (KdsTile& t : d->tiles)
    if (t.key == key) return &t;
  return nullptr;
}

bool isListKind(const std::string& kind) { return kind == "list_box" || kind == "popup_list"; }

bool isBoxed(const std::string& kind) { return kind.rfind("boxed_", 0) == 0; }

// Walks the definition depth first, so tiles and face lines come out in written order. A tile with
// a key gets state and can be addressed; one without gives at most a label or a heading. The key
// is tested first, so a boxed row with a key becomes a keyed tile and not a heading line.
void collect(KdsDialog* d, const KvDclTile& t) {
  if (const std::string* key = t.attr("key"); key && !key->empty()) {
    KdsTile tile;
    tile.key = *key;
    tile.kind = t.kind;
    // The reference belongs to the loaded file, not to a temporary, so its address can be kept.
    tile.def = &t;
    if (const std::string* v = t.attr("value")) tile.value = *v;
    if (const std::string* e = t.attr("is_enabled"); e && *e == "false") tile.disabled = true;
    // Images that are no buttons are pictures: the face leaves them out.
    if (t.kind != "image") d->layout.push_back({"", static_cast<int>(d->tiles.size())});
    d->tiles.push_back(std::move(tile));
  } else if ((t.kind == "text" || t.kind == "text_part") && t.attr("label")) {
    // Empty labels are recorded as well, but give no line on the face.
    d->record.labels.push_back(*t.attr("label"));
    if (!t.attr("label")->empty()) d->layout.push_back({*t.attr("label"), -1});
  } else if (isBoxed(t.kind) && t.attr("label") && !t.attr("label")->empty()) {
    d->layout.push_back({"-- " + *t.attr("label") + " --", -1});
  }
  for (const KvDclTile& c : t.children) collect(d, c);
}

// The positions a list tile's value selects, in order; false when it names none of the items
// (an empty value selects nothing) or several in a list of one selection.
bool positions(const KdsTile& t, const std::string& value, std::vector<int>& out) {
  // With three items, "0 2" gives 0 and 2 in a list box with multiple_select = true and is refused
  // elsewhere; "3" is refused everywhere. After a refusal out may hold the positions read so far.
  out.clear();
  std::istringstream in(value);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const long i = std::strtol(word.c_str(), &end, 10);
    // Signs are refused even where the number would fit, as in "+1". A number too large for long
    // comes back as the largest long and fails the range test.
    if (*end || word[0] == '-' || word[0] == '+' || i < 0 || static_cast<size_t>(i) >= t.items.size()) return false;
    out.push_back(static_cast<int>(i));
  }
  const std::string* multiple = t.def ? t.def->attr("multiple_select") : nullptr;
  const bool several = t.kind == "list_box" && multiple && *multiple == "true";
  if (out.size() > 1 && !several) return false;
  // A popup list must have a choice, whereas a list box may have none.
  return !(out.empty() && t.kind == "popup_list");
}

int newDialog(const char* name, int id, kds_callback def, int x, int y, kds_hdlg* out) {
  // Cleared first, so the caller holds a null handle after any failure.
  if (out) *out = nullptr;
  if (!name || !out) return RTERROR;
  auto f = files().find(id);
  if (f == files().end()) {
    kvedDialogAnswersDrop("DCL", name, "no dialog file is loaded as " + std::to_string(id));
    return RTERROR;
  }
  auto it = f->second->definitions.find(name);
  // A definition can be opened when the bottom of its prototypes is the kind "dialog"; a row or a
  // button under that name is refused.
  if (it == f->second->definitions.end() || it->second.kind != "dialog") {
    kvedDialogAnswersDrop("DCL", name, "no such dialog in " + f->second->path);
    return RTERROR;
  }
  auto d = std::make_unique<KdsDialog>();
  d->name = name;
  d->defaultAction = def;
  d->fileId = id;
  d->x = x;
  d->y = y;
  collect(d.get(), it->second);
  if (const std::string* focus = it->second.attr("initial_focus")) d->focus = *focus;
  d->record.kind = "DCL";
  d->record.text = name;
  if (const std::string* title = it->second.attr("label")) d->record.title = *title;
  d->record.x = x;
  d->record.y = y;
  *out = d.get();
  // From here the live set holds the dialog, and destroy() deletes it.
  liveDialogs().insert(d.release());
  return RTNORM;
}

// Copies the state of this moment, so later steps do not change a view already recorded.
KvDialogView view(const KdsDialog* d) {
  KvDialogView v;
  for (const KdsTile& t : d->tiles) {
    v.tiles.emplace_back(t.key, t.value);
    if (t.disabled) v.disabled.push_back(t.key);
    if (t.listed) v.lists.emplace_back(t.key, t.items);
  }
  v.focus = d->focus;
  v.images = d->images;
  return v;
}

std::string faceKind(const std::string& kind) {
  std::string k = kind;
  std::replace(k.begin(), k.end(), '_', ' ');
  return k;
}

// What the dialog shows now, for the terminal.
KvDialogFace face(const KdsDialog* d) {
  // The tiles are added in the dialog's order, so the tile index of a layout line fits the face's
  // own list as well.
  KvDialogFace f;
  f.name = d->name;
  f.title = d->record.title;
  // Shows the last step if it was refused. "refused " has 8 characters, so "refused ok: disabled"
  // becomes "Refused: ok: disabled."
  if (!d->record.steps.empty() && d->record.steps.back().rfind("refused ", 0) == 0)
    f.note = "Refused: " + d->record.steps.back().substr(8) + ".";
  for (const KdsTile& t : d->tiles) {
    KvDialogFaceTile ft;
    ft.key = t.key;
    ft.kind = faceKind(t.kind);
    if (const std::string* label = t.def->attr("label")) ft.label = *label;
    ft.value = t.value;
    ft.disabled = t.disabled;
    ft.showValue = t.kind != "button" && t.kind != "image_button";
    ft.isList = isListKind(t.kind);
    // If several tiles are marked as default, the first one counts.
    if (const std::string* def = t.def->attr("is_default"); def && *def == "true" && f.defaultKey.empty()) f.defaultKey = t.key;
    if (ft.isList) {
      ft.items = t.items;
      ft.marks.assign(t.items.size(), 0);
      std::istringstream in(t.value);
      int i = 0;
      // kds_set_tile stores a value unchecked, so positions outside the list are passed over here,
      // and reading stops at the first word that is no number.
      while (in >> i)
        if (i >= 0 && static_cast<size_t>(i) < ft.marks.size()) ft.marks[static_cast<size_t>(i)] = 1;
    }
    f.tiles.push_back(std::move(ft));
  }
  for (const KdsLayoutLine& line : d->layout) f.lines.push_back({line.text, line.tile});
  return f;
}

// Runs the tile's action (or the dialog's default one, or the standard close of accept/cancel).
void act(KdsDialog* d, KdsTile& t, int reason, long x, long y) {
  // The packet points to this copy, because the action may set the same tile and so change the
  // string under it. The packet and its value are good during the call alone.
  std::string value = t.value;
  kds_callback_packet p{d, t.key.c_str(), value.c_str(), t.clientData, reason, x, y};
  // The first handler present takes the whole event. A tile action or a default action therefore
  // replaces the standard close even for accept and cancel, and must call kds_done_dialog itself
  // to close.
  if (t.action) {
    t.action(&p);
  } else if (d->defaultAction) {
    d->defaultAction(&p);
  } else if (t.key == "accept") {
    d->closed = true;
    d->status = 1;
  } else if (t.key == "cancel") {
    d->closed = true;
    d->status = 0;
  }
}

bool isCancelTile(const KdsTile& t) {
  const std::string* c = t.def ? t.def->attr("is_cancel") : nullptr;
  return c && *c == "true";
}

// Plays one step: checks it, moves the focus, records it, updates the value and then runs the
// action. A refused step is recorded too, but changes neither focus nor value and runs no action.
// The record must begin with "refused ", which face() looks for.
void play(KdsDialog* d, const KvDialogStep& s) {
  KdsTile* t = findTile(d, s.key.c_str());
  if (!t) {
    d->record.steps.push_back("refused " + s.key + ": no such tile");
    return;
  }
  if (t->disabled) {
    d->record.steps.push_back("refused " + s.key + ": disabled");
    return;
  }
  std::vector<int> picked;
  if (s.hasValue && t->listed && !positions(*t, s.value, picked)) {
    d->record.steps.push_back("refused " + s.key + "=" + s.value + ": no such item");
    return;
  }
  d->focus = t->key;
  if (s.hasValue) {
    d->record.steps.push_back(s.key + "=" + s.value);
    if (t->listed) {
      // A list's value as the list keeps it: the positions picked, in order.
      std::string value;
      // Written again from the numbers, so " 1  02" is kept as "1 2".
      for (int i : picked) value += (value.empty() ? "" : " ") + std::to_string(i);
      t->value = value;
    } else {
      t->value = s.value;
    }
    // An edit box reports that it lost the focus, other tiles that they were selected. The value
    // is stored before this, so kds_get_tile in the action reads the new one.
    act(d, *t, t->kind == "edit_box" ? KDS_CBR_LOST_FOCUS : KDS_CBR_SELECT, -1, -1);
  } else if (s.enter) {
    d->record.steps.push_back("enter " + s.key);
    act(d, *t, KDS_CBR_SELECT, -1, -1);
  } else if (s.hasPoint) {
    d->record.steps.push_back("pick " + s.key + " " + std::to_string(s.x) + "," + std::to_string(s.y));
    act(d, *t, KDS_CBR_SELECT, s.x, s.y);
  } else {
    d->record.steps.push_back("pick " + s.key);
    // Flipped before the action runs, so the action sees the new state. Anything other than "1",
    // an empty value included, turns to "1".
    if (t->kind == "toggle") t->value = t->value == "1" ? "0" : "1";
    if (t->kind == "radio_button") t->value = "1";
    act(d, *t, KDS_CBR_SELECT, -1, -1);
  }
}

// The current image and list are let go first; otherwise later drawing or list calls would be left
// with the address of a deleted dialog.
void destroy(KdsDialog* d) {
  if (g_imageDialog == d) g_imageDialog = nullptr;
  if (g_list.dialog == d) g_list.dialog = nullptr;
  liveDialogs().erase(d);
  delete d;
}

// Copies at most size - 1 bytes and closes with a zero: "centered" into 4 bytes gives "cen". A
// shortened copy still answers RTNORM.
int copyOut(const std::string& s, char* out, int size) {
  if (!out || size <= 0) return RTERROR;
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return RTNORM;
}

// Turns a size in character cells into pixels: width = 8 at 8 pixels gives 64, and a missing width
// gives 10 * 8 = 80. Text without a leading number, negative sizes and sizes from 1000 up take the
// fallback, which keeps the result within a short: below 1000 cells of 16 pixels is at most 16000.
int cells(const KdsTile& t, const char* attr, double fallback, int pixels) {
  double v = fallback;
  if (const std::string* a = t.def->attr(attr)) {
    char* end = nullptr;
    double parsed = std::strtod(a->c_str(), &end);
    if (end != a->c_str() && std::isfinite(parsed) && parsed >= 0 && parsed < 1000) v = parsed;
  }
  return static_cast<int>(std::lround(v * pixels));
}

}  // namespace

extern "C" {

int kds_load_dialog(const char* file, int* id) {
  // -1 is not an id that loading hands out, so the caller can tell a failure by it.
  if (id) *id = -1;
  if (!file || !id) return RTERROR;
  try {
    std::string path = file;
    size_t slash = path.find_last_of('/');
    // The dot is looked for in the last part of the path: "a.b/menu" becomes "a.b/menu.dcl", while
    // "menu.txt" stays as it is.
    if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) path += ".dcl";
    auto f = std::make_unique<KvDclFile>();
    KvDclError error;
    if (!kvDclReadFile(path, *f, error)) {
      kvhostWrite(("\nDialog file error: " + error.text() + "\n").c_str());
      // The dialog that was to come from the file is not shown: its queued steps go with it.
      kvedDialogAnswersDrop("DCL", path, "the dialog file could not be read");
      return RTERROR;
    }
    *id = g_nextId++;
    files()[*id] = std::move(f);
    return RTNORM;
  } catch (...) {
    return RTERROR;
  }
}

int kds_unload_dialog(int id) {
  auto f = files().find(id);
  if (f == files().end()) return RTERROR;
  // An open dialog of the file still reads its definitions: the file stays.
  for (const KdsDialog* d : liveDialogs())
    if (d->fileId == id) return RTERROR;
  files().erase(f);
  return RTNORM;
}

int kds_new_dialog(const char* name, int id, kds_callback def, kds_hdlg* dialog) {
  return guarded([&] { return newDialog(name, id, def, -1, -1, dialog); });
}

int kds_new_positioned_dialog(const char* name, int id, kds_callback def, int x, int y, kds_hdlg* dialog) {
  return guarded([&] { return newDialog(name, id, def, x, y, dialog); });
}

// Runs the dialog to its end. Each step may call actions, and an action may open and start another
// dialog, whose own loop then runs inside this one. Apart from the refusals on the next lines,
// each way out destroys the dialog, so the handle must not be used after the return.
int kds_start_dialog(kds_hdlg d, int* status) {
  if (status) *status = 0;
  if (!live(d) || d->running) return RTERROR;  // an action cannot start its own dialog again
  d->running = true;
  try {
    // The first view shows the dialog before any step, and also makes sure that views.back() below
    // has something to answer.
    d->record.views.push_back(view(d));
    if (!d->closed) {
      // The dialog's steps: queued for it, or typed at the terminal seeing its face.
      KvDialogAnswers answers(d->name);
      KvDialogStep s;
      // The face is given as a function, so it can be built from the state at the moment it is
      // wanted.
      while (!d->closed && answers.next([d] { return face(d); }, s)) {
        play(d, s);
        d->record.views.push_back(view(d));
      }
    }
    if (!d->closed) {
      // Escape: the cancel tile as if picked, then closed whatever its action did.
      d->record.steps.push_back("escape");
      KdsTile* cancel = nullptr;
      // The first tile marked is_cancel is taken; without one, the tile with the key "cancel".
      for (KdsTile& t : d->tiles)
        if (isCancelTile(t)) cancel = cancel ? cancel : &t;
      if (!cancel) cancel = findTile(d, "cancel");
      if (cancel) act(d, *cancel, KDS_CBR_SELECT, -1, -1);
      // If the cancel action closed the dialog itself, the status it gave stands.
      if (!d->closed) d->status = 0;
      d->closed = true;
      d->record.views.push_back(view(d));
    }
    d->record.tiles = d->record.views.back().tiles;
    // The status must be set and the record complete before it is moved into the log.
    d->record.status = d->status;
    if (status) *status = d->status;
    kvedDialogLogAdd(std::move(d->record));
  } catch (...) {
    // Also reached when an action throws: the dialog is destroyed without a log entry.
    destroy(d);
    return RTERROR;
  }
  destroy(d);
  return RTNORM;
}

// Marks the dialog and no more. The loop in kds_start_dialog sees the mark after the action
// returns and does the destroying, so the handle is still good for the rest of the action.
int kds_done_dialog(kds_hdlg d, int status) {
  if (!live(d)) return RTERROR;
  d->closed = true;
  d->status = status;
  return RTNORM;
}

int kds_done_positioned_dialog(kds_hdlg d, int status, int* x, int* y) {
  if (!live(d)) return RTERROR;
  // A dialog shown centred stands at the middle of a 1024 x 768 screen.
  if (x) *x = d->x == -1 ? 512 : d->x;
  if (y) *y = d->y == -1 ? 384 : d->y;
  return kds_done_dialog(d, status);
}

int kds_term_dialog(void) {
  // Nested dialogs are marked together, and each start loop ends as control comes back to it.
  // Deleting them here would pull them from under those loops.
  for (KdsDialog* d : liveDialogs()) {
    d->closed = true;
    d->status = -1;
  }
  return RTNORM;
}

int kds_action_tile(kds_hdlg d, const char* key, kds_callback action) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  // A null action takes the earlier one away, and the tile falls back to the default handling in
  // act().
  t->action = action;
  return RTNORM;
}

int kds_set_tile(kds_hdlg d, const char* key, const char* value) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  return guarded([&] {
    // A null value is stored as empty. For a list tile the positions are not checked here;
    // kds_end_list drops those that are no items.
    t->value = value ? value : "";
    return RTNORM;
  });
}

int kds_get_tile(kds_hdlg d, const char* key, char* value, int size) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  return copyOut(t->value, value, size);
}

int kds_mode_tile(kds_hdlg d, const char* key, short mode) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  return guarded([&] {
    switch (mode) {
      case KDS_MODE_ENABLE: t->disabled = false; break;
      case KDS_MODE_DISABLE: t->disabled = true; break;
      case KDS_MODE_SETFOCUS: d->focus = t->key; break;
      // The selection has no state of its own: it moves the focus and is noted among the image
      // entries.
      case KDS_MODE_SETSEL: d->focus = t->key; d->images.push_back("select " + t->key); break;
      case KDS_MODE_FLIP: d->images.push_back("flip " + t->key); break;
      default: return RTERROR;
    }
    return RTNORM;
  });
}

int kds_get_attr_string(kds_hdlg d, const char* key, const char* attr, char* value, int size) {
  if (!live(d) || !attr) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  // Reads the definition, not the running state: after kds_set_tile the attribute "value" still
  // answers what the file says.
  const std::string* a = t->def->attr(attr);
  if (!a) return RTERROR;
  return copyOut(*a, value, size);
}

int kds_client_data_tile(kds_hdlg d, const char* key, void* data) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  // Kept as it is and handed back in the packet of the tile's action.
  t->clientData = data;
  return RTNORM;
}

int kds_dimensions_tile(kds_hdlg d, const char* key, short* width, short* height) {
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t) return RTERROR;
  if (width) *width = static_cast<short>(cells(*t, "width", 10, 8));
  if (height) *height = static_cast<short>(cells(*t, "height", 3, 16));
  return RTNORM;
}

int kds_start_image(kds_hdlg d, const char* key) {
  if (!live(d) || !findTile(d, key)) return RTERROR;
  // A second start without an end in between simply moves the drawing to the new tile.
  g_imageDialog = d;
  g_imageKey = key;
  return RTNORM;
}

int kds_fill_image(int x, int y, int width, int height, int color) {
  if (!live(g_imageDialog)) return RTERROR;
  return guarded([&] {
    g_imageDialog->images.push_back("fill " + g_imageKey + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                                    std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(color));
    return RTNORM;
  });
}

int kds_vector_image(int x1, int y1, int x2, int y2, int color) {
  if (!live(g_imageDialog)) return RTERROR;
  return guarded([&] {
    g_imageDialog->images.push_back("vector " + g_imageKey + " " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                                    std::to_string(x2) + " " + std::to_string(y2) + " " + std::to_string(color));
    return RTNORM;
  });
}

int kds_slide_image(int x, int y, int width, int height, const char* slide) {
  if (!live(g_imageDialog)) return RTERROR;
  return guarded([&] {
    g_imageDialog->images.push_back("slide " + g_imageKey + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                                    std::to_string(width) + " " + std::to_string(height) + " " + (slide ? slide : ""));
    return RTNORM;
  });
}

int kds_end_image(void) {
  // Also the answer when the dialog was destroyed in the meantime, since destroy() clears the
  // pointer.
  if (!g_imageDialog) return RTERROR;
  g_imageDialog = nullptr;
  return RTNORM;
}

int kds_start_list(kds_hdlg d, const char* key, short operation, short index) {
  // One list at a time in the whole process: a list left open blocks the next start until
  // kds_end_list or the end of its dialog.
  if (!live(d) || g_list.dialog) return RTERROR;
  KdsTile* t = findTile(d, key);
  if (!t || !isListKind(t->kind)) return RTERROR;
  if (operation != KDS_LIST_CHANGE && operation != KDS_LIST_APPEND && operation != KDS_LIST_NEW) return RTERROR;
  // A change must start at an existing item; for the other operations the index is not used.
  if (operation == KDS_LIST_CHANGE && (index < 0 || static_cast<size_t>(index) >= t->items.size())) return RTERROR;
  return guarded([&] {
    g_list.dialog = d;
    g_list.key = t->key;
    g_list.operation = operation;
    g_list.index = index;
    // The old items go at once, but the value is kept until kds_end_list fits it to the new ones.
    if (operation == KDS_LIST_NEW) t->items.clear();
    t->listed = true;
    return RTNORM;
  });
}

int kds_add_list(const char* item) {
  if (!live(g_list.dialog)) return RTERROR;
  // Looked up again by key at each item, as the list in progress keeps no tile pointer.
  KdsTile* t = findTile(g_list.dialog, g_list.key.c_str());
  if (!t) return RTERROR;
  return guarded([&] {
    const std::string text = item ? item : "";
    if (g_list.operation == KDS_LIST_CHANGE) {
      // Each item replaces the next one from the index on; past the end nothing is changed.
      if (g_list.index < 0 || static_cast<size_t>(g_list.index) >= t->items.size()) return RTERROR;
      // The index moves on with each item: changing a, b, c from index 1 with x and y gives a, x,
      // y, and a further item is refused.
      t->items[static_cast<size_t>(g_list.index++)] = text;
    } else {
      t->items.push_back(text);
    }
    return RTNORM;
  });
}

int kds_end_list(void) {
  if (!g_list.dialog) return RTERROR;
  KdsDialog* d = g_list.dialog;
  // Cleared before the checks, so that a failing end still lets the next list begin.
  g_list.dialog = nullptr;
  if (!live(d)) return RTERROR;
  KdsTile* t = findTile(d, g_list.key.c_str());
  if (!t) return RTERROR;
  return guarded([&] {
    // The value keeps the positions that are still items; a popup list shows an item whenever
    // it has one.
    std::vector<int> kept;
    std::istringstream in(t->value);
    std::string word;
    while (in >> word) {
      char* end = nullptr;
      const long i = std::strtol(word.c_str(), &end, 10);
      // With three items, the value "0 5" is reduced to "0".
      if (!*end && i >= 0 && static_cast<size_t>(i) < t->items.size()) kept.push_back(static_cast<int>(i));
    }
    const bool popup = t->kind == "popup_list";
    if (popup && kept.empty() && !t->items.empty()) kept.push_back(0);
    // A popup list shows one item, so "2 1" becomes "2", and an empty value becomes "0" as soon as
    // there are items.
    const size_t shown = popup ? std::min<size_t>(kept.size(), 1) : kept.size();
    std::string value;
    for (size_t k = 0; k < shown; ++k) {
      if (!value.empty()) value += ' ';
      value += std::to_string(kept[k]);
    }
    t->value = value;
    return RTNORM;
  });
}

}  // extern "C"

extern "C" int kds_queueexpr(const char* expression) {
  KvApDocManager* docs = kvDocManagerPtr();
  if (!expression || !docs) return RTERROR;
  KvApDocument* doc = docs->curDocument();
  // Success means that the current document took the text; without a current document the answer
  // is an error.
  return doc && docs->sendStringToExecute(doc, expression, false) ? RTNORM : RTERROR;
}
