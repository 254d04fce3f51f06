// The effective properties of a picked entity inside nested block references.
#include "korvm/blocks/block_entities.h"

#include <strings.h>

#include <algorithm>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"

namespace {

using Ptr = KvDbObjectPointer<KvDbEntity>;

// A null first name matches nothing, and case is ignored, so "ByLayer" and "BYLAYER" count as the
// same value.
bool isName(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// The record's name, or false.
bool recordName(KvDbObjectId id, std::string& name) {
  // A record with a null or empty name counts as a failure, and name then keeps its old content.
  KvDbObjectPointer<KvDbSymbolTableRecord> rec(id, KvDb::kForRead);
  if (!rec || !rec->getName() || !*rec->getName()) return false;
  name = rec->getName();
  return true;
}

// The linetype record of a name in a database's table.
bool linetypeIn(KvDbDatabase* db, const char* name, KvDbObjectId& out) {
  // Success needs a non-null id as well as a good status, so callers can open or store the result
  // directly.
  if (!db || !name) return false;
  KvDbObjectPointer<KvDbSymbolTable> table(db->linetypeTableId(), KvDb::kForRead);
  return table && table->getAt(name, out) == Kv::eOk && !out.isNull();
}

}  // namespace

// The path is stored reversed: index 0 is the picked entity, index 1 the reference that directly
// holds it, and the last index the outermost one. The inheritance walks rely on this and go
// outward by counting up.
KnvB2eEntityProp::KnvB2eEntityProp(const std::vector<KvDbObjectId>& pathOutermostFirst, int64_t marker)
    : m_path(pathOutermostFirst.rbegin(), pathOutermostFirst.rend()), m_marker(marker) {}

KnvB2eEntityProp::~KnvB2eEntityProp() = default;

// The cache does not notice changes in the drawing, so this has to be called before asking again
// after an edit. It destroys the sub-entity and clears the name strings, which ends the life of
// pointers handed out by subEntity, layerName and linetypeName. The path and marker stay.
void KnvB2eEntityProp::reset() {
  m_sub.reset();
  m_subLooked = false;
  m_layer[0] = m_layer[1] = Cached();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) m_linetype[i][j] = m_color[i][j] = m_weight[i][j] = Cached();
}

// Fetches the sub-entity on first use and keeps it in m_sub, so the raw pointer returned here must
// not be deleted by a caller.
KvDbEntity* KnvB2eEntityProp::sub() {
  // The empty-path test guards the access to m_path[0] below; m_sub is null in that case.
  if (m_subLooked || m_path.empty()) return m_sub.get();
  Ptr ent(m_path[0], KvDb::kForRead);
  if (!ent) return nullptr;
  int n = 0;
  KvDbFullSubentPath* paths = nullptr;
  if (ent->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, m_marker, KvGePoint3d(), KvGeMatrix3d::kIdentity, n,
                                    paths) == Kv::eOk) {
    // Only the first path found at the marker is used. The array is freed after the copy is made,
    // whether or not it held a path.
    if (n > 0) m_sub.reset(ent->subentPtr(paths[0]));
    delete[] paths;
  }
  // None found: the next request tries again.
  m_subLooked = m_sub != nullptr;
  return m_sub.get();
}

// The answer 1 means only that there was an entity to examine: entity can still be null when
// nothing lies at the marker.
int KnvB2eEntityProp::subEntity(KvDbEntity*& entity) {
  entity = m_path.empty() ? nullptr : sub();
  return m_path.empty() ? 0 : 1;
}

// --- Layer ---------------------------------------------------------------------------------

bool KnvB2eEntityProp::layerOf(size_t next, KvDbObjectId cur, KvDbObjectId& out) {
  // Follows layer "0" outward until another layer name turns up or the path ends. For a line on
  // "0" in a reference on "0" inside a reference on "WALLS", the steps are "0", "0", "WALLS". If
  // the outermost reference is on "0" too, the answer is layer "0" itself.
  std::string name;
  for (;;) {
    if (cur.isNull() || !recordName(cur, name)) return false;
    if (name != "0" || next >= m_path.size()) break;
    Ptr ref(m_path[next++], KvDb::kForRead);
    if (!ref) return false;
    cur = ref->layerId();
  }
  out = cur;
  return true;
}

int KnvB2eEntityProp::layerId(KvDbObjectId& id, bool& fromSub, int useSub) {
  // A failed query leaves known false, so the next call works it out again, and the output
  // arguments keep their values.
  Cached& c = m_layer[useSub ? 1 : 0];
  if (!c.known) {
    if (m_path.empty()) return 0;
    KvDbObjectId start;
    size_t next = 1;
    bool sb = false;
    // Starting from the sub-entity sets next to 0, because a sub-entity on layer "0" must ask the
    // picked entity before any reference. Starting from the entity itself, the walk begins at
    // index 1.
    if (KvDbEntity* s = useSub ? sub() : nullptr; s && !s->layerId().isNull()) {
      start = s->layerId();
      next = 0;
      sb = true;
    } else {
      Ptr ent(m_path[0], KvDb::kForRead);
      if (!ent) return 0;
      start = ent->layerId();
    }
    KvDbObjectId out;
    // The name is cached along with the id because layerName hands out a pointer into this string.
    if (!layerOf(next, start, out) || !recordName(out, c.name)) return 0;
    c.id = out;
    c.fromSub = sb;
    c.known = true;
  }
  id = c.id;
  fromSub = c.fromSub;
  return 1;
}

