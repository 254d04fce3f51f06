// The dialog layer: files, dialog records, the dispatcher and the close discipline.
#include "korvm/input/dialogs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/kved.h"
#include "korvm/app/help.h"
#include "korvm/base/ori2lan.h"
#include "korvm/input/message_boxes.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"

namespace {

// One tile's binding. The key is compared ignoring case, and a second binding for the same key
// does not replace the first but hides it, because the list is searched from its newest entry.
struct TileAction {
  std::string key;
  kds_callback action;
};

// A dialog known by name within its file. The record outlives the dialog on screen: closing resets
// the handle, actions and data but keeps the position for the next mvl_dclnew. It sits in a
// std::list, so pointers to it stay good while other records are added.
struct DialogRecord {
  std::string name;
  int x = -1, y = -1;  // remembered position, -1 -1: none
  // Non-null only between mvl_dclnew and the close. recordOf searches by it, and mvl_dclstart
  // takes a handle still set after the run as a sign of a wrong close.
  kds_hdlg open = nullptr;
  kds_callback defaultAction = nullptr;
  std::list<TileAction> actions;  // newest first
  // Borrowed from the caller of mvl_dclsetdata; the layer drops the pointer at the close and frees
  // nothing.
  void* data = nullptr;
};

struct FileRecord {
  std::string name;    // without ".dcl"
  std::string module;  // at most 7 characters, "mvl" by default
  // The host's number for the loaded file, by which mvl_dclnew finds this record.
  int id = -1;
  std::list<DialogRecord> dialogs;
};

std::list<FileRecord>& files() {  // newest first
  static std::list<FileRecord> f;
  return f;
}
// One status shared by all dialogs: mvl_dcldone and mvl_dclterm write it, and the dispatcher
// passes it to the host once the running action has returned.
int g_closeStatus = 0;

constexpr size_t kMaxKey = 31;

void putShort(const char* symbol, int value) {
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = static_cast<int16_t>(value);
  kvedPutSym(symbol, &rb);
}

void putNil(const char* symbol) { kvedPutSym(symbol, nullptr); }

void putT(const char* symbol) {
  resbuf rb{};
  rb.restype = RTT;
  kvedPutSym(symbol, &rb);
}

// The short value of a script symbol, or false when it holds no short.
bool getShort(const char* symbol, int& value) {
  KvRbChain rb;
  // A symbol of another type counts as not set, and value then keeps what the caller put there.
  bool found = kvedGetSym(symbol, rb.out()) == RTNORM && rb && rb->restype == RTSHORT;
  if (found) value = rb->resval.i16;
  return found;
}

bool symbolIsT(const char* symbol) {
  KvRbChain rb;
  return kvedGetSym(symbol, rb.out()) == RTNORM && rb && rb->restype == RTT;
}

DialogRecord* recordOf(kds_hdlg dialog) {
  // Closed records hold a null handle, so without this test a null dialog would match the first
  // closed one.
  if (!dialog) return nullptr;
  for (FileRecord& f : files())
    for (DialogRecord& d : f.dialogs)
      if (d.open == dialog) return &d;
  return nullptr;
}

// Finds the owner by the record's address, not by its name, since two files may hold dialogs of
// the same name.
FileRecord* fileOf(const DialogRecord* record) {
  for (FileRecord& f : files())
    for (DialogRecord& d : f.dialogs)
      if (&d == record) return &f;
  return nullptr;
}

std::string configText(const std::string& path) {
  const char* value = static_cast<const char*>(mvl_cfgget(nullptr, path.c_str()));
  return value ? value : "";
}

// A folder and a name joined and normalised ('/' separators); empty when it does not fit.
std::string joined(const std::string& folder, const std::string& name) {
  // The 2 covers a separator and the terminating zero: 300 and 209 characters give 511 and pass,
  // 300 and 210 give 512 and yield an empty text.
  if (folder.size() + name.size() + 2 > 511) return "";
  std::string both = folder;
  // An empty folder gets no separator; "/" before the name would turn a relative path into one
  // from the root.
  if (!both.empty() && both.back() != '/' && both.back() != '\\') both += '/';
  both += name;
  char* normed = nullptr;
  // The result is copied into out before the buffer is released. When normalising fails, the plain
  // joined path is used.
  std::string out = mvl_os_norm(both.c_str(), nullptr, 0, &normed) && normed ? normed : both;
  mvl_free(normed);
  return out;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A generated file that is there and not older than its original and table (an update of the
// program brings newer ones: the user's file is generated again).
bool upToDate(const std::string& generated, const std::string& sourceBase) {
  struct stat g{}, src{};
  if (::stat(generated.c_str(), &g) != 0 || !S_ISREG(g.st_mode)) return false;
  // A source that is missing does not make the generated file stale, and neither does an equal
  // time; only a strictly newer ".dd" or ".dat" does.
  for (const char* ext : {".dd", ".dat"})
    if (::stat((sourceBase + ext).c_str(), &src) == 0 && src.st_mtime > g.st_mtime) return false;
  return true;
}

// Generates target from the original and table of sourceBase in the module's language.
bool generate(const std::string& module, const std::string& sourceBase, const std::string& target) {
  // The module's own language setting wins; the one of "mvl" is the fallback.
  std::string language = configText(module + "@system@language");
  if (language.empty()) language = configText("mvl@system@language");
  // The part up to and including the last slash: "a/b/x.dcl" gives "a/b/". Without a slash, npos +
  // 1 wraps to 0, the folder is empty and no directory is made.
  std::string folder = target.substr(0, target.find_last_of('/') + 1);
  if (!folder.empty()) mvl_osmd(folder.c_str());
  std::string lang = "/L=" + language, table = "/F=" + sourceBase + ".dat";
  int code = mvl_ori2lan((sourceBase + ".dd").c_str(), target.c_str(), lang.c_str(), table.c_str(), "/Q", nullptr,
                         nullptr, nullptr, nullptr);
  // The generator's -1 is accepted like 0; any other code makes mvl_dclload give up.
  return code == 0 || code == -1;
}

// The reload wish: only while no dialog is active.
bool reloadWish() {
  // Tested first, so an active dialog overrules both switches below. A "!" before the file name
  // does not pass through here and reloads regardless.
  resbuf cmd{};
  if (kvedGetVar("CMDACTIVE", &cmd) == RTNORM && cmd.restype == RTSHORT && (cmd.resval.i16 & 8)) return false;
  if (mvl_get_prog_info() & 0x20) return true;
  const int16_t* reload = static_cast<const int16_t*>(mvl_cfgget(nullptr, "mvl@debug@dclreload"));
  return reload && *reload != 0;
}

void helpAction(kds_callback_packet* packet);

// Every tile's action: the tile's own, else the dialog's default one; then the close the
// action asked for.
void dispatcher(kds_callback_packet* packet) {
  try {
    // Null when mvl_dclnew could not make a record. No action runs then, but a close request is
    // still obeyed below.
    DialogRecord* record = recordOf(packet->dialog);
    if (record) {
      // The pointer is copied out before the call, so the action may rebind tiles without
      // disturbing the search. A tile bound to a null action stays silent: it does not fall back
      // to the default one.
      kds_callback action = record->defaultAction;
      for (const TileAction& a : record->actions)
        if (packet->tile && strcasecmp(a.key.c_str(), packet->tile) == 0) {
          action = a.action;
          break;
        }
      if (action) action(packet);
    }
    int close = 0;
    if (!getShort("mvldclwinclose", close)) return;
    // A request of 1 is used up here and closes one dialog. A 2 from mvl_dclterm stays, so when
    // dialogs are nested the outer one closes too as soon as its own action returns, unless
    // mvl_dclnew has cleared the symbol meanwhile.
    if (close == 1) putShort("mvldclwinclose", 0);
    if (close <= 0) return;
    int x = -1, y = -1;
    kds_done_positioned_dialog(packet->dialog, g_closeStatus, &x, &y);
    record = recordOf(packet->dialog);  // the action may have closed it already
    if (!record) return;
    // Status 0, the usual cancel, leaves the earlier remembered position alone; 1, -1 and -2 all
    // store the new one.
    if (g_closeStatus != 0) {
      record->x = x;
      record->y = y;
    }
    // Clearing the handle marks the close as a proper one; mvl_dclstart shows its error box when
    // it still finds the record.
    record->open = nullptr;
    record->actions.clear();
    record->defaultAction = nullptr;
    record->data = nullptr;
  } catch (...) {
    // out of memory: the dialog stays as it was
  }
}

void helpAction(kds_callback_packet* packet) {
  DialogRecord* record = recordOf(packet->dialog);
  if (!record) return;
  FileRecord* file = fileOf(record);
  // The module is empty only when the file was loaded with an empty module name; a null module is
  // recorded as "mvl".
  if (file && !file->module.empty())
    mvl_help_formod(record->name.c_str(), file->module.c_str());
  else
    mvl_help(record->name.c_str(), nullptr);
}

// A file name as the records keep it: without a leading "!" and without ".dcl".
std::string baseName(const char* file) {
  std::string name = file;
  if (!name.empty() && name[0] == '!') name.erase(0, 1);
  // Cuts at the first ".dcl" in exactly this case: "a.dcl.old" becomes "a", while "A.DCL" stays
  // whole.
  if (size_t dot = name.find(".dcl"); dot != std::string::npos) name.erase(dot);
  return name;
}

std::string lowered(const char* text) {
  std::string s = text;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // characters beyond ASCII have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether a tile list is pairs of a text key and a value.
bool wellFormed(const resbuf* list) {
  // Stepping by two nodes is possible because the body has already returned when a key has no
  // value node. An empty list is well formed.
  for (const resbuf* rb = list; rb; rb = rb->next->next)
    if (rb->restype != RTSTR || !rb->resval.str || !rb->next) return false;
  return true;
}

// The tiles of a point's coordinates, after its key.
const char* const kAxes[3] = {"_x", "_y", "_z"};

// Every tile of a short dialog: the record's tile callback first (0 stops), then help, accept
// (the check, then the values read back) and cancel.
void shortAction(kds_callback_packet* packet) {
  // The record reaches this callback as the dialog's data, so nothing happens for a tile until
  // mvl_dclshort has called mvl_dclsetdata.
  auto* record = static_cast<MvlDclShort*>(mvl_dclgetdata(packet->dialog));
  if (!record || !packet->tile) return;
  if (record->tile && record->tile(packet->tile, record, packet) == 0) return;
  if (strcasecmp(packet->tile, "help") == 0) {
    mvl_help(record->dialog, record->help ? record->help : "mvl");
  } else if (strcasecmp(packet->tile, "accept") == 0) {
    // A refusing check returns before the values are read, so the caller's list stays unchanged
    // while the dialog remains open.
    if (record->accept && record->accept(record, packet->dialog) == 0) return;
    if (record->values) mvl_dclget(packet->dialog, record->values);
    mvl_dcldone(packet->dialog, 1);
  } else if (strcasecmp(packet->tile, "cancel") == 0) {
    mvl_dcldone(packet->dialog, 0);
  }
}

int load(const std::string& path, int* id) {
  return kds_load_dialog(path.c_str(), id) == RTNORM ? 1 : 0;
}

// A file that cannot be had: the dialog that was to come from it is not shown, and the host
// drops the answers queued for it (a file the host refuses is dropped by the host).
int notLoaded(const std::string& name, const char* why) {
  kvedDialogAnswersDrop("DCL", name, why);
  return 0;
}

}  // namespace

extern "C" {

const char* mvl_dclgetcurlangdir(const char*) { return ""; }

// Brings the generated file up to date first, then looks for a loaded record, and asks the host to
// load only when there is none or a reload is wanted. On failure *id stays -1.
int mvl_dclload(const char* module, const char* file, int* id) {
  if (id) *id = -1;
  if (!file || !id) return 0;
  try {
    bool reload = reloadWish();
    std::string name = file;
    if (!name.empty() && name[0] == '!') {
      reload = true;
      name.erase(0, 1);
    }
    name = baseName(name.c_str());
    // The cut comes before any use, so the configuration paths and the record see the same name:
    // "abcdefghij" becomes "abcdefg" everywhere.
    std::string moduleName = module ? std::string(module).substr(0, 7) : "";
    std::string localised;
    if (module) {
      std::string userDir = configText(moduleName + "@paths@?dclpath");
      std::string sourceDir = configText(moduleName + "@paths@dclpath");
      localised = joined(userDir + mvl_dclgetcurlangdir(module), name + ".dcl");
      std::string sourceBase = joined(sourceDir, name);
      if (localised.empty() || sourceBase.empty()) return notLoaded(name, "the dialog paths are too long");
      if (!upToDate(localised, sourceBase)) {
        if (!generate(moduleName, sourceBase, localised)) return notLoaded(name, "the dialog file could not be made");
        // The shared definitions the module's files include.
        std::string shared = joined(userDir + mvl_dclgetcurlangdir(module), "mavren.dcl");
        std::string sharedBase = joined(sourceDir, "mavren");
        if (!upToDate(shared, sharedBase) && !generate(moduleName, sharedBase, shared))
          return notLoaded(name, "the dialog file could not be made");
      }
    } else {
      localised = name + ".dcl";
      if (!exists(localised)) return notLoaded(name, "no such dialog file");
    }
    for (auto it = files().begin(); it != files().end(); ++it) {
      // The match is on the file name alone, ignoring case, so a name has one record whichever
      // module asked for it.
      if (strcasecmp(it->name.c_str(), name.c_str()) != 0) continue;
      if (!reload) {
        *id = it->id;
        return 1;
      }
      // Reloaded: the old record goes (a failed load leaves no record naming an unloaded file).
      kds_unload_dialog(it->id);
      // The erase also forgets the remembered positions of the file's dialogs. It invalidates the
      // iterator, so the loop must end right after it.
      files().erase(it);
      break;
    }
    int loaded = -1;
    if (!load(localised, &loaded)) return 0;
    FileRecord record;
    record.name = name;
    record.module = module ? moduleName : "mvl";
    record.id = loaded;
    files().push_front(std::move(record));
    *id = loaded;
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_dclnew(const char* name, int id, kds_callback defaultAction, kds_hdlg* dialog) {
  if (dialog) *dialog = nullptr;
  if (!name || !dialog) return RTERROR;
  // Requests left from an earlier dialog are cleared before this one exists; a leftover 2 would
  // otherwise close it at its first tile action.
  putNil("mvldclaus");
  putNil("mvldclwinclose");
  DialogRecord* record = nullptr;
  try {
    for (FileRecord& f : files())
      if (f.id == id) {
        // Dialog names are compared exactly, unlike file names and tile keys.
        for (DialogRecord& d : f.dialogs)
          if (d.name == name) record = &d;
        if (!record) {
          f.dialogs.emplace_back();
          record = &f.dialogs.back();
          record->name = name;
        }
      }
  } catch (...) {
    record = nullptr;  // the dialog is still made, unknown to the layer
  }
  // A value of -1 in either coordinate means no usable position, and the host then places the
  // dialog itself.
  int status = record && record->x != -1 && record->y != -1
                   ? kds_new_positioned_dialog(name, id, dispatcher, record->x, record->y, dialog)
                   : kds_new_dialog(name, id, dispatcher, dialog);
  if (status != RTNORM) return status;
  // The handle is recorded only after the host has made the dialog. The help binding below depends
  // on this order, because mvl_dclaction refuses a handle that recordOf cannot find.
  if (record) {
    record->open = *dialog;
    record->defaultAction = defaultAction;
    record->actions.clear();
    record->data = nullptr;
  }
  // The result is ignored, so a dialog without a help tile still counts as created.
  mvl_dclaction(*dialog, "help", helpAction);
  return status;
}

int mvl_dclaction(kds_hdlg dialog, const char* key, kds_callback action) {
  if (!key) return 3;
  int platform = mvl_os_platform();
  // On these two platforms the help tile is greyed out instead of bound, and the caller still gets
  // RTNORM.
  if (strcasecmp(key, "help") == 0 && (platform == 3 || platform == 4)) {
    kds_mode_tile(dialog, key, KDS_MODE_DISABLE);
    return RTNORM;
  }
  DialogRecord* record = recordOf(dialog);
  if (!record || std::strlen(key) > kMaxKey) return 3;
  // The host is always given the dispatcher; the real action is kept in the record, where the
  // dispatcher looks it up. A tile the host refuses leaves the record unchanged.
  int status = kds_action_tile(dialog, key, dispatcher);
  if (status != RTNORM) return status;
  try {
    record->actions.push_front({key, action});
  } catch (...) {
    return 3;
  }
  return status;
}

int mvl_dclstart(kds_hdlg dialog, int* status) {
  mvl_dclshowslide("", 0, 0, 0, 0, nullptr);  // a library may have changed since the last dialog
  int result = kds_start_dialog(dialog, status);
  // A record found after the run means the dispatcher did not close the dialog. It is reset before
  // the box appears, so that the next mvl_dclnew starts from a clean record.
  if (DialogRecord* record = recordOf(dialog)) {
    record->open = nullptr;
    record->actions.clear();
    record->defaultAction = nullptr;
    record->data = nullptr;
    mvl_dcleasydialog("DEBUG ERROR", "bomb",
                      "BUG: The dialog was not closed with mvl_dcldone()! It is also possible that you have no callback "
                      "for 'Cancel'. Dialogs MUST be closed with mvl_dcldone() at all times!",
                      1, 1, "I understand");
  }
  // The abandon symbol overrules whatever status the host reported, which lets callers of nested
  // dialogs see -2 and stop as well.
  if (symbolIsT("mvldclaus") && status) *status = -2;
  return result;
}

// Only posts the request: the rest of the action still runs with its tiles readable, and the last
// call before it returns decides the status. The handle is ignored; the dialog whose action is
// running is the one that closes.
int mvl_dcldone(kds_hdlg, int status) {
  mvl_dclshowslide("", 0, 0, 0, 0, nullptr);
  putShort("mvldclwinclose", 1);
  g_closeStatus = status;
  return 1;
}

// Nothing closes at once. The request is met when the dispatcher next finishes a tile action.
int mvl_dclterm(int flag) {
  if (flag) {
    putT("mvldclaus");
    g_closeStatus = -2;
  } else {
    g_closeStatus = -1;
  }
  putShort("mvldclwinclose", 2);
  return 1;
}

int mvl_dclsetdata(kds_hdlg dialog, void* data) {
  DialogRecord* record = recordOf(dialog);
  if (!record) return 0;
  record->data = data;
  return 1;
}

// Null means either an unknown dialog or one without data.
void* mvl_dclgetdata(kds_hdlg dialog) {
  DialogRecord* record = recordOf(dialog);
  return record ? record->data : nullptr;
}

int mvldial_cancel(kds_callback_packet* packet) { return mvl_dcldone(packet ? packet->dialog : nullptr, 0); }

int mvldial_ok(kds_callback_packet* packet) { return mvl_dcldone(packet ? packet->dialog : nullptr, 1); }

int mvl_dclpos2(const char* file, int* id, const char* name, int* x, int* y, int get) {
  if (!id || !name || !x || !y) return 0;
  try {
    FileRecord* record = nullptr;
    for (FileRecord& f : files()) {
      // A given file name takes precedence, and *id is then output only; without one, *id selects
      // the file.
      if (file ? strcasecmp(f.name.c_str(), baseName(file).c_str()) == 0 : f.id == *id) {
        record = &f;
        break;
      }
    }
    if (!record) return 0;
    *id = record->id;
    DialogRecord* dialog = nullptr;
    for (DialogRecord& d : record->dialogs)
      if (d.name == name) dialog = &d;
    if (get) {
      if (!dialog || (dialog->x == -1 && dialog->y == -1)) return 0;
      *x = dialog->x;
      *y = dialog->y;
      return 1;
    }
    // Since -1 marks an unset coordinate, a pair such as -1, 40 is refused.
    if (*x == -1 || *y == -1) return 0;
    // A position may be stored before the dialog was ever opened; mvl_dclnew later finds this
    // record by name and uses it.
    if (!dialog) {
      record->dialogs.emplace_back();
      dialog = &record->dialogs.back();
      dialog->name = name;
    }
    dialog->x = *x;
    dialog->y = *y;
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_dclpos(int* id, const char* name, int* x, int* y, int get) { return mvl_dclpos2(nullptr, id, name, x, y, get); }

// The text returned belongs to the file's record and is valid only until that file is reloaded or
// all files are unloaded.
const char* mvl_dclfilemodule(const char* file) {
  if (!file) return nullptr;
  try {
    std::string name = baseName(file);
    for (const FileRecord& f : files())
      if (strcasecmp(f.name.c_str(), name.c_str()) == 0) return f.module.c_str();
  } catch (...) {
  }
  return nullptr;
}

int mvl_dclset(kds_hdlg dialog, const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next->next) {
    // Pairs before the faulty one have already been set when this returns 0; mvl_dclshort checks
    // the whole list beforehand for that reason.
    if (rb->restype != RTSTR || !rb->resval.str || !rb->next) return 0;
    std::string key = lowered(rb->resval.str);
    const resbuf* value = rb->next;
    char text[64];
    switch (value->restype) {
      case RTREAL:
        // "%g" keeps six significant digits: 1234567.0 is shown as 1.23457e+06, and mvl_dclget
        // would read it back as 1234570.
        std::snprintf(text, sizeof text, "%g", value->resval.real);
        kds_set_tile(dialog, key.c_str(), text);
        break;
      case RTPOINT:
      case RT3DPOINT:
        // The key "pt" with 1.5, 2, 0 sets pt_x to "1.5", pt_y to "2" and pt_z to "0". The z tile
        // is also tried for a 2D point, and the host's status is not looked at.
        for (int i = 0; i < 3; ++i) {
          std::snprintf(text, sizeof text, "%g", value->resval.point[i]);
          kds_set_tile(dialog, (key + kAxes[i]).c_str(), text);
        }
        break;
      case RTSHORT:
        std::snprintf(text, sizeof text, "%d", value->resval.i16);
        kds_set_tile(dialog, key.c_str(), text);
        break;
      case RTSTR:
        kds_set_tile(dialog, key.c_str(), value->resval.str ? value->resval.str : "");
        break;
      case RTNIL:
        kds_mode_tile(dialog, key.c_str(), KDS_MODE_DISABLE);
        break;
      default:
        mvl_dclerror("mvl_dclset", "Bad resbuf type received");
        break;
    }
  }
  return 1;
}

int mvl_dclget(kds_hdlg dialog, resbuf* list) {
  for (resbuf* rb = list; rb; rb = rb->next->next) {
    if (rb->restype != RTSTR || !rb->resval.str || !rb->next) return 0;
    std::string key = lowered(rb->resval.str);
    resbuf* value = rb->next;
    char text[128];
    switch (value->restype) {
      case RTREAL: {
        double v = 0;
        // A leading number is enough, so "12abc" gives 12. A failure turns the node into nil,
        // which makes mvl_dclset disable the tile if the same list is used again.
        if (kds_get_tile(dialog, key.c_str(), text, sizeof text) == RTNORM && std::sscanf(text, "%lg", &v) == 1)
          value->resval.real = v;
        else
          value->restype = RTNIL;
        break;
      }
      case RTPOINT:
      case RT3DPOINT: {
        // Starting from the old coordinates keeps the old z when the dialog has no z tile.
        double p[3] = {value->resval.point[0], value->resval.point[1], value->resval.point[2]};
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
          bool present = kds_get_tile(dialog, (key + kAxes[i]).c_str(), text, sizeof text) == RTNORM;
          if (i == 2 && !present) break;  // a 2D point's dialog has no z tile
          ok = present && std::sscanf(text, "%lg", &p[i]) == 1;
        }
        // The point is written only when every coordinate present was readable: x "3" with y "abc"
        // changes no coordinate and turns the node into nil.
        if (ok)
          for (int i = 0; i < 3; ++i) value->resval.point[i] = p[i];
        else
          value->restype = RTNIL;
        break;
      }
      case RTSHORT: {
        short v = 0;
        if (kds_get_tile(dialog, key.c_str(), text, sizeof text) == RTNORM && std::sscanf(text, "%hd", &v) == 1)
          value->resval.i16 = v;
        else
          value->restype = RTNIL;
        break;
      }
      case RTSTR: {
        // Unlike a number, a text whose tile cannot be read keeps its old value.
        if (kds_get_tile(dialog, key.c_str(), text, sizeof text) != RTNORM) break;
        // The copy is made before the old text is freed, so running out of memory leaves the list
        // intact. The old text must come from malloc, since std::free releases it.
        char* copy = strdup(text);
        if (!copy) return 0;
        std::free(value->resval.str);
        value->resval.str = copy;
        break;
      }
      case RTNIL:
        break;
      default:
        mvl_dclerror("mvl_dclget", "Bad resbuf type received");
        break;
    }
  }
  return 1;
}

const resbuf* mvl_dclassoc(const resbuf* list, const char* key) {
  if (!key) return nullptr;
  // Only the key positions are compared, so a text value that happens to equal the key is not
  // taken for it. The result points into the caller's list.
  for (const resbuf* rb = list; rb && rb->next; rb = rb->next->next)
    if (rb->restype == RTSTR && rb->resval.str && strcasecmp(rb->resval.str, key) == 0) return rb->next;
  return nullptr;
}

int mvl_dclshort(MvlDclShort* record) {
  if (!record || !record->file || !record->dialog) return 0;
  int id = -1;
  if (mvl_dclload(record->module ? record->module : "mvl", record->file, &id) != 1) return 0;
  // Checked before the dialog is created, so that a bad list does not leave behind a dialog that
  // is never started.
  if (!wellFormed(record->values)) return 0;
  kds_hdlg dialog = nullptr;
  if (mvl_dclnew(record->dialog, id, shortAction, &dialog) != RTNORM) return 0;
  // Hides the help action mvl_dclnew has just bound, so help also passes through the record's tile
  // callback and uses its own help key.
  mvl_dclaction(dialog, "help", shortAction);
  if (record->values) mvl_dclset(dialog, record->values);
  // Must come before the start, because shortAction ignores every tile while the dialog has no
  // data. The caller's record has to live until the dialog ends.
  mvl_dclsetdata(dialog, record);
  mvldial_dia(dialog);
  if (record->init) record->init(nullptr, record, nullptr);
  int status = 0;
  if (mvl_dclstart(dialog, &status) != RTNORM) return 0;
  // 0 is both cancel and failure, 1 is accept; a tile callback may close with a status of its own,
  // and -2 means the dialogs were abandoned.
  return status;
}

// Remembered positions go with the records, and texts obtained from mvl_dclfilemodule become
// invalid.
void mvl_dcl_unloadall(void) {
  for (const FileRecord& f : files()) kds_unload_dialog(f.id);
  files().clear();
}

}  // extern "C"
