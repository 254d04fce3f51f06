// A stand-in of the layer module, registered with the framework's module loader under
// "MVLLAY15". A layer that the drawing locks, or whose name starts with "PROT", may not be
// edited (state 20); one whose name starts with "UNKNOWN" the module has no state for (0); any
// other may be edited (10). Layers are tested against comma-separated wildcard
// patterns (the name of a matching layer, or none); the unlocking feature is on until
// (tll-unlocking nil) switches it off; a text handed to mvl_sendmessage is noted in the host's
// command log under "MVL_SENDMESSAGE" and handed to the current document's command line, as the
// real module does.
//
// For the hatch commands: the contour-layer list is "CON1,CON2" (a heap copy the caller frees;
// (tll-laycon nil) makes it none); mvl_layl2e puts an entity list on the record's layer and
// properties; mvl_layproplist with mode 3 hands out a block of the listed layers' colours,
// which mvl_layprop applies (0: colour 8) and puts back (1); mvl_layspz answers null. The hatch
// calls are recorded, one line each, and (tll-log) answers the lines and empties the record.
//
// Its layer scheme, a small table of layer kinds:
//   kind   colour  linetype     lineweight
//   CON1   1       CONTINUOUS   -1          (the contours and hatch commands' layers)
//   HATC   1       CONTINUOUS   -1
//   AXIS   4       CONTINUOUS   18
//   HIDD   2       CONTINUOUS   25
//   ÄUSS   3       CONTINUOUS   13          (a name beyond ASCII)
// A kind's layer in the standard group is named like the kind; in another group <g> it is
// "<g>-<KIND>" (the group is what comes before the last "-"). mvl_laydef knows the layers of
// the scheme; mvl_laynamanalyse gives a layer's group and kind (group and rest of the name
// record) with the kind's colour first in the colour record; mvl_layer_kernel names the layer of
// that kind in another group (the name into the record's rest; the group "" or "0" is the
// standard one); mvl_laynth gives for a kind or any layer of it the kind's standard layer with
// its properties, making that layer when the drawing lacks it; mvl_layer makes a named layer and
// makes a layer current, each request noted in the command log; a request naming the layer
// "REFUSED" fails (a layer the scheme does not allow).
//
// The centre-line keys, answered by mvl_layele (mvl_laynml the N_ ones) with the layer made
// when missing; while a layer group is open (mvl_laygrp, each opening and closing noted in the
// command log under "MVL_LAYGRP"), the layer is named "<group>-<layer>":
//   key      layer    packed colour        linetype     lineweight
//   CENW     CENW     0xC3000004 (index 4) CONTINUOUS   25
//   CENN     CENN     0xC3000004 (index 4) CONTINUOUS   18
//   N_CENW   N_CENW   0xC0000000 (layer)   BYLAYER      -1
//   N_CENN   N_CENN   0xC0000000 (layer)   BYLAYER      -1
// mvl_laycen answers the centre-line filter: a selection filter list (a heap chain the caller
// releases) accepting the layers of those keys, in any group. mvl_layhtc answers the layer key
// of item numbers, the kind CON1 (a text of the module), each request noted under "MVL_LAYHTC".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/selection.h"
#include "mavren/mvl_heap.h"
#include "tests/scripts/sibling_module.h"

