// mvl_sel and mvl_sel_KvGeEntity (the script function mvlsel: entity_sel_script.cpp).
#include "korvm/input/prompts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/matrix.h"
#include "korvm/base/polyline_arc.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr const char* kCatalogue = "mvlsel";
constexpr double kPi = 3.14159265358979323846;
constexpr int kLockedState = 20;  // the layer module's answer for a locked layer
constexpr size_t kPromptLength = 256;

// Filter answers.
enum { kRefused = 0, kAccepted = 1, kLockedRefusal = 20, kFilterError = -1 };

bool isZero(const kds_name n) { return n[0] == 0 && n[1] == 0; }
void copyName(kds_name to, const int64_t* from) {
  to[0] = from[0];
  to[1] = from[1];
}

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

const char* textOf(resbuf* list, int code) {
  resbuf* rb = mvl_entassoc(code, list);
  return rb && rb->resval.str ? rb->resval.str : "";
}

std::string typeOf(resbuf* list) { return textOf(list, 0); }

bool ownerOf(resbuf* list, kds_name owner) {
  resbuf* rb = mvl_entassoc(330, list);
  if (!rb) return false;
  copyName(owner, rb->resval.name);
  return !isZero(owner);
}

void identity(double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

bool isIdentity(const double m[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

// The layer's lock in its table record.
bool layerLocked(const std::string& layer) {
  KvRbChain rec(kvdbTblSearch("LAYER", layer.c_str(), 0));
  resbuf* flags = rec ? mvl_entassoc(70, rec.get()) : nullptr;
  return flags && (flags->resval.i16 & 4) != 0;
}

// ------------------------------------------------------------------ hiding list

// The entities hidden during a call, oldest first; empty outside a call.
std::vector<int64_t> g_hidden;

// The host refuses to change an entity on a locked layer: the layer is unlocked through the
// host's LAYER command for the change and locked again afterwards.
bool setVisible(int64_t id, bool visible) {
  kds_name name = {id, 0};
  KvRbChain list(kvdbEntGet(name));
  if (!list) return false;
  std::string layer = textOf(list.get(), 8);
  bool relock = layerLocked(layer);
  if (relock && kvedCommand(RTSTR, "_.LAYER", RTSTR, "_U", RTSTR, layer.c_str(), RTSTR, "", RTNONE) != RTNORM)
    return false;
  bool ok = false;
  KvDbObjectId oid;
  KvDbEntity* ent = nullptr;
  if (kvdbGetObjectId(oid, name) == Kv::eOk && kvdbOpenObject(ent, oid, KvDb::kForWrite) == Kv::eOk && ent) {
    ok = ent->setVisibility(visible ? KvDb::kVisible : KvDb::kInvisible) == Kv::eOk;
    ent->downgradeOpen();
    kvedRedraw(name, visible ? 1 : 2);
    ent->close();
  }
  if (relock && kvedCommand(RTSTR, "_.LAYER", RTSTR, "_LO", RTSTR, layer.c_str(), RTSTR, "", RTNONE) != RTNORM)
    ok = false;
  return ok;
}

bool hide(int64_t id) {
  for (int64_t h : g_hidden)
    if (h == id) return false;  // hidden already: the pick cannot go on past it
  if (!setVisible(id, false)) return false;
  g_hidden.push_back(id);
  return true;
}

// Shows every hidden entity again, newest first; false when one could not be shown.
bool showAll() {
  bool ok = true;
  while (!g_hidden.empty()) {
    int64_t id = g_hidden.back();
    g_hidden.pop_back();
    if (!setVisible(id, true)) ok = false;
  }
  return ok;
}

// ------------------------------------------------------------------ one pick

struct Pick {
  kds_name ent = {0, 0};
  double pt[3] = {0, 0, 0};
  double xform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  KvRbChain containers;  // innermost first
  KvRbChain segment;     // a polyline segment in place of the entity

  void resetNesting() {
    identity(xform);
    containers.reset();
  }
  // The top-level entity of the pick: the outermost container, a vertex's polyline, an
  // attribute's block reference, or the entity itself.
  int64_t topLevel() const {
    if (containers) {
      const resbuf* last = containers.get();
      while (last->next) last = last->next;
      return last->resval.name[0];
    }
    KvRbChain list(kvdbEntGet(ent));
    std::string type = list ? typeOf(list.get()) : "";
    kds_name owner;
    if ((type == "VERTEX" || type == "ATTRIB") && ownerOf(list.get(), owner)) return owner[0];
    return ent[0];
  }
};

struct Selection {
  MvlSelRequest* r;
  bool interactive = true;  // an interactive pick, or the cycle at its point
  int refusals = 0;         // refusals of picks at a point
  char appName[64] = "";
};

// The names of an array of texts, empty entries skipped.
std::vector<std::string> entries(const char* const* array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (const char* const* p = array; *p; ++p)
    if (**p) out.emplace_back(*p);
  return out;
}

// The polyline classes an OBJ1 entry naming "POLYLINE" accepts, by its first letter: "P" every
// polyline, "L" the old-style ones, "O" the lightweight ones. "LWPOLYLINE" itself names the
// lightweight polyline.
bool polylineEntryAccepts(const std::string& entry, const std::string& polylineType) {
  bool lightweight = polylineType == "LWPOLYLINE";
  bool oldStyle = polylineType == "POLYLINE";
  if (!lightweight && !oldStyle) return false;
  if (entry == "LWPOLYLINE") return lightweight;
  switch (entry[0]) {
    case 'P': return true;
    case 'L': return oldStyle;
    case 'O': return lightweight;
    default: return false;
  }
}

// The type the OBJ1 entries test, and the polyline behind a segment.
bool typeAccepted(const char* const* obj, const std::string& type, const std::string& polylineType) {
  std::vector<std::string> list = entries(obj);
  if (list.empty()) return true;
  for (const std::string& e : list) {
    std::string u = upper(e.c_str());
    if (u.find("POLYLINE") != std::string::npos) {
      if (polylineEntryAccepts(u, polylineType)) return true;
    } else if (u == upper(type.c_str())) {
      return true;
    }
  }
  return false;
}

// The layer test of the layer module over a LAY list: 1 passes, 0 not, -1 error.
int layerAccepted(const char* const* lay, resbuf* list, bool con1Rule) {
  std::vector<std::string> list1 = entries(lay);
  if (list1.empty()) return 1;
  bool exclude = list1.front()[0] == '-';
  if (exclude) {
    list1.front().erase(0, 1);
    if (list1.front().empty()) list1.erase(list1.begin());
  }
  std::string pattern;
  for (const std::string& e : list1) {
    if (!pattern.empty()) pattern += ',';
    pattern += e;
  }
  if (pattern.empty()) return 1;
  MvlLayisRequest test{pattern.c_str(), list, nullptr};
  if (mvl_layis(&test) == 0) return -1;
  bool named = test.text != nullptr;
  bool con1 = named && std::strcmp(test.text, "CON1") == 0;
  mvl_free(test.text);
  if (!exclude) return named ? 1 : 0;
  if (!named) return 1;
  return con1Rule && con1 && pattern.find("CON1") == std::string::npos ? 1 : 0;
}

// The segment list of a polyline segment from start to end with the bulge.
KvRbChain segmentList(const kds_name polyline, const kds_name self, const double* start, const double* end,
                      double bulge, const std::string& layer, int32_t count, int32_t index, const double* normal) {
  bool arc = bulge != 0;
  double zero[3] = {0, 0, 0};
  KvRbChain list(arc ? kvutBuildList(-2, polyline, -1, self, RTDXF0, "ARC", 10, zero, 40, 0.0, 50, 0.0, 51, 0.0, 8,
                                     layer.c_str(), 90, count, 91, index, 210, normal, 0)
                     : kvutBuildList(-2, polyline, -1, self, RTDXF0, "LINE", 10, zero, 11, zero, 8, layer.c_str(),
                                     90, count, 91, index, 210, normal, 0));
  if (!list) return list;
  MvlPokeRecord poke{start, end, bulge, arc ? list.get() : nullptr, arc ? nullptr : list.get()};
  if (!mvl_poke_rb(&poke)) return KvRbChain();
  if (arc) {
    resbuf* a50 = mvl_entassoc(50, list.get());
    resbuf* a51 = mvl_entassoc(51, list.get());
    if (a51->resval.real < a50->resval.real) a51->resval.real += 2 * kPi;
  }
  return list;
}

// The segment of a lightweight polyline nearest to the point (in the polyline's own space,
// world coordinates), 0-based; -1 when none.
int nearestSegment(const kds_name polyline, const double* point) {
  KvDbObjectId id;
  KvDbPolyline* pl = nullptr;
  if (kvdbGetObjectId(id, polyline) != Kv::eOk || kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk || !pl) return -1;
  const KvGePoint3d at(point[0], point[1], point[2]);
  int best = -1;
  double bestDistance = 1e300;
  unsigned n = pl->numVerts(), count = n < 2 ? 0 : (pl->isClosed() ? n : n - 1);
  for (unsigned i = 0; i < count; ++i) {
    std::unique_ptr<KvDbEntity> seg(pl->subentPtr(KvDbFullSubentPath({id}, KvDbSubentId(KvDb::kEdgeSubentType, i))));
    KvGePoint3d c;
    if (!seg || seg->getClosestPointTo(at, c) != Kv::eOk) continue;
    if (c.distanceTo(at) < bestDistance) {
      bestDistance = c.distanceTo(at);
      best = static_cast<int>(i);
    }
  }
  pl->close();
  return best;
}

// The segment the host's selection at the pick point reports for a top-level lightweight
// polyline, with PICKSTYLE 0 for the time of the selection; -1 when it does not tell.
int pickedSegment(const kds_name polyline, const double* pickPoint) {
  int16_t pickstyle = 0;
  bool held = mvl_getvar_short("PICKSTYLE", &pickstyle);
  if (held) mvl_setvar_short("PICKSTYLE", 0, true);
  int index = -1;
  kds_name ss = {0, 0};
  if (kvedSSGet("_:E", pickPoint, nullptr, nullptr, ss) == RTNORM) {
    kds_name member;
    for (int32_t i = 0; kvedSSName(ss, i, member) == RTNORM; ++i) {
      if (!mvl_same_name(member, polyline)) continue;
      KvRbChain how;
      if (kvedSSNameX(how.out(), ss, i, 0) == RTNORM) {
        // (method entity marker ...): the marker numbers the segment from 0.
        const resbuf* rb = how.get();
        if (rb && rb->restype == RTLB) rb = rb->next;
        for (int k = 0; k < 2 && rb; ++k) rb = rb->next;
        if (rb && rb->restype == RTSHORT) index = rb->resval.i16;
        else if (rb && rb->restype == RTLONG) index = rb->resval.i32;
      }
      break;
    }
    mvl_ssfree(ss);
  }
  if (held) mvl_setvar_short("PICKSTYLE", pickstyle, true);
  return index;
}

// The pick point in the space of the picked entity (inside a block: the block's), world
// coordinates; false for a singular nesting matrix.
bool pickInEntitySpace(const Pick& p, double* local) {
  double world[3];
  mvl_ucs2wcs(world, p.pt);
  std::memcpy(local, world, sizeof world);
  if (isIdentity(p.xform)) return true;
  const double (*m)[4] = p.xform;
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::fabs(det) < 1e-300) return false;
  // The inverse of the affine matrix: the adjugate of its 3x3 part over the determinant.
  double inv[3][3], t[3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  for (int i = 0; i < 3; ++i) t[i] = world[i] - m[i][3];
  for (int i = 0; i < 3; ++i) local[i] = inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2];
  return true;
}

// Replaces a picked lightweight polyline by its segment under the pick point.
bool lwSegment(Pick& p, resbuf* list) {
  std::vector<const resbuf*> vertices;
  std::vector<double> bulges;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == 10) {
      vertices.push_back(rb);
      bulges.push_back(0);
    } else if (rb->restype == 42 && !bulges.empty()) {
      bulges.back() = rb->resval.real;
    }
  }
  size_t n = vertices.size();
  if (n < 2) return false;
  resbuf* flags = mvl_entassoc(70, list);
  bool closed = flags && (flags->resval.i16 & 1);
  int index = -1;
  if (!p.containers) index = pickedSegment(p.ent, p.pt);
  if (index < 0) {
    double local[3];
    if (!pickInEntitySpace(p, local)) return false;
    index = nearestSegment(p.ent, local);
  }
  size_t count = closed ? n : n - 1;
  if (index < 0 || static_cast<size_t>(index) >= count) return false;
  resbuf* elevation = mvl_entassoc(38, list);
  double z = elevation ? elevation->resval.real : 0.0;
  const resbuf* a = vertices[index];
  const resbuf* b = vertices[(index + 1) % n];
  double start[3] = {a->resval.point[0], a->resval.point[1], z}, end[3] = {b->resval.point[0], b->resval.point[1], z};
  double normal[3] = {0, 0, 1};
  if (resbuf* rb = mvl_entassoc(210, list)) std::memcpy(normal, rb->resval.point, sizeof normal);
  p.segment = segmentList(p.ent, p.ent, start, end, bulges[index], textOf(list, 8), static_cast<int32_t>(n),
                          index + 1, normal);
  return static_cast<bool>(p.segment);
}

