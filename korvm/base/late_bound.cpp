#include "korvm/base/late_bound.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvane/ed/kved.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

// The loader that stands in when the framework's loader cannot be bound: every operation fails.
class mvl_Load_dummyMavrenModuleLoader : public Mv_Load_abstractMavrenModuleLoader {
 public:
  int registerModule(const char*, void*) override { return 0; }
  int withdrawModule(const char*) override { return 0; }
  int isModuleLoaded(const char*) override { return 0; }
  int loadModule(const char*) override { return 0; }
  void* resolveFunction(const char*, const char*, void**) override { return nullptr; }
  void* moduleHandle(const char*) override { return nullptr; }
  int addServiceTable(const char* const (*)[2]) override { return 0; }
};

mvl_Load_dummyMavrenModuleLoader& dummyLoader() {
  static mvl_Load_dummyMavrenModuleLoader loader;
  return loader;
}

Mv_Load_abstractMavrenModuleLoader* g_loader = &dummyLoader();

Mv_Load_abstractMavrenModuleLoader* loader() { return g_loader ? g_loader : &dummyLoader(); }

// Resolves through the loader and records a confirmed address (steps 3 and 4 of resolving).
void resolveAndRecord(MvlDynLinkDesc* desc) {
  void* confirmed = loader()->resolveFunction(desc->moduleKey, desc->functionName, &desc->address);
  if (confirmed) {
    MvlDynLinkRegistry::instance()->add(confirmed, &desc->address);
    desc->flags |= MVL_DYNLINK_KEEP;
  }
}

// What every stub does: resolve, call or answer the neutral value, and drop an address that
// the loader wrote without confirming it.
template <class Ret, class F, class Call>
Ret dynLinkCall(MvlDynLinkDescOf<F>& desc, MvlDynKind kind, Ret neutral, Call&& call) {
  Ret result = neutral;
  if (kind != kMvlDynPreload || mvl_bh_load_module() == 1) {
    bool ok = (kind == kMvlDynLoaded ? mvl_dynlink_resolve_loaded(&desc) : mvl_dynlink_resolve(&desc)) != 0;
    if (ok && desc.address) result = call(desc.function());
  }
  if (!(desc.flags & MVL_DYNLINK_KEEP)) desc.address = nullptr;
  return result;
}

}  // namespace

// --- Registry ---------------------------------------------------------------------------------

MvlDynLinkRegistry* MvlDynLinkRegistry::instance() {
  static MvlDynLinkRegistry registry;
  return &registry;
}

MvlDynLinkRegistry::Pair* MvlDynLinkRegistry::add(void* resolved, void** cell) {
  if (!m_free) {
    Block* block = new (std::nothrow) Block{nullptr, nullptr, m_current};
    if (!block) return nullptr;
    block->pairs = new (std::nothrow) Pair[kPairsPerBlock];
    if (!block->pairs) {
      delete block;
      return nullptr;
    }
    if (m_current)
      m_current->next = block;
    else
      m_first = block;
    m_current = block;
    m_free = block->pairs;
    ++m_blockCount;
  }
  Pair* stored = m_free;
  stored->resolved = static_cast<void**>(resolved);
  stored->cell = cell;
  m_free = (stored + 1 < m_current->pairs + kPairsPerBlock) ? stored + 1 : nullptr;
  return stored;
}

int MvlDynLinkRegistry::resetAll() {
  for (Block* b = m_first; b; b = b->next) {
    Pair* end = (b == m_current) ? (m_free ? m_free : b->pairs + kPairsPerBlock) : b->pairs + kPairsPerBlock;
    for (Pair* p = b->pairs; p < end; ++p)
      if (p->cell && *p->cell && p->resolved) *p->resolved = nullptr;
    if (b == m_current) break;
  }
  return 1;
}

void MvlDynLinkRegistry::freeBlocks() {
  Block* b = m_first;
  while (b) {
    Block* next = b->next;
    delete[] b->pairs;
    delete b;
    b = next;
  }
  m_first = m_current = nullptr;
  m_free = nullptr;
  m_blockCount = 0;
}

void MvlDynLinkRegistry::clear() {
  resetAll();
  freeBlocks();
}

MvlDynLinkRegistry::~MvlDynLinkRegistry() { clear(); }

// --- Loader and resolution ---------------------------------------------------------------------

