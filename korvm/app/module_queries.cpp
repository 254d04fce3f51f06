// Module queries and the preload list.
#include "korvm/app/module_queries.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/resource_text.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_modules.h"

namespace {

constexpr uint32_t kResFileNotFound = 19987;

// One preloaded library. The list owns the record and its path copy, and a null module means the
// load has not succeeded, so there is nothing to release.
struct MvlPrldModule {
  MvlPrldModule* next;
  char* path;
  HMODULE module;
};
MvlPrldModule* g_preloaded = nullptr;

// The part-reference command test: -1 not asked yet in this load, else its answer.
int g_partRefCommand = -1;

// Changes only A to Z, so bytes outside ASCII stay as they are and the result does not depend on
// the locale.
std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The file name of a path (folder dropped); false when the path cannot be split.
bool fileNameOf(const char* path, std::string& name) {
  char* parts[4];
  if (mvl_os_splitpathex(path, nullptr, parts) != MVL_PATH_OK) {
    for (char* p : parts) mvl_free(p);
    return false;
  }
  name = std::string(parts[2] ? parts[2] : "") + (parts[3] ? parts[3] : "");
  for (char* p : parts) mvl_free(p);
  return true;
}

// A missing registry or command stack counts as a plain no, and mvl_knisr then keeps that answer
// until the module unloads.
bool hostKnowsPartRefCommand() {
  KvRxDictionary* registry = kvrxSysRegistry();
  auto* stack = registry ? KvEdCommandStack::cast(registry->at("KORV_REGISTERED_COMMANDS")) : nullptr;
  return stack && stack->lookupGlobalCmd("KNPARTREF");
}

// The file a library name stands for: a bare name in the framework's "SYS" folder first, then
// as given. False (with the message for a name that is nowhere) when there is none.
bool resolveLibrary(const char* name, std::string& path) {
  char* folder = nullptr;
  int split = mvl_os_pfadfilterex(name, "P", &folder);
  mvl_free(folder);
  // The empty result is the bare-name case, not an error: "foo" has no folder part, while
  // "C:/x/foo" has one and skips the SYS lookup below.
  if (split != MVL_PATH_OK && split != MVL_PATH_EMPTY) return false;
  char found[513] = "";
  if (split == MVL_PATH_EMPTY) {
    const char* base = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@mavrenpath"));
    if (!base) return false;
    std::string candidate = base;
    // Adds a separator only when the configured path lacks one: "C:/mv" and "C:/mv/" both lead to
    // "C:/mv/SYS/" plus the name.
    if (!candidate.empty() && candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += "SYS/";
    candidate += name;
    MvlFileExistReq request{};
    request.name = candidate.c_str();
    request.emptyNoExt = 1;
    // An emptied buffer is what sends a bare name on to the second lookup, so whatever a failed
    // search left there must not survive.
    if (mvl_filexist(&request, found) < 1) found[0] = '\0';
  }
  if (!found[0]) {
    MvlFileExistReq request{};
    request.name = name;
    request.emptyNoExt = 1;
    if (mvl_filexist(&request, found) < 1) {
      std::string text = mvl_res_text(kResFileNotFound);
      mvl_prompt("\n");
      mvl_prompt(text.c_str());
      // Appended, not "\"" + std::string(name): GCC 12 at -O3 sees an impossible size in the
      // copy of that insertion at the front (a false -Wstringop-overflow).
      mvl_prompt(std::string("\"").append(name).append("\".").c_str());
      return false;
    }
  }
  path = found;
  return true;
}

// Returns the address of the link that points to the record, g_preloaded itself for the first one,
// so dropRecord can unlink it without a second walk.
MvlPrldModule** findRecord(const std::string& path) {
  for (MvlPrldModule** cell = &g_preloaded; *cell; cell = &(*cell)->next)
    if (strcasecmp((*cell)->path, path.c_str()) == 0) return cell;
  return nullptr;
}

// Afterwards the same cell holds the next record, which is why mvl_prld_release_all can keep
// passing the list head until it becomes null.
void dropRecord(MvlPrldModule** cell) {
  MvlPrldModule* record = *cell;
  if (record->module && FreeLibrary(record->module)) record->module = nullptr;
  *cell = record->next;
  mvl_free(record->path);
  delete record;
}

}  // namespace

extern "C" int mvl_ladrl(const char* name, int16_t* out) {
  if (!out) return 0;
  *out = 0;
  if (!name) return 0;
  try {
    KvRbChain loaded(kvedKvxLoaded());
    const char* ext = mvl_osrxext();
    if (!ext) return 0;
    // Cuts the name so that name and extension together stay within 511 characters; with a
    // four-character extension, at most 507 characters of the name are compared.
    size_t room = 511 > std::strlen(ext) ? 511 - std::strlen(ext) : 0;
    std::string wanted = lowered(std::string(name).substr(0, room)) + lowered(ext);
    for (const resbuf* rb = loaded.get(); rb; rb = rb->next) {
      if (rb->restype != RTSTR || !rb->resval.str) continue;
      std::string file;
      if (!fileNameOf(rb->resval.str, file)) return 0;
      if (lowered(file) == wanted) {
        *out = 1;
        break;
      }
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_mcisr(int16_t* out) { return mvl_ladrl("divored", out); }

extern "C" int mvl_knisr(int16_t* out) {
  if (!mvl_ladrl("korvm", out)) return 0;
  if (*out) {
    // The command is looked up only once the main module is found loaded; before that the cached
    // value stays at -1 and the question remains open.
    if (g_partRefCommand < 0) g_partRefCommand = hostKnowsPartRefCommand() ? 1 : 0;
    *out = static_cast<int16_t>(g_partRefCommand);
  }
  return 1;
}

// Records are not counted per attach: a second attach of the same path returns 1 without loading
// again, and a single detach then drops the library.
int mvl_prld_attach(const char* name) {
  std::string path;
  if (!name || !resolveLibrary(name, path)) return 0;
  if (findRecord(path)) return 1;
  char* copy = mvl_strdup(path.c_str());
  if (!copy) return 0;
  auto* record = new MvlPrldModule{g_preloaded, copy, nullptr};
  // The record is linked before the load, so an attach of the same path made from the library's
  // own start-up code finds it and does not load again.
  g_preloaded = record;
  record->module = LoadLibraryA(copy);
  if (record->module) return 1;
  dropRecord(&g_preloaded);
  return 0;
}

// The name is resolved afresh, so the record is found only if the name still leads to the path
// stored at attach, letter case aside.
int mvl_prld_detach(const char* name) {
  std::string path;
  if (!name || !resolveLibrary(name, path)) return 0;
  if (MvlPrldModule** cell = findRecord(path)) dropRecord(cell);
  return 1;
}

void mvl_prld_release_all() {
  while (g_preloaded) dropRecord(&g_preloaded);
}

namespace {

int32_t preloadComponent(int32_t event) {
  if (event == kMvlModuleUnload) {
    mvl_prld_release_all();
    // Forgets the cached answer, so the next mvl_knisr that finds the main module loaded asks the
    // host again.
    g_partRefCommand = -1;
  }
  return 0;
}
MvlModuleCallback s_preloadComponent(preloadComponent);

}  // namespace