// Replaces a picked vertex of an old-style polyline by its segment to the next vertex (the
// first after the last).
bool vertexSegment(Pick& p, resbuf* vertexList, kds_name polyline) {
  if (!ownerOf(vertexList, polyline)) return false;
  KvRbChain header(kvdbEntGet(polyline));
  if (!header) return false;
  std::vector<KvRbChain> vertices;
  int index = -1;
  kds_name cur, next;
  copyName(cur, polyline);
  while (kvdbEntNext(cur, next) == RTNORM) {
    KvRbChain v(kvdbEntGet(next));
    if (!v || typeOf(v.get()) != "VERTEX") break;
    if (mvl_same_name(next, p.ent)) index = static_cast<int>(vertices.size());
    vertices.push_back(std::move(v));
    copyName(cur, next);
  }
  if (index < 0 || vertices.size() < 2) return false;
  resbuf* flags = mvl_entassoc(70, header.get());
  bool is3d = flags && (flags->resval.i16 & 8);
  double normal[3] = {0, 0, 1};
  if (!is3d)
    if (resbuf* rb = mvl_entassoc(210, header.get())) std::memcpy(normal, rb->resval.point, sizeof normal);
  resbuf* a = mvl_entassoc(10, vertices[index].get());
  resbuf* b = mvl_entassoc(10, vertices[(index + 1) % vertices.size()].get());
  resbuf* bulge = mvl_entassoc(42, vertices[index].get());
  if (!a || !b) return false;
  p.segment = segmentList(polyline, p.ent, a->resval.point, b->resval.point, bulge ? bulge->resval.real : 0.0,
                          textOf(header.get(), 8), static_cast<int32_t>(vertices.size()), index + 1, normal);
  return static_cast<bool>(p.segment);
}

