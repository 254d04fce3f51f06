// Script functions of the dialogs: the easy dialog, the dialog layer's files and positions,
// slides and the directory lists of list tiles.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/input/dialogs.h"
#include "korvm/input/message_boxes.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"

namespace {

// The top-level arguments of a chain (or of a list's inside).
std::vector<const resbuf*> arguments(const resbuf* rb, const resbuf* end = nullptr) {
  std::vector<const resbuf*> out;
  for (; rb && rb != end && rb->restype != RTLE; rb = mvl_next_element(rb)) out.push_back(rb);
  return out;
}

// The elements of a list argument, or false when it is no list (nil: an empty list).
bool listItems(const resbuf* rb, std::vector<const resbuf*>& items) {
  items.clear();
  if (rb && rb->restype == RTNIL) return true;
  if (!rb || rb->restype != RTLB) return false;
  items = arguments(rb->next);
  return true;
}

bool isInteger(const resbuf* rb) { return rb && (rb->restype == RTSHORT || rb->restype == RTLONG); }
int integer(const resbuf* rb) { return rb->restype == RTSHORT ? rb->resval.i16 : static_cast<int>(rb->resval.i32); }
bool isText(const resbuf* rb) { return rb && rb->restype == RTSTR && rb->resval.str; }
bool isFlag(const resbuf* rb) { return rb && (rb->restype == RTT || rb->restype == RTNIL); }

// An association argument ((KEY value) ...) as key and value pairs; false when it is none.
struct Assoc {
  std::string key;
  const resbuf* value;  // the first element after the key (null: none)
};
bool assocItems(const resbuf* rb, std::vector<Assoc>& out) {
  std::vector<const resbuf*> items;
  if (!listItems(rb, items)) return false;
  for (const resbuf* item : items) {
    if (item->restype != RTLB || !isText(item->next)) return false;
    const resbuf* value = item->next->next;
    if (value && (value->restype == RTLE)) value = nullptr;
    if (value && value->restype == RTDOTE) value = value->next;
    out.push_back({item->next->resval.str, value});
  }
  return true;
}

// The texts of a list value; other elements are skipped.
bool texts(const resbuf* rb, std::vector<std::string>& out) {
  std::vector<const resbuf*> items;
  if (!listItems(rb, items)) return false;
  for (const resbuf* item : items)
    if (isText(item)) out.push_back(item->resval.str);
  return true;
}

std::string joinedTexts(const std::vector<std::string>& parts, const char* separator) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) all += (i ? separator : "") + parts[i];
  if (all.size() > 4095) all.resize(4095);
  return all;
}

// ---- the easy dialog ----

constexpr size_t kMaxButtons = 13;