// The returned text lives in the cache, so it is valid until reset() or the end of the object; a
// caller that needs it longer must copy it.
int KnvB2eEntityProp::layerName(const char*& name, bool& fromSub, int useSub) {
  KvDbObjectId id;
  name = nullptr;
  if (layerId(id, fromSub, useSub) != 1) return 0;
  name = m_layer[useSub ? 1 : 0].name.c_str();
  return 1;
}

// --- Linetype ------------------------------------------------------------------------------

bool KnvB2eEntityProp::linetypeRecord(const char* name, KvDbObjectId& out) const {
  // Looks in the database of the picked entity. It reads m_path[0] unchecked, so callers must have
  // ruled out an empty path first.
  Ptr ent(m_path[0], KvDb::kForRead);
  return ent && linetypeIn(ent->database(), name, out);
}

int KnvB2eEntityProp::linetypeId(KvDbObjectId& id, bool& fromSub, int useSub, int resolve) {
  // The slot is chosen by both flags, since the same entity can answer BYBLOCK with resolve 0 and
  // CONTINUOUS with resolve 1.
  Cached& c = m_linetype[useSub ? 1 : 0][resolve ? 1 : 0];
  if (!c.known) {
    if (m_path.empty()) return 0;
    std::string start;
    size_t next = 1;
    bool sb = false;
    // An empty linetype name on the sub-entity means it has none of its own, and the picked
    // entity's name is used instead.
    if (KvDbEntity* s = useSub ? sub() : nullptr; s && s->linetype() && *s->linetype()) {
      start = s->linetype();
      next = 0;
      sb = true;
    } else {
      Ptr ent(m_path[0], KvDb::kForRead);
      if (!ent || !ent->linetype()) return 0;
      start = ent->linetype();
    }
    KvDbObjectId out;
    if (isName(start.c_str(), "BYLAYER")) {
      if (resolve) {
        KvDbObjectId layer;
        bool ignored = false;
        // The effective layer is asked for with the same useSub, so a layer "0" is followed
        // outward before its linetype is read.
        if (layerId(layer, ignored, useSub) != 1) return 0;
        KvDbObjectPointer<KvDbLayerTableRecord> rec(layer, KvDb::kForRead);
        if (!rec) return 0;
        out = rec->linetypeObjectId();
      } else if (!linetypeRecord("BYLAYER", out)) {
        return 0;
      }
    } else if (isName(start.c_str(), "BYBLOCK")) {
      bool decided = false;
      // The first reference that is not BYBLOCK decides. One that is BYLAYER gives its layer's
      // linetype even when resolve is 0, for the flag matters only for the start value and for a
      // BYBLOCK left at the top.
      for (; next < m_path.size() && !decided; ++next) {
        Ptr ref(m_path[next], KvDb::kForRead);
        if (!ref || !ref->linetype()) return 0;
        if (isName(ref->linetype(), "BYBLOCK")) continue;
        decided = true;
        if (isName(ref->linetype(), "BYLAYER")) {
          if (ref->layerId().isNull()) return 0;
          KvDbObjectPointer<KvDbLayerTableRecord> rec(ref->layerId(), KvDb::kForRead);
          if (!rec) return 0;
          out = rec->linetypeObjectId();
        } else if (!linetypeIn(ref->database(), ref->linetype(), out)) {
          return 0;
        }
      }
      // Reached undecided when no reference remains or those left are all BYBLOCK: full resolution
      // gives CONTINUOUS, otherwise the BYBLOCK record itself is the answer.
      if (!decided && !(resolve ? linetypeIn(kvdbWorkingDatabase(), "CONTINUOUS", out) : linetypeRecord("BYBLOCK", out)))
        return 0;
    } else if (!linetypeRecord(start.c_str(), out)) {
      return 0;
    }
    // A layer record may have supplied a null linetype id above, so it is tested before anything
    // is cached.
    if (out.isNull() || !recordName(out, c.name)) return 0;
    c.id = out;
    c.fromSub = sb;
    c.known = true;
  }
  id = c.id;
  fromSub = c.fromSub;
  return 1;
}

int KnvB2eEntityProp::linetypeName(const char*& name, bool& fromSub, int useSub, int resolve) {
  KvDbObjectId id;
  name = nullptr;
  if (linetypeId(id, fromSub, useSub, resolve) != 1) return 0;
  name = m_linetype[useSub ? 1 : 0][resolve ? 1 : 0].name.c_str();
  return 1;
}