bool hasXdata(resbuf* list) { return mvl_entassoc(-3, list) != nullptr; }

// OBJ2 starting with "NOCUSTOM" switches the handling of other kinds off.
bool noCustom(const MvlSelRequest* r) {
  std::vector<std::string> obj2 = entries(r->obj2);
  return !obj2.empty() && upper(obj2.front().c_str()) == "NOCUSTOM";
}

// Kinds not among the plain ones are made of others (dimensions, entities of other modules);
// block references and attributes have their own handling, proxies and the "3D" kinds none.
bool isCustomKind(const std::string& type) {
  static const char* const kPlain[] = {"ARC",  "TEXT",   "CIRCLE", "LINE",    "LWPOLYLINE", "POLYLINE",
                                       "MTEXT", "POINT", "SOLID",  "VERTEX",  "TRACE",      "HATCH",
                                       "ELLIPSE", "SPLINE", "RAY",  "XLINE",   "INSERT",     "ATTRIB"};
  for (const char* plain : kPlain)
    if (type == plain) return false;
  return type.rfind("3D", 0) != 0 && !type.empty();
}

// The pick radius in drawing units: PICKBOX pixels of a view VIEWSIZE high on the screen.
double pickDistance() {
  resbuf rb{};
  double viewsize = 1, height = 1000;
  int16_t box = 3;
  if (kvedGetVar("VIEWSIZE", &rb) == RTNORM && rb.restype == RTREAL && rb.resval.real > 0) viewsize = rb.resval.real;
  if (kvedGetVar("SCREENSIZE", &rb) == RTNORM && (rb.restype == RTPOINT || rb.restype == RT3DPOINT) &&
      rb.resval.point[1] > 0)
    height = rb.resval.point[1];
  mvl_getvar_short("PICKBOX", &box);
  return viewsize * std::max<int16_t>(box, 1) / height;
}

