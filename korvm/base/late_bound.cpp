/*
 * Turns calls to sibling modules into stubs that resolve an export when called, run it, or answer
 * a fixed value when it can't be reached. The stubs come from the row table, plus two written by
 * hand, and go through dynLinkCall, which works on the stub's own static descriptor and picks the
 * way of resolving by kind. A failed call whose module is not loaded is reported once, from a set
 * shared with the note for missing services. Two parallel arrays make the descriptors reachable by
 * index and by stub name. The selection-reactor guard at the end is itself a caller of one of
 * these stubs.
 */
#include "korvm/base/late_bound.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "korvane/ed/kved.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"

namespace {

// A call whose module is missing answers its neutral value; the user hears why once per module
// and run, on the command line, instead of a function that fails or does nothing unexplained.
std::set<std::string>& missingModulesNamed() {
  // Being local to the function, the set is built on the first call, so a stub called while other
  // static objects are still being constructed finds it ready.
  static std::set<std::string> named;
  return named;
}

// The set's key is the kind, a space and the name, without the function, so only the first
// function to fail for a module is printed. If mv3_installed finds KNV3 missing, the line is
// "Module KNV3 is not loaded: mv3_installed answers nothing.", and a later failure of mv3_inst_al
// adds no second line. A module and a service of the same name are remembered apart. A null name
// prints nothing and a null function prints as an empty text.
void noteMissing(const char* kind, const char* name, const char* what) {
  if (!name || !missingModulesNamed().insert(std::string(kind) + " " + name).second) return;
  kvutPrintf("\n%s %s is not loaded: %s answers nothing.\n", kind, name, what ? what : "");
}

// The function named in the message is the sibling's export, not the stub: a failed mvx3n_v2d is
// reported as mv3_v2d.
void noteMissingModule(const MvlDynLinkDesc& desc) { noteMissing("Module", desc.moduleKey, desc.functionName); }

// What every stub does: resolve, call or answer the neutral value, and drop an address that
// the loader wrote without confirming it.
template <class Ret, class F, class Call>
Ret dynLinkCall(MvlDynLinkDescOf<F>& desc, MvlDynKind kind, Ret neutral, Call&& call) {
  // Every path that does not reach the sibling leaves this value in place, so the neutral value is
  // the answer for a failed preload, a failed resolve and a null address alike.
  Ret result = neutral;
  // Kept apart from the result because a sibling may itself answer the neutral value: a 0 from a
  // real call must not be taken for a missing module.
  bool called = false;
  // Only the preload kind asks for the hatch-behaviour module here, and it must do so before
  // resolving. If that load fails, resolving is skipped altogether, yet the clean-up and the note
  // below still run.
  if (kind != kMvlDynPreload || mvl_bh_load_module() == 1) {
    // The loaded kind gives up when its module is not already in memory. The plain kind and the
    // preload kind, once its load has succeeded, share the framework's general resolver.
    bool ok = (kind == kMvlDynLoaded ? mvl_dynlink_resolve_loaded(&desc) : mvl_dynlink_resolve(&desc)) != 0;
    // Success alone is not enough: mvl_dynlink_resolve_loaded answers 1 once the module is loaded,
    // whatever address the resolver then recorded. Without the second test a null function could
    // be called.
    if (ok && desc.address) {
      result = call(desc.function());
      called = true;
    }
  }
  // This comes after the call because the address is needed for it even when it is not to be kept.
  // Without the keep flag the next call starts from a null address and resolves again; with it,
  // the stored address is reused.
  if (!(desc.flags & MVL_DYNLINK_KEEP)) desc.address = nullptr;
  // The loader is asked only after a call that did not happen. When the module is loaded but its
  // export could not be resolved, the neutral value is returned without a message.
  if (!called && !mvl_module_is_loaded(desc.moduleKey)) noteMissingModule(desc);
  return result;
}

}  // namespace

// --- Loader and resolution ---------------------------------------------------------------------