namespace {

int g_unlocking = 1;
bool g_contourLayers = true;
std::vector<std::string> g_log;

void note(const std::string& line) { g_log.push_back(line); }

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

struct Kind {
  const char* name;
  int16_t colour;
  const char* linetype;
  int16_t lineweight;
};
const Kind kKinds[] = {
    {"CON1", 1, "CONTINUOUS", -1},
    {"HATC", 1, "CONTINUOUS", -1},
    {"AXIS", 4, "CONTINUOUS", 18},
    {"HIDD", 2, "CONTINUOUS", 25},
    {"\xC3\x84USS", 3, "CONTINUOUS", 13},
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

const Kind* kindNamed(const std::string& name) {
  for (const Kind& k : kKinds)
    if (upper(name) == k.name) return &k;
  return nullptr;
}

// The kind of a layer of the scheme, and its group ("" for the standard one).
const Kind* analyse(const char* layer, std::string* group) {
  if (!layer) return nullptr;
  const std::string name = layer;
  const size_t dash = name.rfind('-');
  if (group) *group = dash == std::string::npos ? "" : name.substr(0, dash);
  if (dash == 0) return nullptr;
  return kindNamed(dash == std::string::npos ? name : name.substr(dash + 1));
}

// A layer of the drawing, made when missing.
bool makeNamedLayer(const char* name, int16_t colour, int16_t lineweight) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  const bool has = table->has(name);
  table->close();
  if (has) return true;
  if (db->getSymbolTable(table, KvDb::kForWrite) != Kv::eOk) return false;
  auto* rec = new KvDbLayerTableRecord;
  rec->setName(name);
  rec->setColorIndex(colour);
  rec->setLineWeight(lineweight);
  const Kv::ErrorStatus es = table->add(rec);
  if (es == Kv::eOk) rec->close();
  else delete rec;
  table->close();
  return es == Kv::eOk;
}

// The kind's layer in the drawing, made when missing.
bool makeLayer(const Kind& k) { return makeNamedLayer(k.name, k.colour, k.lineweight); }

int logHandler() { return kvTestAnswerLog(g_log); }

int layconHandler() {
  const resbuf* args = kvedGetArgs();
  g_contourLayers = args && args->restype != RTNIL;
  kvedRetT();
  return RTNORM;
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
  if (std::strncmp(name, "UNKNOWN", 7) == 0) return 0;
  return std::strncmp(name, "PROT", 4) == 0 || lockedInDrawing(name) ? 20 : 10;
}

EXPORT int32_t mvl_layis(void* request) {
  auto* r = static_cast<MvlLayisRequest*>(request);
  if (!r || !r->identifier) return 0;
  const char* layer = layerOf(r->entityList);
  if (kvutWcMatchEx(layer, r->identifier, true) == RTNORM) r->text = mvl_strdup(layer);
  return 1;
}

EXPORT int32_t mvl_laydef(const char* name) { return analyse(name, nullptr) ? 1 : 0; }

EXPORT int32_t mvl_laynamanalyse(const char* name, void* layerData, void* colourRecord) {
  std::string group;
  const Kind* k = analyse(name, &group);
  auto* data = static_cast<MvlLayerNameData*>(layerData);
  if (!k || !data) return 0;
  std::snprintf(data->group, sizeof data->group, "%s", group.c_str());
  std::snprintf(data->rest, sizeof data->rest, "%s", k->name);
  if (colourRecord) static_cast<int32_t*>(colourRecord)[0] = k->colour;
  return 1;
}

EXPORT int32_t mvl_layer_kernel(const char* group, void* colourRecord, int32_t code, void* layerData) {
  (void)colourRecord;
  (void)code;
  auto* data = static_cast<MvlLayerNameData*>(layerData);
  if (!data || !group) return 0;
  data->rest[sizeof data->rest - 1] = '\0';
  const Kind* k = kindNamed(data->rest);
  if (!k) return 0;
  const std::string g = group;
  const std::string name = g.empty() || g == "0" ? k->name : upper(g) + "-" + k->name;
  std::snprintf(data->group, sizeof data->group, "%s", g.c_str());
  std::snprintf(data->rest, sizeof data->rest, "%s", name.c_str());
  return 1;
}

EXPORT int32_t mvl_laynth(const char* name, void* entityLayerRecord, int32_t flag) {
  (void)flag;
  note(std::string("laynth ") + (name ? name : ""));
  auto* data = static_cast<MvlEntityLayerData*>(entityLayerRecord);
  const Kind* k = analyse(name, nullptr);
  if (!k || !data || !makeLayer(*k)) return 0;
  mvl_free(data->layer);
  mvl_free(data->linetype);
  data->layer = mvl_strdup(k->name);
  data->linetype = mvl_strdup(k->linetype);
  data->color = k->colour;
  data->lineweight = k->lineweight;
  return data->layer && data->linetype ? 1 : 0;
}

// Every request is noted in the host's command log under "MVL_LAYER" (flags, name); a request
// naming a layer (flag 1) makes it when missing, one asking for the current layer (flag 2) makes
// the layer of the name (a kind's layer for a kind) current.
EXPORT int32_t mvl_layer(void* request) {
  auto* r = static_cast<MvlLayerRequest*>(request);
  if (!r) return 0;
  const char* name = r->name ? r->name : "";
  note("layer " + std::to_string(r->flags) + " " + name);
  KvRbChain values(kvutBuildList(RTLONG, r->flags, RTSTR, name, 0));
  kvedCmdLogAdd("MVL_LAYER", values.get());
  std::string layer = name;
  if (upper(name) == "REFUSED") return 0;
  if ((r->flags & 1) && *name && !makeNamedLayer(name, 7, -3)) return 0;
  if (r->flags & 2) {
    if (const Kind* k = analyse(name, nullptr)) {
      if (!makeLayer(*k)) return 0;
      layer = k->name;
    }
    resbuf rb{};
    rb.restype = RTSTR;
    rb.resval.str = layer.data();
    if (layer.empty() || kvedSetVar("CLAYER", &rb) != RTNORM) return 0;
  }
  return 1;
}

namespace {

struct CentreKey {
  const char* key;
  bool standard;  // one of mvl_laynml's
  uint32_t colour;
  const char* linetype;
  int32_t lineweight;
};
const CentreKey kCentreKeys[] = {
    {"CENW", false, 0xC3000004u, "CONTINUOUS", 25},
    {"CENN", false, 0xC3000004u, "CONTINUOUS", 18},
    {"N_CENW", true, 0xC0000000u, "BYLAYER", -1},
    {"N_CENN", true, 0xC0000000u, "BYLAYER", -1},
};

// The group a layer-group context names (the context is a heap copy of the name).
const char* g_openGroup = nullptr;

int32_t centreLayer(const char* key, bool standard, void* layerData) {
  auto* data = static_cast<MvlEntityLayerData*>(layerData);
  if (!key || !data) return 0;
  for (const CentreKey& k : kCentreKeys) {
    if (upper(key) != k.key || k.standard != standard) continue;
    const std::string layer = g_openGroup && *g_openGroup ? upper(g_openGroup) + "-" + k.key : k.key;
    if (!makeNamedLayer(layer.c_str(), 4, static_cast<int16_t>(k.lineweight))) return 0;
    mvl_free(data->layer);
    mvl_free(data->linetype);
    data->layer = mvl_strdup(layer.c_str());
    data->linetype = mvl_strdup(k.linetype);
    data->color = static_cast<int32_t>(k.colour);
    data->lineweight = k.lineweight;
    return data->layer && data->linetype ? 1 : 0;
  }
  return 0;
}

}  // namespace

EXPORT int32_t mvl_layele(const char* key, int32_t, int32_t, int32_t, void* layerData) {
  return centreLayer(key, false, layerData);
}

EXPORT int32_t mvl_laynml(const char* key, int32_t, int32_t, int32_t, void* layerData) {
  return centreLayer(key, true, layerData);
}

// (group, &context) opens the group's context (a heap copy of the name, which the caller frees
// with mvl_free after closing); (context, null) closes it.
EXPORT int32_t mvl_laygrp(void* groupOrContext, void** context) {
  const char* text = static_cast<const char*>(groupOrContext);
  if (!text) return 0;
  KvRbChain values(kvutBuildList(RTSTR, context ? "OPEN" : "CLOSE", RTSTR, text, 0));
  kvedCmdLogAdd("MVL_LAYGRP", values.get());
  if (context) {
    *context = mvl_strdup(text);
    g_openGroup = static_cast<const char*>(*context);
    return *context ? 1 : 0;
  }
  if (g_openGroup != text) return 0;
  g_openGroup = nullptr;
  return 1;
}

EXPORT void* mvl_laycen() {
  return kvutBuildList(8, "CENW,CENN,N_CENW,N_CENN,*-CENW,*-CENN", 0);
}

EXPORT int32_t mvl_layhtc(const char** layerKey) {
  if (!layerKey) return 0;
  kvedCmdLogAdd("MVL_LAYHTC", nullptr);
  *layerKey = "CON1";
  return 1;
}

EXPORT int32_t mvl_entdat_free(void* entityLayerRecord) {
  auto* data = static_cast<MvlEntityLayerData*>(entityLayerRecord);
  if (!data) return 0;
  if (data->layer) note(std::string("entdat_free ") + data->layer);
  mvl_free(data->layer);
  mvl_free(data->linetype);
  *data = MvlEntityLayerData{};
  return 1;
}

// Loads a linetype: one the drawing lacks is made (a continuous line under that name) and noted
// in the command log under "MVL_LOADLTYPE". 1, or 0 for an empty name or one the table refuses.
EXPORT int32_t mvl_loadltype(const char* name) {
  if (!name || !*name) return 0;
  KvRbChain have(kvdbTblSearch("LTYPE", name, 0));
  if (have) return 1;
  KvRbChain record(kvutBuildList(RTDXF0, "LTYPE", 2, name, 70, 0, 3, "", 72, 65, 73, 0, 40, 0.0, RTNONE));
  if (!record || kvdbEntMake(record.get()) != RTNORM) return 0;
  KvRbChain noted(kvutBuildList(RTSTR, name, RTNONE));
  kvedCmdLogAdd("MVL_LOADLTYPE", noted.get());
  return 1;
}

EXPORT int32_t mvl_sendmessage(const char* text) {
  KvRbChain values(kvutBuildList(RTSTR, text ? text : "", 0));
  kvedCmdLogAdd("MVL_SENDMESSAGE", values.get());
  std::string line = text ? text : "";
  if (!line.empty() && line.back() == '\n') line.pop_back();
  note("sendmessage " + line);
  KvApDocManager* docs = kvDocManagerPtr();
  if (text && docs && docs->curDocument()) docs->sendStringToExecute(docs->curDocument(), text, false);
  return 1;
}

EXPORT char* mvl_laycon() {
  note("laycon");
  return g_contourLayers ? mvl_strdup("CON1,CON2") : nullptr;
}

EXPORT char* mvl_layspz() { return nullptr; }

namespace {

// Replaces the group of the code in the list, or appends it.
bool setGroup(resbuf*& list, int code, const resbuf* value) {
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype != code) continue;
    if (code == 8 || code == 6) {
      mvl_free(rb->resval.str);
      rb->resval.str = mvl_strdup(value->resval.str);
    } else {
      rb->resval = value->resval;
    }
    return true;
  }
  resbuf* last = list;
  while (last && last->next) last = last->next;
  resbuf* add = code == 8 || code == 6 ? kvutBuildList(code, value->resval.str, 0)
                                       : kvutBuildList(code, static_cast<int>(value->resval.i16), 0);
  if (!add) return false;
  if (last) last->next = add;
  else list = add;
  return true;
}

}  // namespace