// Replaces an entity made of others by its sub-entity under the pick point, as an entity list
// with (76 . index) after its type; the entity goes in front of the containers. 1 replaced, 0
// nothing there (the entity stays), -1 failure.
int customSubEntity(Pick& p) {
  double local[3];
  KvDbObjectId oid;
  if (!pickInEntitySpace(p, local) || kvdbGetObjectId(oid, p.ent) != Kv::eOk) return -1;
  KvDbObjectId sub;
  int64_t index = 0;
  {
    KvDbObjectPointer<KvDbEntity> ent(oid, KvDb::kForRead);
    if (!ent) return -1;
    if (ent->subEntityAtPoint(KvGePoint3d(local[0], local[1], local[2]), pickDistance(), sub, index) != Kv::eOk)
      return 0;
  }
  KvRbChain list;
  {
    KvDbObjectPointer<KvDbEntity> part(sub, KvDb::kForRead);
    if (!part || !mvl_kvdbEntityToRb(part.get(), list.out()) || !list) return -1;
  }
  resbuf* tag = kvutBuildList(76, static_cast<int32_t>(index), 0);
  if (!tag) return -1;
  tag->next = list->next;
  list->next = tag;
  if (!kvutPrependRb(p.containers, kvutBuildList(RTENAME, p.ent, 0))) return -1;
  p.segment = std::move(list);
  return 1;
}