// --- Colour and lineweight -----------------------------------------------------------------

namespace {

// The walk of a BYBLOCK value outward: byBlock passes on, byLayer takes the reference's layer's
// value, anything else answers.
bool walkOut(const std::vector<KvDbObjectId>& path, size_t next, int32_t byBlock, int32_t byLayer,
             int32_t (*own)(const KvDbEntity*), int32_t (*ofLayer)(const KvDbLayerTableRecord*), int32_t& out,
             bool& decided) {
  // There are three outcomes: false when an object cannot be opened or a layer is missing, true
  // with decided set and out filled, and true with decided clear when the references all pass the
  // value on. In the last case out is untouched and the caller picks the default.
  decided = false;
  for (; next < path.size(); ++next) {
    Ptr ref(path[next], KvDb::kForRead);
    if (!ref) return false;
    const int32_t v = own(ref.get());
    if (v == byBlock) continue;
    if (v == byLayer) {
      if (ref->layerId().isNull()) return false;
      KvDbObjectPointer<KvDbLayerTableRecord> rec(ref->layerId(), KvDb::kForRead);
      if (!rec) return false;
      out = ofLayer(rec.get());
    } else {
      out = v;
    }
    decided = true;
    return true;
  }
  return true;
}

}  // namespace

// Colour and lineweight inherit alike: the starting value (the sub-entity's when it carries
// one), a BYBLOCK value taken from the references outward, a BYLAYER value from the effective
// layer when resolving.
int KnvB2eEntityProp::inherited(Cached& c, int useSub, int resolve, const Inheritance& how) {
  // Takes the colour numbers as an example: an entity with 0 inside a reference with 256, whose
  // layer has colour 3, gives 3. With 0 on the reference as well, the result is 7 when resolving
  // and 0 otherwise. An entity with 256 itself stays 256 unless resolve is set.
  if (!c.known) {
    if (m_path.empty()) return 0;
    int32_t start = 0;
    size_t next = 1;
    bool sb = false;
    if (KvDbEntity* s = useSub ? sub() : nullptr; s && how.carries(s)) {
      start = how.own(s);
      next = 0;
      sb = true;
    } else {
      Ptr ent(m_path[0], KvDb::kForRead);
      if (!ent) return 0;
      start = how.own(ent.get());
    }
    int32_t out = start;
    if (start == how.byBlock) {
      bool decided = false;
      if (!walkOut(m_path, next, how.byBlock, how.byLayer, how.own, how.ofLayer, out, decided)) return 0;
      if (!decided) out = resolve ? how.resolvedDefault : how.byBlock;
    } else if (start == how.byLayer && resolve) {
      KvDbObjectId layer;
      bool ignored = false;
      if (layerId(layer, ignored, useSub) != 1) return 0;
      KvDbObjectPointer<KvDbLayerTableRecord> rec(layer, KvDb::kForRead);
      if (!rec) return 0;
      out = how.ofLayer(rec.get());
    }
    c.value = out;
    c.fromSub = sb;
    c.known = true;
  }
  return 1;
}

int KnvB2eEntityProp::colorIndex(int16_t& color, bool& fromSub, int useSub, int resolve) {
  // The table's three numbers are BYBLOCK 0, BYLAYER 256 and 7 for an unresolved BYBLOCK at the
  // top; 257 on a sub-entity means it carries no colour.
  static const Inheritance how{
      [](const KvDbEntity* s) { return s->colorIndex() != 257; },
      [](const KvDbEntity* e) { return int32_t(e->colorIndex()); },
      [](const KvDbLayerTableRecord* l) { return int32_t(l->colorIndex()); }, 0, 256, 7};
  Cached& c = m_color[useSub ? 1 : 0][resolve ? 1 : 0];
  if (inherited(c, useSub, resolve, how) != 1) return 0;
  color = static_cast<int16_t>(c.value);
  fromSub = c.fromSub;
  return 1;
}

int KnvB2eEntityProp::lineWeight(int32_t& weight, bool& fromSub, int useSub, int resolve) {
  // A sub-entity carries a lineweight when it carries any property of its own.
  static const Inheritance how{
      [](const KvDbEntity* s) {
        // A sub-entity with only a colour of its own thus starts from its lineweight -1, which
        // resolves through the effective layer, and fromSub is set even if the picked entity has a
        // weight.
        return s->lineWeight() != -1 || !s->layerId().isNull() || s->colorIndex() != 257 ||
               (s->linetype() && *s->linetype());
      },
      [](const KvDbEntity* e) { return int32_t(e->lineWeight()); },
      [](const KvDbLayerTableRecord* l) { return int32_t(l->lineWeight()); }, -2, -1, -3};
  Cached& c = m_weight[useSub ? 1 : 0][resolve ? 1 : 0];
  if (inherited(c, useSub, resolve, how) != 1) return 0;
  weight = c.value;
  fromSub = c.fromSub;
  return 1;
}
