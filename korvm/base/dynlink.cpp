#include "korvm/base/dynlink.h"

#include <new>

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

// Never destroyed: a module's statics may still ask for it while the process ends.
mvl_Load_dummyMavrenModuleLoader& dummyLoader() {
  static auto* loader = new mvl_Load_dummyMavrenModuleLoader;
  return *loader;
}

// Constant-initialised before any other static initialiser of the module runs.
Mv_Load_abstractMavrenModuleLoader* g_loader = &dummyLoader();

}  // namespace

Mv_Load_abstractMavrenModuleLoader* mvlModLoader() { return g_loader ? g_loader : &dummyLoader(); }

// A real loader in the cell stays: its library is one this module is linked with, so it lives as
// long as the module, and start-up binds it anew anyway. Binding it again on every call of a stub
// whose sibling is missing, and on every is-loaded question, went through the dynamic linker
// each time. While the fallback stands in, every call tries again, so a loader that comes later
// is still taken.
void mvlModLoaderBind() {
  if (g_loader == &dummyLoader() || !g_loader) mvl_modloader_init();
}

void mvlDynLinkResolveAndRecord(MvlDynLinkDesc* desc) {
  void* confirmed = mvlModLoader()->resolveFunction(desc->moduleKey, desc->functionName, &desc->address);
  if (confirmed) {
    MvlDynLinkRegistry::instance()->add(confirmed, &desc->address);
    desc->flags |= MVL_DYNLINK_KEEP;
  }
}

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
  mvlModLoaderBind();
  mvlDynLinkResolveAndRecord(desc);
  return 1;
}

}  // extern "C"