// Whether the pick passes the request: kAccepted, kRefused, kLockedRefusal or kFilterError.
int filter(Selection& s, Pick& p) {
  MvlSelRequest* r = s.r;
  p.segment.reset();
  KvRbChain apps;
  if (r->appl) {
    if (!mvl_xdata_appidname(r->appl, r->ver ? r->ver : "*", 0, s.appName)) return kFilterError;
    apps.reset(kvutBuildList(RTSTR, s.appName, 0));
  }
  KvRbChain list(r->appl ? kvdbEntGetX(p.ent, apps.get()) : kvdbEntGet(p.ent));
  if (!list) return kFilterError;
  std::string layer = textOf(list.get(), 8);
  if (!mvl_entassoc(8, list.get())) return kFilterError;

  if (mvl_isllay(layer.c_str()) == kLockedState) {
    if (r->ll == 2) return kLockedRefusal;
    bool refuse = s.interactive ? r->ll == 0 : r->ll == 1;
    if (refuse && mvl_layer_unlocking_on()) return kLockedRefusal;
  }
  KvDbObjectId oid;
  if (kvdbGetObjectId(oid, p.ent) == Kv::eOk) {
    KvDbObjectPointer<KvDbEntity> ent(oid, KvDb::kForRead);
    if (ent && KvDbProxyEntity::cast(ent.get())) return kRefused;
  }
  std::string type = typeOf(list.get());
  std::string polylineType = type;
  if (r->mode != 'e' && type == "LWPOLYLINE") {
    if (!lwSegment(p, list.get())) return kFilterError;
    if (r->appl && !hasXdata(list.get())) return kRefused;
  } else if (type == "VERTEX") {
    kds_name polyline;
    if (!vertexSegment(p, list.get(), polyline)) return kFilterError;
    polylineType = "POLYLINE";
    if (r->appl) {
      KvRbChain pl(kvdbEntGetX(polyline, apps.get()));
      if (!pl || !hasXdata(pl.get())) return kRefused;
    }
  } else {
    if (r->mode == 'x' && !noCustom(r) && isCustomKind(type)) {
      int sub = customSubEntity(p);
      if (sub < 0) return kFilterError;
    }
    std::string own = p.segment ? typeOf(p.segment.get()) : type;
    if (r->pline && (own == "LINE" || own == "ARC")) return kRefused;
    if (r->appl && !hasXdata(list.get())) return kRefused;
  }
  std::string tested = p.segment ? typeOf(p.segment.get()) : type;
  if (!typeAccepted(r->obj1, tested, polylineType)) return kRefused;
  int layerTest = layerAccepted(r->lay1, list.get(), true);
  if (layerTest < 0) return kFilterError;
  if (layerTest == 0) return kRefused;
  if (r->bneed && !p.containers) return kRefused;
  if (!isZero(r->schachtel)) {
    const int64_t* owner = nullptr;
    resbuf* polyline = p.segment ? mvl_entassoc(-2, p.segment.get()) : nullptr;
    if (polyline) owner = polyline->resval.name;
    else if (p.containers) owner = p.containers->resval.name;
    if (!owner || !mvl_same_name(owner, r->schachtel)) return kRefused;
  }
  std::vector<std::string> obj2 = entries(r->obj2);
  bool withoutCustom = noCustom(r);
  if (((!obj2.empty() && !withoutCustom) || !entries(r->lay2).empty()) && p.containers) {
    KvRbChain container(kvdbEntGet(p.containers->resval.name));
    if (!container) return kFilterError;
    if (!withoutCustom && !typeAccepted(r->obj2, typeOf(container.get()), typeOf(container.get()))) return kRefused;
    int t = layerAccepted(r->lay2, container.get(), false);
    if (t < 0) return kFilterError;
    if (t == 0) return kRefused;
  }
  return kAccepted;
}

int errnoValue() {
  resbuf rb{};
  if (kvedGetVar("ERRNO", &rb) != RTNORM || rb.restype != RTSHORT) return -1;
  return rb.resval.i16;
}

// Mode 'e' takes the top-level entity of a pick at a point.
void toTopLevel(Pick& p) {
  int64_t top = p.topLevel();
  p.ent[0] = top;
  p.ent[1] = 0;
  p.resetNesting();
}

// Picks at the request's point without asking: 1, 5000, -5002, -5003 or 0.
int pickAtPoint(Selection& s, Pick& p) {
  MvlSelRequest* r = s.r;
  bool lockedRefusal = false;
  for (;;) {
    std::memcpy(p.pt, r->point, sizeof p.pt);
    p.resetNesting();
    p.segment.reset();
    int st = kvedNEntSelP(nullptr, p.ent, p.pt, 1, p.xform, p.containers.out());
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM) {
      if (errnoValue() != 7) return 0;
      return lockedRefusal ? static_cast<int>(RTREJ) : static_cast<int>(RTNONE);
    }
    if (r->mode == 'e') toTopLevel(p);
    if (!isZero(r->ename) && !mvl_same_name(p.ent, r->ename)) {
      if (!hide(p.topLevel())) return 0;
      continue;
    }
    int f = filter(s, p);
    if (f == kFilterError) return 0;
    if (f == kAccepted) return 1;
    if (f == kLockedRefusal) lockedRefusal = true;
    ++s.refusals;
    if (!isZero(r->ename)) return lockedRefusal ? static_cast<int>(RTREJ) : static_cast<int>(RTNONE);
    if (!hide(p.topLevel())) return 0;
  }
}