EXPORT int32_t mvl_layl2e(void* entityLayerRecord, resbuf** list) {
  auto* data = static_cast<MvlEntityLayerData*>(entityLayerRecord);
  if (!data || !list || !*list || !data->layer) return 0;
  note(std::string("layl2e ") + data->layer);
  resbuf v{};
  v.resval.str = data->layer;
  if (!setGroup(*list, 8, &v)) return 0;
  if (data->color != -1) {
    v.resval.i16 = static_cast<int16_t>(data->color);
    if (!setGroup(*list, 62, &v)) return 0;
  }
  if (data->linetype) {
    v.resval.str = data->linetype;
    if (!setGroup(*list, 6, &v)) return 0;
  }
  if (data->lineweight != -1000) {
    v.resval.i16 = static_cast<int16_t>(data->lineweight);
    if (!setGroup(*list, 370, &v)) return 0;
  }
  return 1;
}

namespace {

// The block of mvl_layproplist: the listed layers that the drawing has, with their colours.
struct LayerProperties {
  int32_t count;
  char names[8][64];
  int16_t colours[8];
};

int16_t layerColour(const char* name) {
  KvRbChain rec(kvdbTblSearch("LAYER", name, 0));
  for (const resbuf* rb = rec.get(); rb; rb = rb->next)
    if (rb->restype == 62) return rb->resval.i16;
  return 0;
}

void setLayerColour(const char* name, int16_t colour) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return;
  KvDbLayerTableRecord* rec = nullptr;
  if (table->getAt(name, rec, KvDb::kForWrite) == Kv::eOk && rec) {
    rec->setColorIndex(colour);
    rec->close();
  }
  table->close();
}

}  // namespace