extern "C" {

// Each pair is a module key and the file for it, with relative folders where the module is not
// directly beside the others. New pairs go before the two empty texts, since these mark the end.
// The earlier extern declaration matters here: a const array at this level would otherwise be
// visible in this source alone.
const char* const MVL_load_externServiceTable[][2] = {
    {"MVLLAY15", "knvlay.kvx"},        {"MVV14", "mvv\\mvv15.kvx"},     {"MVF15", "mvf\\mvf15.kvx"},
    {"MV_KERN15", "mv_kern.dll"},      {"MVLBH15", "mvl\\mvlbh15.kvx"}, {"MVLPART15", "mvl\\mvlbom.kvx"},
    {"MVLMASKED", "mvl\\mvllmask.kvx"}, {"MVLDIM", "knvdim.kvx"},       {"MVLSYM", "knvsym.kvx"},
    {"KNVTITLE", "knvtitle.kvx"},      {"", ""},
};

// Resolves an export without causing its module to be loaded. An address already held answers 1 at
// once, without asking the loader again. Otherwise the module must be loaded, and if it is not,
// the address stays null and the answer is 0. A null descriptor also answers 0.
int16_t mvl_dynlink_resolve_loaded(MvlDynLinkDesc* desc) {
  if (!desc) return 0;
  if (desc->address) return 1;
  if (!mvl_module_is_loaded(desc->moduleKey)) {
    desc->address = nullptr;
    return 0;
  }
  // The answer 1 that follows does not depend on what was recorded here, so callers must test the
  // address as well.
  mvlDynLinkResolveAndRecord(desc);
  return 1;
}

// Binding comes first, so that the loader is set up before it is fetched and asked. Other
// functions here rely on this call to have done the binding for them.
int mvl_module_is_loaded(const char* moduleKey) {
  mvlModLoaderBind();
  return mvlModLoader()->isModuleLoaded(moduleKey);
}

// Answers 1 when the hatch-behaviour module is in memory, either already or after loading it from
// the configured folder, and 0 otherwise. dynLinkCall compares the answer with exactly 1, so a
// changed success value would stop every preload stub from resolving.
int16_t mvl_bh_load_module(void) {
  // Besides saving a second load, this check binds the loader, which the direct use of
  // mvlModLoader() further down needs.
  if (mvl_module_is_loaded("MVLBH15")) return 1;
  // The value is read at each call that finds the module not loaded, so a folder configured later
  // in the run takes effect on the next attempt.
  const char* dir = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@modpath"));
  // Without a configured folder there is no path to try, and the preload stubs answer their
  // neutral values.
  if (!dir) return 0;
  // The configured folder need not end with a separator: one is put between when it does not.
  std::string path(dir);
  // Both kinds of slash count as a separator: "mods" becomes "mods/MVLBH15.kvx", while "mods\"
  // becomes "mods\MVLBH15.kvx". An empty folder gets no separator, which would turn the bare file
  // name into a path from the root.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += "MVLBH15.kvx";
  // Any non-zero answer of the loader is turned into the exact 1 that dynLinkCall tests for.
  return mvlModLoader()->loadModule(path.c_str()) ? 1 : 0;
}

}  // extern "C"

// --- Stubs -------------------------------------------------------------------------------------

#define MVL_DYNLINK_DEFINE(key, stub, sym, SRet, Ret, neutral, kind, params, args)                   \
  static MvlDynLinkDescOf<SRet params> s_dl_##stub = {{key, #sym, nullptr, 0}};                      \
  extern "C" Ret stub params {                                                                       \
    return dynLinkCall<Ret>(s_dl_##stub, kind, static_cast<Ret>(neutral),                            \
                            [&](auto* fn) -> Ret { return static_cast<Ret>(fn args); });             \
  }
// Each row yields a static descriptor, starting with no address and no flags, and a C function of
// the stub's name. The descriptor is typed with the sibling's own result, so the export is called
// with the type it really returns, and only then is the result cast to the stub's. For
// mvl_titgetdata a 16-bit -1 comes back as a 32-bit -1. The types and parameters in a row must
// match the export exactly, as neither the compiler nor the loader can compare them.
MVL_DYNLINK_STUBS(MVL_DYNLINK_DEFINE)
#undef MVL_DYNLINK_DEFINE

static MvlDynLinkDescOf<int32_t(int16_t*)> s_dl_mv3_installed = {{"KNV3", "mv3_installed", nullptr, 0}};
// This descriptor and the one above are written by hand because their stubs clear an output first,
// which the row macro has no place for.
static MvlDynLinkDescOf<bool(char*)> s_dl_mvl_layactive = {{"MVLLAY15", "mvl_layactive", nullptr, 0}};