// Asks for picks until one is accepted or the answer ends the pick.
int pickInteractive(Selection& s, Pick& p, const std::string& prompt) {
  MvlSelRequest* r = s.r;
  int retryText = 0;
  const char* shown = prompt.empty() ? nullptr : prompt.c_str();
  for (;;) {
    if (retryText) mvl_hl_msg(kCatalogue, retryText, nullptr);
    retryText = 0;
    if (r->istr && kvedInitGet(r->empty ? 0 : 1, r->istr) != RTNORM) return 0;
    p.resetNesting();
    p.segment.reset();
    int st = r->mode == 'e' ? kvedEntSel(shown, p.ent, p.pt) : kvedNEntSelP(shown, p.ent, p.pt, 0, p.xform, p.containers.out());
    if (st == RTNORM) {
      s.interactive = true;
      int f = filter(s, p);
      if (f == kFilterError) return 0;
      if (f == kAccepted) return 1;
      if (r->ssget) {
        // The cycle at the same point: each refused entity hidden until one is accepted.
        if (!hide(p.topLevel())) return 0;
        std::memcpy(r->point, p.pt, sizeof p.pt);
        int16_t was = r->nentselp;
        r->nentselp = -1;
        s.refusals = 0;
        int c = pickAtPoint(s, p);
        r->nentselp = was;
        bool restored = showAll();
        if (c == 1 || c == RTCAN) return restored || c == RTCAN ? c : 0;
        if (c == 0 || !restored) return 0;
        // Nothing acceptable under the point. A locked layer among the refusals says so: a
        // refusal of the cycle, or the pick's own when the cycle refused nothing more.
        retryText = c == RTREJ || (s.refusals == 0 && f == kLockedRefusal) ? 33 : 5;
        continue;
      }
      retryText = f == kLockedRefusal ? 33 : 5;
      continue;
    }
    if (st == RTKWORD) {
      char text[512] = "";
      kvedGetInput(text, sizeof text);
      mvl_free(r->inputText);
      r->inputText = mvl_strdup(text);
      return RTKWORD;
    }
    if (st == RTCAN) return RTCAN;
    double cursor[3] = {0, 0, 0};
    if (r->empty != 1) {
      int type = 0;
      resbuf where{};
      if (kvedGrRead(1, &type, &where) == RTNORM && (where.restype == RT3DPOINT || where.restype == RTPOINT))
        std::memcpy(cursor, where.resval.point, sizeof cursor);
    }
    int e = errnoValue();
    if (e == 7) {
      if (r->empty == 2 || r->empty == 3) {
        std::memcpy(r->point, cursor, sizeof cursor);
        return r->empty == 2 ? RTNONE : RTPOINT;
      }
      retryText = 6;
      continue;
    }
    if (e == 52) {
      if (r->empty) return RTNONE;
      continue;
    }
    return 0;
  }
}

// The prompt built from the known names of OBJ1, at most 256 characters (a part that does not
// fit is dropped with everything after it); empty when there is nothing to show.
std::string builtPrompt(const MvlSelRequest* r) {
  if (r->prompt) {
    // Cut to the length, never inside a character.
    std::string p = r->prompt;
    if (p.size() > kPromptLength) {
      size_t at = kPromptLength;
      while (at > 0 && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80) --at;
      p.erase(at);
    }
    return p;
  }
  static const char* const kNames[] = {"ATTRIB", "ATTDEF", "ARC",  "CIRCLE", "DIMENSION", "ELLIPSE",
                                       "INSERT", "LINE",   "MTEXT", "POINT", "POLYLINE",  "SOLID",
                                       "SHAPE",  "RAY",    "TEXT", "TRACE", "XLINE"};
  std::vector<int> known;
  for (const std::string& e : entries(r->obj1)) {
    std::string u = upper(e.c_str());
    for (int i = 0; i < 17; ++i)
      if (u == kNames[i]) known.push_back(10 + i);
  }
  if (known.empty()) return std::string();
  auto text = [](int n) {
    const char* t = nullptr;
    mvl_msg(kCatalogue, static_cast<int16_t>(n), &t);
    return std::string(t ? t : "");
  };
  std::vector<std::string> parts{text(9)};
  for (size_t i = 0; i < known.size(); ++i) {
    if (i > 0) parts.push_back(text(i + 1 == known.size() ? 32 : 31));
    parts.push_back(text(known[i]));
  }
  parts.push_back(text(30));
  std::string out;
  for (const std::string& part : parts) {
    if (out.size() + part.size() > kPromptLength) break;
    out += part;
  }
  return out;
}

