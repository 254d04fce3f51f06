// A stand-in of the layer module for the entity selection: registered with the framework's
// module loader under "MVLLAY15", it reports the layers the drawing locks as locked (state 20),
// tests layers against comma-separated wildcard patterns (the name of a matching layer, or
// none), and has its unlocking feature on until (tll-unlocking nil) switches it off.
#include <dlfcn.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/selection.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"

namespace {

void* g_self = nullptr;
int g_unlocking = 1;

const char* layerOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 8 && rb->resval.str) return rb->resval.str;
  return "";
}

int unlockingHandler() {
  const resbuf* args = kvedGetArgs();
  g_unlocking = args && args->restype != RTNIL ? 1 : 0;
  kvedRetInt(g_unlocking);
  return RTNORM;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t mvl_layer_unlocking_on() { return g_unlocking; }

EXPORT int32_t mvl_isllay(const char* name) {
  resbuf* rec = name ? kvdbTblSearch("LAYER", name, 0) : nullptr;
  int32_t state = 0;
  for (const resbuf* rb = rec; rb; rb = rb->next)
    if (rb->restype == 70 && (rb->resval.i16 & 4)) state = 20;
  kvutRelRb(rec);
  return state;
}

EXPORT int32_t mvl_layis(void* request) {
  auto* r = static_cast<MvlLayisRequest*>(request);
  if (!r || !r->identifier) return 0;
  const char* layer = layerOf(r->entityList);
  if (kvutWcMatchEx(layer, r->identifier, true) == RTNORM) r->text = mvl_strdup(layer);
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  switch (msg) {
    case kKvRxInitApp: {
      kvrxUnlockApplication(pkt);
      kvrxRegisterAppMDIAware(pkt);
      Dl_info info{};
      if (dladdr(reinterpret_cast<void*>(&kvrxEntryPoint), &info) && info.dli_fname)
        g_self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
      if (g_self) mv_load_GetMWLObject()->registerModule("MVLLAY15", g_self);
      return kKvRxRetOK;
    }
    case kKvRxUnloadApp:
      if (g_self) {
        mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
        dlclose(g_self);
      }
      return kKvRxRetOK;
    case kKvRxLoadDwg:
      if (kvedDefun("tll-unlocking", 0) == RTNORM) kvedRegFunc(&unlockingHandler, 0);
      return kKvRxRetOK;
    default:
      return kKvRxRetOK;
  }
}