EXPORT int32_t mvl_layproplist(const char* layers, int32_t mode, void** data) {
  note(std::string("layproplist ") + (layers ? layers : "") + " " + std::to_string(mode));
  if (!layers || !data) return 0;
  *data = nullptr;
  auto* block = static_cast<LayerProperties*>(mvl_calloc(1, sizeof(LayerProperties)));
  if (!block) return 0;
  std::string list = layers;
  size_t start = 0;
  while (start <= list.size() && block->count < 8) {
    const size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty() && layerColour(name.c_str()) != 0) {
      std::snprintf(block->names[block->count], sizeof block->names[0], "%s", name.c_str());
      block->colours[block->count++] = layerColour(name.c_str());
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (block->count == 0) {
    mvl_free(block);
    return 1;
  }
  *data = block;
  return 1;
}

EXPORT int32_t mvl_layprop(void* data, int32_t restore) {
  note("layprop " + std::to_string(restore));
  auto* block = static_cast<LayerProperties*>(data);
  if (!block) return 0;
  for (int32_t i = 0; i < block->count; ++i) setLayerColour(block->names[i], restore ? block->colours[i] : 8);
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("MVLLAY15", reinterpret_cast<void*>(&selfMarker));
  if (self.handle(msg, pkt)) return kKvRxRetOK;
  if (msg == kKvRxLoadDwg) {
    if (kvedDefun("tll-unlocking", 0) == RTNORM) kvedRegFunc(&unlockingHandler, 0);
    if (kvedDefun("tll-log", 1) == RTNORM) kvedRegFunc(&logHandler, 1);
    if (kvedDefun("tll-laycon", 2) == RTNORM) kvedRegFunc(&layconHandler, 2);
  }
  return kKvRxRetOK;
}