using Converter = int (*)(resbuf*, const double[4][4]);

// The converter that carries a nested pick's list of the kind into the world; null for the
// kinds left as they are.
Converter worldConverter(const char* type) {
  static const struct {
    const char* type;
    Converter convert;
  } kConverters[] = {
      {"ARC", mvl_b2e_arc_wandeln},       {"ATTRIB", mvl_b2e_text_attrib_attdef_wandeln},
      {"ATTDEF", mvl_b2e_text_attrib_attdef_wandeln}, {"TEXT", mvl_b2e_text_attrib_attdef_wandeln},
      {"CIRCLE", mvl_b2e_kreis_wandeln},  {"ELLIPSE", mvl_b2e_ellipse_wandeln},
      {"LINE", mvl_b2e_linie_wandeln},    {"MTEXT", mvl_b2e_mtext_wandeln},
      {"POINT", mvl_b2e_point_wandeln},   {"RAY", mvl_b2e_xline_ray_wandeln},
      {"XLINE", mvl_b2e_xline_ray_wandeln}, {"SOLID", mvl_b2e_solid_wandeln},
      {"SPLINE", mvl_b2e_spline_wandeln},
  };
  for (const auto& c : kConverters)
    if (std::strcmp(type, c.type) == 0) return c.convert;
  return nullptr;
}

// The picked entity's list in world coordinates.
KvRbChain worldList(Pick& p) {
  KvRbChain list;
  if (p.segment) list.reset(kvutCopyChain(p.segment.get()));
  else list.reset(kvdbEntGet(p.ent));
  if (!list) return list;
  std::string type = typeOf(list.get());
  kds_name owner;
  if (type == "ATTRIB" && ownerOf(list.get(), owner)) {
    if (!kvutPrependRb(list, kvutBuildList(-2, owner, 0))) return KvRbChain();
  }
  if (isIdentity(p.xform)) return list;
  if (type == "LWPOLYLINE") return KvRbChain();
  if (Converter convert = worldConverter(type.c_str())) return convert(list.get(), p.xform) ? std::move(list) : KvRbChain();
  return list;
}

bool readCorner(const char* name, double* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || (rb.restype != RTPOINT && rb.restype != RT3DPOINT)) return false;
  out[0] = rb.resval.point[0];
  out[1] = rb.resval.point[1];
  return true;
}

// Rays and construction lines become finite: as far out as the limits, the extents and the
// view reach, and one unit more.
void cutInfinite(resbuf* list) {
  std::string type = typeOf(list);
  if (type != "RAY" && type != "XLINE") return;
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  static const char* const kPairs[3][2] = {{"LIMMIN", "LIMMAX"}, {"EXTMIN", "EXTMAX"}, {"VSMIN", "VSMAX"}};
  for (const auto& pair : kPairs) {
    double a[2], b[2];
    if (!readCorner(pair[0], a) || !readCorner(pair[1], b)) return;
    for (int i = 0; i < 2; ++i) {
      lo[i] = std::min(lo[i], a[i]);
      hi[i] = std::max(hi[i], b[i]);
    }
  }
  double d = std::hypot(hi[0] - lo[0], hi[1] - lo[1]) + 1;
  resbuf* base = mvl_entassoc(10, list);
  resbuf* dir = mvl_entassoc(11, list);
  if (!base || !dir) return;
  double b[3], v[3];
  std::memcpy(b, base->resval.point, sizeof b);
  std::memcpy(v, dir->resval.point, sizeof v);
  for (int i = 0; i < 3; ++i) {
    dir->resval.point[i] = b[i] + d * v[i];
    if (type == "XLINE") base->resval.point[i] = b[i] - d * v[i];
  }
}

}  // namespace

extern "C" int mvl_sel_carries_kind(const char* type) { return type && worldConverter(type) ? 1 : 0; }

