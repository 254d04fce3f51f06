// A stand-in of the layer module for the selection's tests: layers named "Hidden..." are
// unavailable while its unlocking mode is on, a member passes the identifier test when its layer
// begins with the identifier ("ERR" makes the test fail), the group of a layer is "G" and the
// layer's first letter, and the switching of its selection reactor is recorded. The entity data
// of a layer number n is the layer "LAYn" with colour 3 and lineweight 25 ("BAD" has none);
// its releases are counted. A linetype it loads is made as a continuous line of that name
// ("NOSUCH" cannot be loaded).
#include <cctype>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"

namespace {
int g_unlocking = 0;
std::string g_reactorLog;
int g_entdatFrees = 0;

// Sets the group's value in the list, or appends the group.
void setGroup(resbuf** list, resbuf* value) {
  for (resbuf** link = list; *link; link = &(*link)->next)
    if ((*link)->restype == value->restype) {
      kvutDropRbs(link, (*link)->next);
      value->next = *link;
      *link = value;
      return;
    }
  resbuf** end = list;
  while (*end) end = &(*end)->next;
  *end = value;
}

const char* layerOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 8 && rb->resval.str) return rb->resval.str;
  return "";
}
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void fake_layer_set_unlocking(int on) { g_unlocking = on; }
EXPORT const char* fake_layer_reactor_log() { return g_reactorLog.c_str(); }

EXPORT int32_t mvl_layer_unlocking_on() { return g_unlocking; }
EXPORT int32_t mvl_isllay(const char* name) { return std::strncmp(name, "Hidden", 6) == 0 ? 20 : 0; }
EXPORT int32_t mvl_layis(void* request) {
  auto* r = static_cast<MvlLayisRequest*>(request);
  if (std::strcmp(r->identifier, "ERR") == 0) return 0;
  const char* layer = layerOf(r->entityList);
  if (std::strncmp(layer, r->identifier, std::strlen(r->identifier)) == 0) r->text = mvl_strdup(layer);
  return 1;
}
EXPORT int32_t mvl_laynamanalyse(const char* name, void* data, void*) {
  auto* d = static_cast<MvlLayerNameData*>(data);
  d->group[0] = 'G';
  d->group[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  d->group[2] = '\0';
  return 1;
}
EXPORT int32_t mvl_addselreac(void* document, int32_t off) {
  g_reactorLog += (document ? "doc" : "null") + std::string(off ? " off;" : " on;");
  return 1;
}

EXPORT int fake_layer_entdat_frees() { return g_entdatFrees; }
EXPORT int32_t mvl_laynth(const char* kind, void* record, int32_t) {
  if (!kind || !record || std::strcmp(kind, "BAD") == 0) return 0;
  auto* d = static_cast<MvlEntityLayerData*>(record);
  d->layer = mvl_strdup(("LAY" + std::string(kind)).c_str());
  d->color = 3;
  d->lineweight = 25;
  return 1;
}
EXPORT int32_t mvl_layl2e(void* record, resbuf** list) {
  auto* d = static_cast<MvlEntityLayerData*>(record);
  if (!d || !d->layer || !list) return 0;
  setGroup(list, kvutBuildList(8, d->layer, RTNONE));
  setGroup(list, kvutBuildList(62, static_cast<int>(d->color), RTNONE));
  setGroup(list, kvutBuildList(370, static_cast<int>(d->lineweight), RTNONE));
  return 1;
}
EXPORT int32_t mvl_entdat_free(void* record) {
  auto* d = static_cast<MvlEntityLayerData*>(record);
  if (!d) return 0;
  mvl_free(d->layer);
  mvl_free(d->linetype);
  d->layer = d->linetype = nullptr;
  ++g_entdatFrees;
  return 1;
}
EXPORT int32_t mvl_loadltype(const char* name) {
  if (!name || !*name || std::strcmp(name, "NOSUCH") == 0) return 0;
  KvRbChain have(kvdbTblSearch("LTYPE", name, 0));
  if (have) return 1;
  KvRbChain record(kvutBuildList(RTDXF0, "LTYPE", 2, name, 70, 0, 3, "", 72, 65, 73, 0, 40, 0.0, RTNONE));
  return record && kvdbEntMake(record.get()) == RTNORM ? 1 : 0;
}
