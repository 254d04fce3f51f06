// Late-bound calls into the product's sibling modules. For each sibling function the module
// carries a stub with the sibling's name, arguments and result; the stub resolves the sibling's
// export through the framework's module loader on first call, caches the address and answers
// a neutral value (0, false, null; 3 for seven hatch-behaviour functions) whenever the sibling
// or its export is missing, so callers never test whether a sibling is installed.
//
// Sibling functions that no caller of this system uses take one request record (void*). The
// sibling modules themselves are outside this system.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class Mv_Load_abstractMavrenModuleLoader;

// One descriptor per stub. address is written by the loader through a void* cell; the typed
// view below turns it back into the sibling function's type.
struct MvlDynLinkDesc {
  const char* moduleKey;
  const char* functionName;
  void* address;   // null until resolved
  uint32_t flags;  // bit 0: resolved, recorded in the registry, kept until unload
};

template <class F>
struct MvlDynLinkDescOf : MvlDynLinkDesc {
  F* function() const { return reinterpret_cast<F*>(address); }
};

enum : uint32_t { MVL_DYNLINK_KEEP = 0x1 };

// How a stub resolves: plainly; only when its module is loaded; or after asking for the
// hatch-behaviour module to be loaded.
enum MvlDynKind { kMvlDynPlain, kMvlDynLoaded, kMvlDynPreload };

// Process-wide record of resolved addresses: pairs (pointer the loader answered, cell address),
// 1024 to a block. At unload every recorded cell that still holds an address is reset.
class MvlDynLinkRegistry {
 public:
  struct Pair {
    void** resolved;  // what the loader's resolve answered; null is written through it
    void** cell;
  };
  static MvlDynLinkRegistry* instance();
  // Records a pair; answers its place, or null when memory runs out (then nothing is recorded).
  Pair* add(void* resolved, void** cell);
  // Writes null through every recorded pair whose cell still holds an address. Answers 1.
  int resetAll();
  // resetAll, then releases every block and empties the registry.
  void clear();
  // Releases every block without resetting cells.
  void freeBlocks();
  ~MvlDynLinkRegistry();
  int blockCount() const { return m_blockCount; }

  static constexpr int kPairsPerBlock = 1024;

 private:
  struct Block {
    Pair* pairs;
    Block* next;
    Block* previous;
  };
  Block* m_first = nullptr;
  Block* m_current = nullptr;
  Pair* m_free = nullptr;
  int32_t m_blockCount = 0;
};

extern "C" {
int16_t mvl_dynlink_resolve(MvlDynLinkDesc* desc);
int16_t mvl_dynlink_resolve_loaded(MvlDynLinkDesc* desc);
int mvl_module_is_loaded(const char* moduleKey);
int16_t mvl_bh_load_module(void);
// Binds the framework's loader from the named library ("mv_load.dll"): 1 when the real loader
// was bound, 0 when the fallback loader (every operation fails) was installed instead.
int mvl_modloader_load(const char* libraryName);
int mvl_modloader_init(void);
// The fallback loader.
Mv_Load_abstractMavrenModuleLoader* mvl_modloader_get(void);
// The module-wide loader cell (the fallback loader until a real one is bound).
Mv_Load_abstractMavrenModuleLoader** mvl_modloader_cell(void);

// Module keys and module files for the framework's module loader, ended by two empty texts.
extern const char* const MVL_load_externServiceTable[][2];

// Stubs with an output that is cleared before the call, so that an unresolved call says "no".
int32_t mv3_installed(int16_t* installed);
bool mvl_layactive(char* active);
}

// The stubs.
#include "korvm/base/late_bound_table.h"
#define MVL_DYNLINK_DECLARE(key, stub, sym, SRet, Ret, neutral, kind, params, args) extern "C" Ret stub params;
MVL_DYNLINK_STUBS(MVL_DYNLINK_DECLARE)
#undef MVL_DYNLINK_DECLARE

// The descriptor of a stub by its name (tests and diagnostics); null when there is none.
MvlDynLinkDesc* mvlDynLinkDescriptor(const char* stubName);
// Every descriptor, in table order (the two stubs with outputs included); ends with null.
MvlDynLinkDesc* const* mvlDynLinkDescriptors();

// Selection-reactor guard of the layer module: switches its selection reactor on for a document
// (null: the current one) and off again with release().
class MvlSelReacGuard {
 public:
  explicit MvlSelReacGuard(void* document);
  void release();
  void* document() const { return m_document; }

 private:
  void* m_document;
};