// (mvldcleasydialog title icon message button ...) or (mvldcleasydialog ((KEY value) ...)) with
// TITLE, ICON, MESSAGE (texts joined by blanks), LINES (texts joined by line breaks), BUTTONS
// (default "OK") and DEFAULT: the button pressed.
int mvldcleasydialog() {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  if (args.empty()) return mvl_returnrserr();
  std::string title, icon, message;
  bool hasTitle = false, hasIcon = false;
  std::vector<std::string> buttons;
  int defaultButton = 1;
  if (args[0]->restype == RTLB) {
    std::vector<Assoc> items;
    if (args.size() != 1 || !assocItems(args[0], items)) return mvl_returnrserr();
    bool hasButtons = false, hasLines = false;
    for (const Assoc& a : items) {
      std::vector<std::string> parts;
      if (strcasecmp(a.key.c_str(), "TITLE") == 0 && isText(a.value)) {
        title = a.value->resval.str;
        hasTitle = true;
      } else if (strcasecmp(a.key.c_str(), "ICON") == 0 && isText(a.value)) {
        icon = a.value->resval.str;
        hasIcon = true;
      } else if (strcasecmp(a.key.c_str(), "MESSAGE") == 0 && texts(a.value, parts)) {
        if (!hasLines) message = joinedTexts(parts, " ");
      } else if (strcasecmp(a.key.c_str(), "LINES") == 0 && texts(a.value, parts)) {
        message = joinedTexts(parts, "\n");
        hasLines = true;
      } else if (strcasecmp(a.key.c_str(), "BUTTONS") == 0 && texts(a.value, buttons)) {
        hasButtons = true;
      } else if (strcasecmp(a.key.c_str(), "DEFAULT") == 0 && a.value && a.value->restype == RTSHORT) {
        defaultButton = a.value->resval.i16;
      } else {
        return mvl_returnrserr();
      }
    }
    if (!hasButtons) buttons = {"OK"};
  } else {
    if (args.size() < 4 || !isText(args[2])) return mvl_returnrserr();
    hasTitle = isText(args[0]);
    if (hasTitle) title = args[0]->resval.str;
    hasIcon = isText(args[1]);
    if (hasIcon) icon = args[1]->resval.str;
    message = args[2]->resval.str;
    for (size_t i = 3; i < args.size(); ++i) {
      if (!isText(args[i])) return mvl_returnrserr();
      buttons.push_back(args[i]->resval.str);
    }
  }
  if (buttons.empty() || buttons.size() > kMaxButtons) return mvl_returnrserr();
  // The buttons, then the message for the "%s": the arguments after the buttons fill the format.
  const char* slot[kMaxButtons + 1] = {};
  for (size_t i = 0; i < buttons.size(); ++i) slot[i] = buttons[i].c_str();
  slot[buttons.size()] = message.c_str();
  int answer = mvl_dcleasydialog(hasTitle ? title.c_str() : nullptr, hasIcon ? icon.c_str() : nullptr, "%s",
                                 static_cast<int>(buttons.size()), defaultButton & 0xF, slot[0], slot[1], slot[2],
                                 slot[3], slot[4], slot[5], slot[6], slot[7], slot[8], slot[9], slot[10], slot[11],
                                 slot[12], slot[13]);
  return mvl_answer(mvl_retint(answer));
}

// ---- the dialog layer ----

// (c:mvldclflush): unloads every dialog file and forgets its dialogs.
int mvldclflush() {
  mvl_set_mvl_trace(1);
  mvl_printf("%s", "\nFlushing...");
  mvl_dcl_unloadall();
  mvl_printf("%s", "\nDone.\n");
  return mvl_answer(mvl_retvoid());
}

// (mvlgetdclfilemodule file): the module the loaded file belongs to, else "mvl".
int mvlgetdclfilemodule() {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  if (args.size() != 1 || !isText(args[0])) return mvl_returnrserr();
  const char* module = mvl_dclfilemodule(args[0]->resval.str);
  return mvl_answer(mvl_retstr(module ? module : "mvl"));
}

// (mvldclload module-or-nil file): the file's id, nil when it cannot be loaded.
int mvldclload() {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  if (args.size() != 2 || !(isText(args[0]) || args[0]->restype == RTNIL) || !isText(args[1]))
    return mvl_returnrserr();
  int id = -1;
  if (mvl_dclload(isText(args[0]) ? args[0]->resval.str : nullptr, args[1]->resval.str, &id) != 1)
    return mvl_answer_nil();
  return mvl_answer(mvl_retint(id));
}

// A point argument of two or three numbers: (x y).
bool pointArgument(const resbuf* rb, double& x, double& y) {
  if (rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT)) {
    x = rb->resval.point[0];
    y = rb->resval.point[1];
    return true;
  }
  std::vector<const resbuf*> items;
  if (!listItems(rb, items) || items.size() < 2 || items.size() > 3) return false;
  double v[2];
  for (int i = 0; i < 2; ++i) {
    if (isInteger(items[static_cast<size_t>(i)])) v[i] = integer(items[static_cast<size_t>(i)]);
    else if (items[static_cast<size_t>(i)]->restype == RTREAL) v[i] = items[static_cast<size_t>(i)]->resval.real;
    else return false;
  }
  x = v[0];
  y = v[1];
  return true;
}

