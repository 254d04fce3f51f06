// Script functions over the framework's configuration service: read, write, create and remove
// keys by path, write and read configuration files, trigger the service's update and list an
// application into a text file. The reactor of the unit keeps the service's configuration
// references right after the host's undo commands and hands a drawing's old configuration tree
// to the other reactors when the drawing starts up.
//
// Paths are given as components, strings or 16-bit integers (an integer stands for its decimal
// text), each looked up relative to the object the one before found, the first relative to the
// root; a component may itself join several names with "@". (mvlcfgget "mvl@oswiz" "UseFilter")
// and (mvlcfgget "mvl@oswiz@UseFilter") read the same key.
//
// Keyword options are one list of (KEY value ...) sublists, as the keyword parser reads them:
//   (mvlcfgnew "mvl@temp" "mykey" '(("TYPE" "MvlCfgString") ("SILENT" T)))
//   (mvlcfgwf '(("FNAME" "oswiz.cfg") ("MOD" "mvl" "oswiz") ("SELECT" 1)))
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_names.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/startup_document.h"
#include "korvm/base/getargs.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/cfg/mvl_cfg.h"
#include "siblings/knvutil15/knvutil15.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace {

// The section of "mvl@temp@mvlscr": keys made in it may hold "@" in their names, except the
// keys "CO" and "PATH" of its own sub-sections.
constexpr char kScriptSection[] = "mvl@temp@mvlscr";
constexpr size_t kScriptSectionLength = sizeof kScriptSection - 1;

bool isComponent(const resbuf* rb) { return rb && ((rb->restype == RTSTR && rb->resval.str) || rb->restype == RTSHORT); }

// The text of a path component.
std::string componentText(const resbuf* rb) {
  if (rb->restype == RTSHORT) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", rb->resval.i16);
    return text;
  }
  return rb->resval.str;
}

// Resolves the path components from rb up to stop (exclusive) or the first element that is no
// component, whichever comes first: the object found by the last one (null, the root, without
// any). resolved is false when a lookup gave nothing.
MvlCfgObject* resolvePath(const resbuf* rb, const resbuf* stop, int32_t* extra, bool& resolved) {
  MvlCfgObject* found = nullptr;
  resolved = true;
  for (; rb != stop && isComponent(rb); rb = rb->next) {
    found = mvl_cfggetat_intern(found, componentText(rb).c_str(), extra);
    if (!found) {
      resolved = false;
      return nullptr;
    }
  }
  return found;
}

// A keyword's value list, copied by the keyword parser: whether it was given, and as T.
struct KeywordFlag {
  KvRbChain value;
  bool given() const { return static_cast<bool>(value); }
  bool isT() const { return value && value->restype == RTT; }
  bool isNil() const { return value && value->restype == RTNIL; }
};

// ---------------------------------------------------------------------------------------------
// (mvlcfgupd [mode]): the service's update with the mode (missing or negative: 0); the mode in
// force before.
int mvlcfgupd() {
  resbuf* cursor = mvl_getargs();
  int position = 0;
  int16_t mode = 0;
  if (mvl_init_getargs(&position, &cursor, RTSHORT + kArgOptional, &mode, kArgEnd) == 0) return mvl_returnrserr();
  if (mode < 0) mode = 0;
  return mvl_answer(mvl_retint(mvl_cfgupd(mode)));
}

// (mvlcfgget component ...): the value, a list, or nil when the path does not resolve. The
// service's properties are switched for the read and given back on every path.
int mvlcfgget() {
  mvl_set_mvl_trace(1);
  struct Properties {
    uint16_t kept = mvl_cfgproperties(0, 0);
    Properties() { mvl_cfgproperties(1, 4); }
    ~Properties() { mvl_cfgproperties(kept, 0xFFFF); }
  } properties;
  const resbuf* args = mvl_getargs();
  if (!args) return mvl_returnrserr();
  int32_t extra = 0;
  bool resolved = false;
  MvlCfgObject* object = resolvePath(args, nullptr, &extra, resolved);
  if (!object) return mvl_answer_nil();
  KvRbChain data;
  if (mvl_getlispdata(object, data.out()) != 1) return mvl_returnrserr();
  if (data && !data->next) return mvl_answer(mvl_retval(data.get()));
  return mvl_answer_list(data);
}