extern "C" int mvl_sel(MvlSelRequest* r) {
  if (!r) return 0;
  try {
    mvl_set_mvl_trace(1);
    int16_t snapmode = 0;
    bool snapHeld = mvl_getvar_short("SNAPMODE", &snapmode) && mvl_setvar_short("SNAPMODE", 0, true);
    char mode = r->mode == 'e' || r->mode == 'n' ? r->mode : 'x';
    r->mode = mode;
    r->xline = r->xline ? 1 : 0;
    r->bneed = r->bneed == 1 && mode != 'e' ? 1 : 0;
    if (r->empty < 1 || r->empty > 3) r->empty = 0;
    r->nentselp = r->nentselp == 1 ? 1 : 0;
    r->ssget = r->ssget == 1 ? 1 : 0;
    r->pline = r->pline == 1 ? 1 : 0;
    if (r->ll < 0 || r->ll > 2) r->ll = 0;
    if (mode == 'e') r->schachtel[0] = r->schachtel[1] = 0;
    identity(r->matrix);
    r->picked[0] = r->picked[1] = 0;
    r->entityList = nullptr;
    r->containers = nullptr;
    if (!r->nentselp) {
      std::memset(r->point, 0, sizeof r->point);
      r->ename[0] = r->ename[1] = 0;
    }
    Selection s{r};
    Pick p;
    int answer = 0;
    if (snapHeld) {
      int16_t nentselp = r->nentselp;
      if (nentselp) {
        s.interactive = false;
        answer = pickAtPoint(s, p);
      } else {
        answer = pickInteractive(s, p, builtPrompt(r));
      }
      r->nentselp = nentselp;
    }
    KvRbChain list;
    if (answer == 1) {
      copyName(r->picked, p.ent);
      std::memcpy(r->point, p.pt, sizeof r->point);
      std::memcpy(r->matrix, p.xform, sizeof r->matrix);
      if (mode == 'x') {
        list = worldList(p);
        if (!list) answer = 0;
        else if (r->xline) cutInfinite(list.get());
      }
    }
    if (snapHeld) mvl_setvar_short("SNAPMODE", snapmode, true);
    bool hadHidden = !g_hidden.empty();
    if (!showAll()) answer = 0;
    if (hadHidden && answer == 1) {
      // The picked entity (or the block reference holding it) comes to the front.
      kds_name front;
      if (p.containers) copyName(front, p.containers->resval.name);
      else copyName(front, p.ent);
      kvedCommand(RTSTR, "_.DRAWORDER", RTENAME, front, RTSTR, "", RTSTR, "_FRONT", RTNONE);
    }
    if (answer == 1) {
      r->entityList = list.release();
      r->containers = p.containers.release();
    }
    return answer;
  } catch (...) {
    showAll();
    return 0;
  }
}

namespace {

bool kindAccepted(const char* const* kinds, const std::string& kind) {
  for (const std::string& k : entries(kinds))
    if (upper(k.c_str()) == kind) return true;
  return false;
}

// A point or a direction from the world into the current user system.
void toUser(double* p, bool direction) {
  resbuf from{}, to{};
  from.restype = to.restype = RTSHORT;
  from.resval.i16 = 0;
  to.resval.i16 = 1;
  double out[3];
  if (kvedTrans(p, &from, &to, direction ? 1 : 0, out) == RTNORM) std::memcpy(p, out, sizeof out);
}

}  // namespace

extern "C" int mvl_sel_KvGeEntity(MvlSelGeRequest* request) {
  if (!request) return 0;
  try {
    request->result = nullptr;
    for (;;) {
      Pick p;
      int st = kvedNEntSelP(request->prompt, p.ent, p.pt, 0, p.xform, p.containers.out());
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM) {
        int e = errnoValue();
        if (e == 7) {
          mvl_hl_msg(kCatalogue, 6, nullptr);
          continue;
        }
        return e == 52 ? RTNONE : 0;
      }
      std::memcpy(request->point, p.pt, sizeof p.pt);
      KvRbChain list(kvdbEntGet(p.ent));
      std::string type = list ? typeOf(list.get()) : "";
      bool converted = static_cast<bool>(list);
      if (type == "LWPOLYLINE") converted = lwSegment(p, list.get());
      else if (type == "VERTEX") {
        kds_name polyline;
        converted = vertexSegment(p, list.get(), polyline);
      }
      KvRbChain world;
      if (converted) world = worldList(p);
      std::string kind = world ? typeOf(world.get()) : "";
      if (!world || !kindAccepted(request->kinds, kind)) {
        mvl_hl_msg(kCatalogue, 5, nullptr);
        continue;
      }
      if (kind == "LINE" || kind == "RAY" || kind == "XLINE") {
        double a[3], b[3];
        std::memcpy(a, mvl_entassoc(10, world.get())->resval.point, sizeof a);
        std::memcpy(b, mvl_entassoc(11, world.get())->resval.point, sizeof b);
        toUser(a, false);
        toUser(b, kind != "LINE");
        request->result = kvutBuildList(RTDXF0, kind.c_str(), 10, a, 11, b, 0);
        if (!request->result) return 0;
      }
      return 1;
    }
  } catch (...) {
    return 0;
  }
}