// (mvldclpos file dialog [(x y)]): stores the position (nil), or answers (id (x y)) or (id nil);
// an error for a file not loaded.
int mvldclpos() {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  if (args.size() < 2 || args.size() > 3 || !isText(args[0]) || !isText(args[1])) return mvl_returnrserr();
  double px = -1, py = -2;
  if (args.size() == 3 && !pointArgument(args[2], px, py)) return mvl_returnrserr();
  const char* file = args[0]->resval.str;
  const char* name = args[1]->resval.str;
  int id = -1;
  if (!(px == -1 && py == -2)) {
    if (px < -32768 || px > 32767 || py < -32768 || py > 32767) return mvl_returnrserr();
    int x = static_cast<int>(px), y = static_cast<int>(py);
    if (!mvl_dclfilemodule(file)) return mvl_returnrserr();
    mvl_dclpos2(file, &id, name, &x, &y, 0);
    return mvl_answer_nil();
  }
  if (!mvl_dclfilemodule(file)) return mvl_returnrserr();
  int x = -1, y = -1;
  KvRbChain result;
  if (mvl_dclpos2(file, &id, name, &x, &y, 1) == 1)
    result.reset(kvutBuildList(RTSHORT, id, RTLB, RTSHORT, x, RTSHORT, y, RTLE, 0));
  else
    result.reset(kvutBuildList(RTSHORT, id, RTNIL, 0));
  if (!result) return mvl_returnrserr();
  return mvl_answer_list(result);
}

// ---- slides and directory lists ----

// (mvldcl_showslide file-or-nil x0 y0 width height style): draws into the image being drawn; T
// when the slide was drawn (an empty name clears the slide cache: T).
int mvldcl_showslide() {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  if (args.size() != 6 || !(isText(args[0]) || args[0]->restype == RTNIL) || !isText(args[5])) return mvl_returnrserr();
  for (size_t i = 1; i <= 4; ++i)
    if (!isInteger(args[i])) return mvl_returnrserr();
  int drawn = mvl_dclshowslide(isText(args[0]) ? args[0]->resval.str : nullptr, integer(args[1]), integer(args[2]),
                               integer(args[3]) - 1, integer(args[4]) - 1, args[5]->resval.str);
  return drawn == 1 ? mvl_answer_t() : mvl_answer_nil();
}

struct DirName {
  std::string name, ext;
};