// The flag is cleared before resolving, so it reads 0 even when the sibling is never reached. A
// null pointer only skips the clearing and is still handed to the sibling. The loaded kind is
// used, so asking whether the function is available does not itself bring the module in.
extern "C" int32_t mv3_installed(int16_t* installed) {
  if (installed) *installed = 0;
  return dynLinkCall<int32_t>(s_dl_mv3_installed, kMvlDynLoaded, 0, [&](auto* fn) { return fn(installed); });
}

// Works like mv3_installed, with one cleared byte as the output, but resolves plainly instead of
// requiring the module to be loaded beforehand. The result and the byte are separate answers:
// false with a byte of 0 is what a caller sees when the layer module can't be reached.
extern "C" bool mvl_layactive(char* active) {
  if (active) *active = 0;
  return dynLinkCall<bool>(s_dl_mvl_layactive, kMvlDynPlain, false, [&](auto* fn) { return fn(active); });
}

namespace {
// The comma at the end belongs to every row, the last one included, so further entries can follow
// the expansion directly.
#define MVL_DYNLINK_ADDRESS(key, stub, sym, SRet, Ret, neutral, kind, params, args) &s_dl_##stub,
// After that last comma the "&" takes the address of s_dl_mv3_installed; it is not a bitwise
// operation. The order is the table's rows, then the two handwritten stubs, then a null that ends
// a walk over the array.
MvlDynLinkDesc* const kDescriptors[] = {MVL_DYNLINK_STUBS(MVL_DYNLINK_ADDRESS) & s_dl_mv3_installed,
                                        &s_dl_mvl_layactive, nullptr};
#undef MVL_DYNLINK_ADDRESS
// Must keep the same order as kDescriptors, because an index found here is used there. A new
// handwritten stub needs an entry at the same place in both arrays, before the null; a new table
// row enters both by itself.
const char* const kStubNames[] = {
#define MVL_DYNLINK_NAME(key, stub, sym, SRet, Ret, neutral, kind, params, args) #stub,
    MVL_DYNLINK_STUBS(MVL_DYNLINK_NAME)
#undef MVL_DYNLINK_NAME
        "mv3_installed",
    "mvl_layactive", nullptr};
}  // namespace

// The array itself is constant but the descriptors are the live ones the stubs use, so a changed
// address or flag takes effect on the stub's next call.
MvlDynLinkDesc* const* mvlDynLinkDescriptors() { return kDescriptors; }

// Clears the names of modules and services together. Addresses already held in descriptors are
// left alone, so this brings messages back without making any stub resolve again.
void mvlDynLinkForgetMissingModules() { missingModulesNamed().clear(); }

// Shares the set with the module messages, but the "Service" prefix keeps its entries distinct.
// The caller must already know that the service is missing, as nothing is checked here.
void mvlDynLinkNoteMissingService(const char* serviceName, const char* what) {
  noteMissing("Service", serviceName, what);
}

// Searches by stub name, with case, one entry after another. Where the stub and the export differ,
// only the stub's name is found: "mvx3n_v2d" gives a descriptor and "mv3_v2d" gives null. A null
// name ends the loop before its first step and also gives null.
MvlDynLinkDesc* mvlDynLinkDescriptor(const char* stubName) {
  for (int i = 0; stubName && kStubNames[i]; ++i)
    if (std::strcmp(kStubNames[i], stubName) == 0) return kDescriptors[i];
  return nullptr;
}

// --- Selection-reactor guard ---------------------------------------------------------------------

MvlSelReacGuard::MvlSelReacGuard(void* document) : m_document(document) {
  // The current document is fixed once, at construction, so that release() later addresses the
  // same one even if the user has switched documents since. Without a document manager the pointer
  // stays null and is passed on as null.
  if (!m_document && kvDocManagerPtr()) m_document = kvDocManagerPtr()->curDocument();
  // The second argument means "off", so 0 switches the reactor on. The call goes through a
  // late-bound stub: without the layer module nothing is switched, and the ignored result would
  // not tell.
  mvl_addselreac(m_document, 0);
}

// Passes 1 for "off", with the document remembered by the constructor. The class declares no
// destructor, so leaving the scope does not switch the reactor off: the owner must call this on
// every way out, early returns included.
void MvlSelReacGuard::release() { mvl_addselreac(m_document, 1); }
