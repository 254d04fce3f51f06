// A module's run-time binding to the framework's module loader: the call descriptor, the
// resolver and the record of resolved addresses. Both modules build this unit in, and each keeps
// its own loader pointer, fallback loader and registry: the bridge module must not share the
// main module's (it does not link it, and it outlives or precedes it at run time).
#pragma once

#include <cstdint>

class Mv_Load_abstractMavrenModuleLoader;

// One descriptor per late-bound call. address is written by the loader through a void* cell;
// the typed view below turns it back into the function's type.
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

// The module's record of resolved addresses: pairs (pointer the loader answered, cell address),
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
  // The pairs recorded.
  int pairCount() const {
    if (!m_current) return 0;
    int inCurrent = m_free ? static_cast<int>(m_free - m_current->pairs) : kPairsPerBlock;
    return (m_blockCount - 1) * kPairsPerBlock + inCurrent;
  }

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
// When the cached address is empty: binds the loader, asks it for the function and records a
// confirmed address. Answers 1 in every case (callers test the cell); 1 for null too.
int16_t mvl_dynlink_resolve(MvlDynLinkDesc* desc);
// Binds the framework's loader from the named library ("mv_load.dll"): 1 when the real loader
// was bound, 0 when the fallback loader (every operation fails) was installed instead.
int mvl_modloader_load(const char* libraryName);
int mvl_modloader_init(void);
// The fallback loader.
Mv_Load_abstractMavrenModuleLoader* mvl_modloader_get(void);
// The module-wide loader cell (the fallback loader until a real one is bound).
Mv_Load_abstractMavrenModuleLoader** mvl_modloader_cell(void);
}

// The loader in use (never null).
Mv_Load_abstractMavrenModuleLoader* mvlModLoader();
// Before a resolution or an is-loaded question: binds the loader unless a real one is bound.
void mvlModLoaderBind();
// Asks the loader for the descriptor's function without binding first, and records a confirmed
// address (cell kept, flag set).
void mvlDynLinkResolveAndRecord(MvlDynLinkDesc* desc);