// (mvldcldirc ((KEY value) ...)) and (mvldcldirexc ...): the files or folders of NAME (a folder,
// or one with a pattern) as (index name ...), index the place of DEF or -1; nil when there are
// none. SUF T: names without extension; SUBDIR T: folders; SORT 0 as listed, 1 by name (then
// extension), 2 by extension (then name); CHKVAL T (mvldcldirexc): only valid symbol names.
int directoryList(bool extended) {
  mvl_set_mvl_trace(1);
  std::vector<const resbuf*> args = arguments(mvl_getargs());
  std::vector<Assoc> items;
  if (args.size() != 1 || !assocItems(args[0], items)) return mvl_returnrserr();
  std::string path, def;
  bool hasPath = false, noSuffix = false, folders = false, checkNames = false;
  int sort = 1;
  for (const Assoc& a : items) {
    const char* k = a.key.c_str();
    if (strcasecmp(k, "NAME") == 0 && isText(a.value)) {
      path = a.value->resval.str;
      hasPath = true;
    } else if (strcasecmp(k, "SUF") == 0 && (isFlag(a.value) || !a.value)) {
      noSuffix = a.value && a.value->restype == RTT;
    } else if (strcasecmp(k, "SUBDIR") == 0 && (isFlag(a.value) || !a.value)) {
      folders = a.value && a.value->restype == RTT;
    } else if (strcasecmp(k, "SORT") == 0 && isInteger(a.value) && integer(a.value) >= 0 && integer(a.value) <= 2) {
      sort = integer(a.value);
    } else if (strcasecmp(k, "DEF") == 0 && (isText(a.value) || !a.value || a.value->restype == RTNIL)) {
      def = isText(a.value) ? a.value->resval.str : "";
    } else if (extended && strcasecmp(k, "CHKVAL") == 0 && (isFlag(a.value) || !a.value)) {
      checkNames = a.value && a.value->restype == RTT;
    } else {
      return mvl_returnrserr();
    }
  }
  if (!hasPath) return mvl_returnrserr();
  MvlDirEntry* chain = nullptr;
  std::vector<DirName> names;
  int listed = mvl_direx(path.c_str(), folders ? "D" : "F", &chain);
  try {
    for (MvlDirEntry* e = chain; e; e = e->next) {
      std::string n = e->name;
      if (n.empty() || n[0] == '.') continue;
      size_t dot = n.find_last_of('.');
      DirName d = dot == std::string::npos ? DirName{n, ""} : DirName{n.substr(0, dot), n.substr(dot + 1)};
      names.push_back(std::move(d));
    }
  } catch (...) {
    names.clear();
    listed = 0;
  }
  while (chain) {
    MvlDirEntry* next = chain->next;
    mvl_free(chain);
    chain = next;
  }
  if (listed != 1) return mvl_answer_nil();
  auto byName = [](const DirName& a, const DirName& b) {
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : strcasecmp(a.ext.c_str(), b.ext.c_str()) < 0;
  };
  auto byExt = [](const DirName& a, const DirName& b) {
    int c = strcasecmp(a.ext.c_str(), b.ext.c_str());
    return c != 0 ? c < 0 : strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  };
  if (sort == 1) std::stable_sort(names.begin(), names.end(), byName);
  if (sort == 2) std::stable_sort(names.begin(), names.end(), byExt);
  KvRbChain result;
  KvRbAppender append(result);
  int index = -1, count = 0;
  for (const DirName& d : names) {
    std::string shown = noSuffix || d.ext.empty() ? d.name : d.name + "." + d.ext;
    if (checkNames && kvdbSNValid(shown.c_str(), 0) != RTNORM) continue;
    if (index < 0 && !def.empty() && strcasecmp(shown.c_str(), def.c_str()) == 0) index = count;
    append.append(kvutBuildList(RTSTR, shown.c_str(), 0));
    ++count;
  }
  if (append.failed()) return mvl_returnrserr();
  if (count == 0) return mvl_answer_nil();
  if (!kvutPrependRb(result, kvutBuildList(RTSHORT, index, 0))) return mvl_returnrserr();
  return mvl_answer_list(result);
}

int mvldcldirc() { return directoryList(false); }
int mvldcldirexc() { return directoryList(true); }

const mvl_cmd_descriptor s_dclDescriptors[] = {
    {"mvldcleasydialog", MVL_CMD_LISPFUNC, mvl_guarded<mvldcleasydialog>},
    {"c:mvldclflush", MVL_CMD_LISPFUNC, mvl_guarded<mvldclflush>},
    {"mvlgetdclfilemodule", MVL_CMD_LISPFUNC, mvl_guarded<mvlgetdclfilemodule>},
    {"mvldclload", MVL_CMD_LISPFUNC, mvl_guarded<mvldclload>},
    {"mvldclpos", MVL_CMD_LISPFUNC, mvl_guarded<mvldclpos>},
    {"mvldcl_showslide", MVL_CMD_LISPFUNC, mvl_guarded<mvldcl_showslide>},
    {"mvldcldirc", MVL_CMD_LISPFUNC, mvl_guarded<mvldcldirc>},
    {"mvldcldirexc", MVL_CMD_LISPFUNC, mvl_guarded<mvldcldirexc>},
};
[[maybe_unused]] const bool s_dclAdded = mvl_cmd_add_statics(s_dclDescriptors);

}  // namespace