// (mvlcfgset component ... value): T when stored; nil when the path does not resolve or the
// service refuses the value.
int mvlcfgset() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  if (!args) return mvl_returnrserr();
  const resbuf* last = args;
  for (const resbuf* a = mvl_next_element(args); a; a = mvl_next_element(a)) last = a;
  bool resolved = false;
  MvlCfgObject* object = resolvePath(args, last, nullptr, resolved);
  if (!object) return mvl_answer_nil();
  // A list value goes to the service without its opening list marker.
  const resbuf* value = last->restype == RTLB ? last->next : last;
  if (!value || mvl_setlispdata(object, value) != 1) return mvl_answer_nil();
  return mvl_answer_t();
}

// (mvlcfgdel component ...): removes the object; a path that does not resolve does nothing.
int mvlcfgdel() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  if (!args) return mvl_returnrserr();
  bool resolved = false;
  if (MvlCfgObject* object = resolvePath(args, nullptr, nullptr, resolved)) mvl_cfgdel(object);
  return mvl_answer(mvl_retvoid());
}

// The last path component of mvlcfgnew split into the section part (empty: none) and the name
// of the key or section to make.
void splitLast(const std::string& last, std::string& section, std::string& name) {
  size_t at = last.rfind('@');
  // Keys of the script section may hold "@" themselves; its sub-sections' keys CO and PATH are
  // made in those sub-sections. The rule needs the section's own "@" after its name: a name that
  // merely begins with the section's (its own "mvl@temp@mvlscr", or "mvl@temp@mvlscr2@a") is
  // split as any other.
  if (last.size() > kScriptSectionLength && last.compare(0, kScriptSectionLength, kScriptSection) == 0 &&
      last[kScriptSectionLength] == '@') {
    const std::string tail = last.substr(at + 1);
    if (tail != "CO" && tail != "PATH") {
      section = kScriptSection;
      name = last.substr(kScriptSectionLength + 1);
      return;
    }
  }
  if (at == std::string::npos) {
    section.clear();
    name = last;
  } else {
    section = last.substr(0, at);
    name = last.substr(at + 1);
  }
}

// (mvlcfgnew component ... [options]): makes a key or section. Options: (TYPE class)
// (MOVE sibling) (SILENT flag) (DWG flag) (CFG flag). With SILENT T: T or nil; otherwise no
// value, and an error when nothing was made.
int mvlcfgnew() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!isComponent(args)) {
    mvl_retvoid();
    return mvl_returnrserr();
  }
  const char* type = nullptr;
  const char* move = nullptr;
  KeywordFlag silent, dwg, cfg;
  for (const resbuf* a = mvl_next_element(args); a; a = mvl_next_element(a)) {
    if (a->restype != RTLB) continue;
    resbuf* options = const_cast<resbuf*>(a);
    const char* failKey = nullptr;
    short r = mvl_init_getassocargs(&failKey, &options, "TYPE", RTSTR + kArgOptional, &type, "MOVE",
                                    RTSTR + kArgOptional, &move, "SILENT", kKeyOptList, silent.value.out(), "DWG",
                                    kKeyOptList, dwg.value.out(), "CFG", kKeyOptList, cfg.value.out(), nullptr);
    if (r != 1 && r != 2) {
      mvl_retvoid();
      return mvl_returnrserr();
    }
    break;
  }
  MvlCfgNewReq request{nullptr, move, type, 0, 0};
  for (const KeywordFlag* f : {&dwg, &cfg}) {
    const uint16_t bit = f == &dwg ? MVLCFG_DWG : MVLCFG_CFG;
    if (f->isNil()) request.clear |= bit;
    else if (f->given()) request.set |= bit;
  }

  // The path: every component but the last, then the last one's section part.
  const resbuf* lastComponent = args;
  while (isComponent(lastComponent->next)) lastComponent = lastComponent->next;
  std::string section, name;
  splitLast(componentText(lastComponent), section, name);
  MvlCfgObject* parent = nullptr;
  bool found = true;
  for (const resbuf* c = args; c != lastComponent && found; c = c->next)
    found = (parent = mvl_cfggetat(parent, componentText(c).c_str())) != nullptr;
  if (found && !section.empty()) found = (parent = mvl_cfggetat(parent, section.c_str())) != nullptr;
  request.name = name.c_str();
  const bool made = found && mvl_cfgnew(parent, &request) != nullptr;

  if (silent.isT()) return made ? mvl_answer_t() : mvl_answer_nil();
  mvl_retvoid();
  return made ? mvl_returnrsrslt() : mvl_returnrserr();
}