extern "C" {

const char* const MVL_load_externServiceTable[][2] = {
    {"MVLLAY15", "knvlay.kvx"},        {"MVV14", "mvv\\mvv15.kvx"},     {"MVF15", "mvf\\mvf15.kvx"},
    {"MV_KERN15", "mv_kern.dll"},      {"MVLBH15", "mvl\\mvlbh15.kvx"}, {"MVLPART15", "mvl\\mvlbom.kvx"},
    {"MVLMASKED", "mvl\\mvllmask.kvx"}, {"MVLDIM", "knvdim.kvx"},       {"MVLSYM", "knvsym.kvx"},
    {"KNVTITLE", "knvtitle.kvx"},      {"", ""},
};

Mv_Load_abstractMavrenModuleLoader* mvl_modloader_get(void) { return &dummyLoader(); }

Mv_Load_abstractMavrenModuleLoader** mvl_modloader_cell(void) { return &g_loader; }

int mvl_modloader_load(const char* libraryName) {
  HMODULE lib = GetModuleHandleA("mv_load.dll");
  if (!lib) lib = LoadLibraryA(libraryName);
  using GetLoader = Mv_Load_abstractMavrenModuleLoader* (*)();
  auto get = lib ? reinterpret_cast<GetLoader>(GetProcAddress(lib, "mv_load_GetMWLObject")) : nullptr;
  Mv_Load_abstractMavrenModuleLoader* real = get ? get() : nullptr;
  g_loader = real ? real : &dummyLoader();
  return real ? 1 : 0;
}

int mvl_modloader_init(void) { return mvl_modloader_load("mv_load.dll"); }

int16_t mvl_dynlink_resolve(MvlDynLinkDesc* desc) {
  if (!desc) return 1;
  if (desc->address) return 1;
  mvl_modloader_init();
  resolveAndRecord(desc);
  return 1;
}

int16_t mvl_dynlink_resolve_loaded(MvlDynLinkDesc* desc) {
  if (!desc) return 0;
  if (desc->address) return 1;
  if (!mvl_module_is_loaded(desc->moduleKey)) {
    desc->address = nullptr;
    return 0;
  }
  resolveAndRecord(desc);
  return 1;
}

int mvl_module_is_loaded(const char* moduleKey) {
  mvl_modloader_init();
  return loader()->isModuleLoaded(moduleKey);
}

int16_t mvl_bh_load_module(void) {
  if (mvl_module_is_loaded("MVLBH15")) return 1;
  const char* dir = static_cast<const char*>(mvl_cfgget(nullptr, "mvl@paths@modpath"));
  if (!dir) return 0;
  // The configured folder need not end with a separator: one is put between when it does not.
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += "MVLBH15.kvx";
  return loader()->loadModule(path.c_str()) ? 1 : 0;
}

}  // extern "C"

// --- Stubs -------------------------------------------------------------------------------------

#define MVL_DYNLINK_DEFINE(key, stub, sym, SRet, Ret, neutral, kind, params, args)                   \
  static MvlDynLinkDescOf<SRet params> s_dl_##stub = {{key, #sym, nullptr, 0}};                      \
  extern "C" Ret stub params {                                                                       \
    return dynLinkCall<Ret>(s_dl_##stub, kind, static_cast<Ret>(neutral),                            \
                            [&](auto* fn) -> Ret { return static_cast<Ret>(fn args); });             \
  }
MVL_DYNLINK_STUBS(MVL_DYNLINK_DEFINE)
#undef MVL_DYNLINK_DEFINE

static MvlDynLinkDescOf<int32_t(int16_t*)> s_dl_mv3_installed = {{"KNV3", "mv3_installed", nullptr, 0}};
static MvlDynLinkDescOf<bool(char*)> s_dl_mvl_layactive = {{"MVLLAY15", "mvl_layactive", nullptr, 0}};

extern "C" int32_t mv3_installed(int16_t* installed) {
  if (installed) *installed = 0;
  return dynLinkCall<int32_t>(s_dl_mv3_installed, kMvlDynLoaded, 0, [&](auto* fn) { return fn(installed); });
}

extern "C" bool mvl_layactive(char* active) {
  if (active) *active = 0;
  return dynLinkCall<bool>(s_dl_mvl_layactive, kMvlDynPlain, false, [&](auto* fn) { return fn(active); });
}

namespace {
#define MVL_DYNLINK_ADDRESS(key, stub, sym, SRet, Ret, neutral, kind, params, args) &s_dl_##stub,
MvlDynLinkDesc* const kDescriptors[] = {MVL_DYNLINK_STUBS(MVL_DYNLINK_ADDRESS) & s_dl_mv3_installed,
                                        &s_dl_mvl_layactive, nullptr};
#undef MVL_DYNLINK_ADDRESS
const char* const kStubNames[] = {
#define MVL_DYNLINK_NAME(key, stub, sym, SRet, Ret, neutral, kind, params, args) #stub,
    MVL_DYNLINK_STUBS(MVL_DYNLINK_NAME)
#undef MVL_DYNLINK_NAME
        "mv3_installed",
    "mvl_layactive", nullptr};
}  // namespace

MvlDynLinkDesc* const* mvlDynLinkDescriptors() { return kDescriptors; }

MvlDynLinkDesc* mvlDynLinkDescriptor(const char* stubName) {
  for (int i = 0; stubName && kStubNames[i]; ++i)
    if (std::strcmp(kStubNames[i], stubName) == 0) return kDescriptors[i];
  return nullptr;
}

// --- Selection-reactor guard ---------------------------------------------------------------------

MvlSelReacGuard::MvlSelReacGuard(void* document) : m_document(document) {
  if (!m_document && kvDocManagerPtr()) m_document = kvDocManagerPtr()->curDocument();
  mvl_addselreac(m_document, 0);
}

void MvlSelReacGuard::release() { mvl_addselreac(m_document, 1); }
