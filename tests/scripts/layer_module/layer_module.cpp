// A stand-in of the layer module, registered with the framework's module loader under
// "MVLLAY15". A layer that the drawing locks, or whose name starts with "PROT", may not be
// edited (state 20); any other may (10). Layers are tested against comma-separated wildcard
// patterns (the name of a matching layer, or none); the unlocking feature is on until
// (tll-unlocking nil) switches it off; a text handed to mvl_sendmessage is noted in the host's
// command log under "MVL_SENDMESSAGE" (the real module feeds it to the command line).
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"
#include "tests/scripts/sibling_module.h"

namespace {

int g_unlocking = 1;

// An address of this module's own: the entry point's name may stand for another module's in a
// program that links the main module.
void selfMarker() {}

const char* layerOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 8 && rb->resval.str) return rb->resval.str;
  return "";
}

bool lockedInDrawing(const char* name) {
  KvRbChain rec(kvdbTblSearch("LAYER", name, 0));
  bool locked = false;
  for (const resbuf* rb = rec.get(); rb; rb = rb->next)
    if (rb->restype == 70 && (rb->resval.i16 & 4)) locked = true;
  return locked;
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
  if (!name) return 0;
  return std::strncmp(name, "PROT", 4) == 0 || lockedInDrawing(name) ? 20 : 10;
}

EXPORT int32_t mvl_layis(void* request) {
  auto* r = static_cast<MvlLayisRequest*>(request);
  if (!r || !r->identifier) return 0;
  const char* layer = layerOf(r->entityList);
  if (kvutWcMatchEx(layer, r->identifier, true) == RTNORM) r->text = mvl_strdup(layer);
  return 1;
}

EXPORT int32_t mvl_sendmessage(const char* text) {
  KvRbChain values(kvutBuildList(RTSTR, text ? text : "", 0));
  kvedCmdLogAdd("MVL_SENDMESSAGE", values.get());
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("MVLLAY15", reinterpret_cast<void*>(&selfMarker));
  if (self.handle(msg, pkt)) return kKvRxRetOK;
  if (msg == kKvRxLoadDwg) {
    if (kvedDefun("tll-unlocking", 0) == RTNORM) kvedRegFunc(&unlockingHandler, 0);
  }
  return kKvRxRetOK;
}