// The object a file function works on, from its MOD list (released here); null when the path
// does not resolve.
MvlCfgObject* modObject(KvRbChain& mod) {
  bool resolved = false;
  MvlCfgObject* object = resolvePath(mod.get(), nullptr, nullptr, resolved);
  mod.reset();
  return resolved ? object : nullptr;
}

// (mvlcfgwf/mvlcfgwff ((FNAME name) (MOD component ...) [(SECTION path)] [(SELECT n)])): writes
// the object's tree (or the part under SECTION); T when written.
int writeFile(int (*write)(MvlCfgObject*, const MvlCfgWriteReq*)) {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  if (!arg) return mvl_returnrserr();
  const char* failKey = nullptr;
  char* fname = nullptr;
  char* section = nullptr;
  int16_t select = 0;
  KvRbChain mod;
  short r = mvl_init_getassocargs(&failKey, &arg, "FNAME", RTSTR, &fname, "MOD", kKeyList, mod.out(), "SECTION",
                                  RTSTR + kArgOptional, &section, "SELECT", RTSHORT + kArgOptional, &select, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  MvlCfgObject* object = modObject(mod);
  if (!object) return mvl_returnrserr();
  MvlCfgWriteReq request{fname, 0, section, select};
  return write(object, &request) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlcfgwf() { return writeFile(mvl_cfgwf); }
int mvlcfgwff() { return writeFile(mvl_cfgwf_file); }

// (mvlcfgrf/mvlcfgrff ((FNAME name) (MOD component ...) [(NOMSG flag)] [(UPDATE flag)])):
// reads a file into the object; T when read.
int readFile(int (*read)(MvlCfgObject*, const MvlCfgReadReq*)) {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  if (!arg) return mvl_returnrserr();
  const char* failKey = nullptr;
  char* fname = nullptr;
  KvRbChain mod;
  KeywordFlag nomsg, update;
  short r = mvl_init_getassocargs(&failKey, &arg, "FNAME", RTSTR, &fname, "MOD", kKeyList, mod.out(), "NOMSG",
                                  kKeyOptList, nomsg.value.out(), "UPDATE", kKeyOptList, update.value.out(), nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  MvlCfgObject* object = modObject(mod);
  if (!object) return mvl_returnrserr();
  MvlCfgReadReq request{fname, 0, 0, 0, (update.isT() ? MVLCFG_RF_UPDATE : 0) | (nomsg.isT() ? MVLCFG_RF_NOMSG : 0), 0};
  return read(object, &request) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlcfgrf() { return readFile(mvl_cfgrf); }
int mvlcfgrff() { return readFile(mvl_cfgrf_file); }

// The listing's default file: "<module>prese.txt" in the operating system's temporary folder,
// cut to the 134 bytes the name buffer holds (at a character boundary).
std::string listingDefault(const std::string& module) {
  char temp[512];
  uint32_t n = GetTempPathA(sizeof temp, temp);
  const std::string path = (n > 0 && n < sizeof temp ? std::string(temp, n) : std::string("./")) + module + "prese.txt";
  size_t keep = path.size() < 134 ? path.size() : 134;
  if (keep < path.size())
    while (keep > 0 && (static_cast<unsigned char>(path[keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, keep);
}

// (c:mvlcfglist): prints one configuration application into a text file, asking for the
// application and the file until both are good or the user cancels.
int c_mvlcfglist() {
  mvl_prompt("\nMavren-Printout of current CFG-Settings");
  char answer[512];
  std::string module;
  MvlCfgObject* object = nullptr;
  for (;;) {
    if (kvedGetString(0, "\nModule to print (<MVL> is default): ", answer, sizeof answer) != RTNORM)
      return mvl_answer(mvl_retvoid());
    module = *answer ? answer : "mvl";
    if ((object = mvl_cfggetat(nullptr, module.c_str()))) break;
    mvl_printf("\n%s is not (yet) a valid module name - try again...", module.c_str());
  }
  const std::string fallback = listingDefault(module);
  const std::string prompt = "\nFilename for output (<" + fallback + "> is default): ";
  for (;;) {
    if (kvedGetString(1, prompt.c_str(), answer, sizeof answer) != RTNORM) return mvl_answer(mvl_retvoid());
    const std::string name = *answer ? answer : fallback;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "w"), std::fclose);
    if (file) {
      mvl_cfglist_rek(object, file.get(), 0);
      break;
    }
    mvl_printf("\n%s is not a valid filename - try again...", name.c_str());
  }
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor s_functions[] = {
    {"mvlcfgupd", MVL_CMD_LISPFUNC, mvlcfgupd},   {"mvlcfgget", MVL_CMD_LISPFUNC, mvlcfgget},
    {"mvlcfgset", MVL_CMD_LISPFUNC, mvlcfgset},   {"mvlcfgnew", MVL_CMD_LISPFUNC, mvlcfgnew},
    {"mvlcfgdel", MVL_CMD_LISPFUNC, mvlcfgdel},   {"mvlcfgwf", MVL_CMD_LISPFUNC, mvlcfgwf},
    {"mvlcfgwff", MVL_CMD_LISPFUNC, mvlcfgwff},   {"mvlcfgrf", MVL_CMD_LISPFUNC, mvlcfgrf},
    {"mvlcfgrff", MVL_CMD_LISPFUNC, mvlcfgrff},   {"c:mvlcfglist", MVL_CMD_LISPFUNC, c_mvlcfglist},
};
[[maybe_unused]] const bool s_functionsAdded = mvl_cmd_add_statics(s_functions);

// ---------------------------------------------------------------------------------------------
// The reactor.

class MvlCf2Reactor final : public MvDispReactor {
 public:
  const char* className() const override { return "MvlCf2Reactor"; }
  const char* const* commandNames() const override {
    static const char* const kNames[] = {"U", "UNDO", nullptr};
    return kNames;
  }

  // After U or UNDO the drawing's stored configuration is the one undo gave back: nothing of
  // the references is left to save.
  void commandEnded(const char* cmdName) override {
    if (!cmdName) return;
    if (*cmdName == '_') ++cmdName;
    if (std::strcmp(cmdName, "U") != 0 && std::strcmp(cmdName, "UNDO") != 0) return;
    for (MvlCfgRef* ref = mvl_getcfgref_list(); ref; ref = ref->next) ref->flags &= ~1;
  }

  // A drawing marked as coming from release 13 or 14 hands its old configuration tree to the
  // reactors that take it over.
  void sendDwgStartup(const char* app) override {
    try {
      if (!app || !kvhostNameEq(app, "mvl")) return;
      KvNvStartupDocument* startup = getStartupDocument();
      if (!startup || !(startup->isOpen13() || startup->isOpen14())) return;
      // Without the sibling's service the drawing's own tree is read, as when it has none.
      auto* service = static_cast<KnvUtilCfgService*>(mvlCfgSvc());
      MvlCfgObject* tree = service ? service->dwgConfigTree(app, 1) : nullptr;
      std::unique_ptr<MvlCfgObject> ownTree;
      if (!tree) {
        ownTree.reset(mvl_cfgDwgRead14Tree(app));
        tree = ownTree.get();
      }
      if (MvDisp* disp = mvl_disp_get()) disp->sendReadDwg14(app, tree);
    } catch (...) {
      mvl_report_exception();
    }
  }
};

MvlCf2Reactor* g_reactor = nullptr;

int32_t configScriptComponent(int32_t event) {
  if (event == kMvlModuleStart) {
    if (!g_reactor) g_reactor = new (std::nothrow) MvlCf2Reactor;
    if (!g_reactor) return 0;
    MvDisp* disp = mvl_disp_get();
    return disp ? disp->addReactorCurrent(g_reactor, MvDisp::kQEditor | MvDisp::kQSystem, 1.0) : 0;
  }
  if (event == kMvlModuleUnload && g_reactor) {
    if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(g_reactor, MvDisp::kQAll);
    delete g_reactor;
    g_reactor = nullptr;
  }
  return 0;
}
MvlModuleCallback s_component(configScriptComponent);

}  // namespace
