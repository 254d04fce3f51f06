// Polyline access: one cursor over old-style and lightweight polylines, their elements as
// old-style lists, changes through those lists, creation sequences and the conversion of
// simple old-style polylines.
#include "korvm/base/polyline_access.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/kved.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"

namespace {

// A null pointer and an all-zero name both count as no entity, so callers can test their argument
// with this before reading its two halves.
bool isZero(const kds_name name) { return !name || (name[0] == 0 && name[1] == 0); }

// The DXF name of the entity's class; empty when it cannot be opened.
std::string dxfNameOf(const kds_name name) {
  KvDbObjectId id;
  if (isZero(name) || kvdbGetObjectId(id, name) != Kv::eOk) return {};
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead) != Kv::eOk) return {};
  // The name is copied into a string of its own, because obj must not be used once it is closed.
  std::string dxf = obj->dxfName();
  obj->close();
  return dxf;
}

// Takes the first group 0 of the list. The answer is never null: an empty list, a missing group or
// a null string all give "", so callers can pass it straight to strcmp.
const char* typeOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 0) return rb->resval.str ? rb->resval.str : "";
  return "";
}

// The lightweight polyline's list read fresh; null when it cannot be read or names another
// kind (a cursor given by a caller may be wrong).
resbuf* lwList(const kds_name name) {
  KvRbChain list(mvl_entget(name));
  if (!list || std::strcmp(typeOf(list.get()), "LWPOLYLINE") != 0) return nullptr;
  // Ownership goes to the caller; on the early return above, the chain frees the list itself.
  return list.release();
}

// The module-wide lightweight polyline a creation sequence is gathering.
struct PendingPolyline {
  KvRbChain list;
  int32_t count = 0;
};
// This state outlives a single call: startLw resets it, addLwVertex extends it and makeLw reads
// it, so only one creation sequence can be gathered at a time.
PendingPolyline& pending() {
  static PendingPolyline p;
  return p;
}

bool refusedFitFlags(int flags) { return (flags & (2 | 4)) != 0; }

// One value of an element, set where the list has its group or added in front of `before`
// (the end when null).
bool setGroup(KvRbChain& list, const resbuf* given, resbuf* before) {
  // The copy is made before the list is touched, so running out of memory leaves the list as it
  // was.
  resbuf* copy = kvutCopyRb(given);
  if (!copy) return false;
  // Walking by the address of each link lets the first group be replaced or preceded like any
  // other, with no special case for the head.
  resbuf** link = list.inout();
  for (; *link; link = &(*link)->next)
    if ((*link)->restype == given->restype) {
      // Only the first group of this type is replaced. After the drop, *link is taken to be the
      // group that followed, and the copy is hooked in front of it.
      kvutDropRbs(link, (*link)->next);
      copy->next = *link;
      *link = copy;
      return true;
    }
  link = list.inout();
  while (*link && *link != before) link = &(*link)->next;
  copy->next = *link;
  *link = copy;
  return true;
}

// Changes the lightweight polyline's own list for the element at index from the given list;
// count receives a changed vertex count (-1 when unchanged). False for an index out of range
// or when memory runs out.
bool changeLwList(KvRbChain& own, int index, const resbuf* given, int32_t& count) {
  count = -1;
  int n = 0;
  resbuf* firstVertex = nullptr;
  // Counts the groups 10, one per vertex, and remembers the first. With four vertices n ends as 4:
  // index 0 is the header, 1 to 4 the vertices, 5 the end element, and 6 is refused.
  for (resbuf* rb = own.get(); rb; rb = rb->next)
    if (rb->restype == 10 && n++ == 0) firstVertex = rb;
  if (index == 0) {
    for (const resbuf* g = given; g; g = g->next) {
      switch (g->restype) {
        case 90:
          // Only a count that differs from the present one is reported. With four vertices, a
          // given 90 of 3 sets count to 3, while 4 leaves it at -1.
          if (g->resval.i32 != n) count = g->resval.i32;
          [[fallthrough]];
        case 70:
        case 43:
        case 38:
        case 39:
          // A header group the list lacks has to stand before the first vertex, since whatever
          // follows a group 10 is read as part of that vertex.
          if (!setGroup(own, g, firstVertex)) return false;
          break;
        case 210:
          // A missing normal goes to the end of the list, behind the last vertex; the search
          // through a vertex's block further down stops at 210 for that reason.
          if (!setGroup(own, g, nullptr)) return false;
          break;
        default:
          break;
      }
    }
    // A negative count other than -1 (unchanged) names no vertex count.
    return count >= -1;
  }
  if (index > n + 1 || index < 0) return false;
  // The end element has nothing of its own to change, so this succeeds and leaves the list alone.
  if (index == n + 1) return true;
  // The vertex's block: its group 10 and the groups up to the next 10.
  resbuf* vertex = firstVertex;
  // Moves on to the next group 10 index - 1 times; index 3 takes two moves from the first vertex.
  // The range checks above guarantee that these groups exist, so the inner loop needs no test for
  // the end of the list.
  for (int i = 1; i < index; ++i)
    do vertex = vertex->next;
    while (vertex->restype != 10);
  for (const resbuf* g = given; g; g = g->next) {
    if (g->restype == 10) {
      // Only x and y are taken over. The height is the elevation of the whole polyline and is
      // changed through group 38 of the header.
      vertex->resval.point[0] = g->resval.point[0];
      vertex->resval.point[1] = g->resval.point[1];
      continue;
    }
    // Other groups of an old-style vertex, such as its layer or flags, have no place in a
    // lightweight vertex and are passed over.
    if (g->restype != 40 && g->restype != 41 && g->restype != 42) continue;
    resbuf* at = vertex->next;
    resbuf* prev = vertex;
    bool done = false;
    // The search stays inside this vertex's block. If the group is missing, prev ends on the last
    // group of the block, so the copy is inserted there and not into the next vertex or behind the
    // normal.
    for (; at && at->restype != 10 && at->restype != 210; prev = at, at = at->next)
      if (at->restype == g->restype) {
        at->resval.real = g->resval.real;
        done = true;
        break;
      }
    if (done) continue;
    resbuf* copy = kvutCopyRb(g);
    if (!copy) return false;
    copy->next = prev->next;
    prev->next = copy;
  }
  return true;
}

// Erases the vertices of an old-style 2D polyline from position `from` on.
void eraseVerticesFrom(const kds_name name, int32_t from) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return;
  KvDb2dPolyline* pl = nullptr;
  if (kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk) return;
  // The iterator is obtained while the polyline is open and owned here; the polyline is closed
  // before its vertices are opened for writing.
  std::unique_ptr<KvDbObjectIterator> it(pl->vertexIterator());
  pl->close();
  int32_t position = 0;
  for (it->start(); !it->done(); it->step(), ++position) {
    // Positions count from 0, so `from` is also the number of vertices kept: with five vertices
    // and from = 3, those at positions 3 and 4 are erased. A vertex that cannot be opened is
    // skipped but still counted.
    if (position < from) continue;
    KvDbEntity* v = nullptr;
    if (kvdbOpenObject(v, it->objectId(), KvDb::kForWrite) != Kv::eOk) continue;
    v->erase();
    v->close();
  }
}

// Removes the last vertices of a lightweight polyline while it has more than count.
bool dropLwVertices(const kds_name name, int32_t count) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return false;
  KvDbPolyline* pl = nullptr;
  if (kvdbOpenObject(pl, id, KvDb::kForWrite) != Kv::eOk) return false;
  // Vertices go from the end, so the indices of those kept do not shift: from five down to three,
  // index 4 goes first, then 3. The count must not be negative, as the cast would turn it into a
  // huge number; the caller checks this. A failed removal ends the loop, and the polyline is still
  // closed.
  bool ok = true;
  while (ok && pl->numVerts() > static_cast<unsigned>(count)) ok = pl->removeVertexAt(pl->numVerts() - 1) == Kv::eOk;
  pl->close();
  return ok;
}

// The list with its entity-name group, for a change of the element named.
resbuf* withName(const resbuf* list, const kds_name name) {
  KvRbChain copy(kvutCopyChain(list));
  if (!copy) return nullptr;
  // A list that already starts with its entity name is passed on unchanged; otherwise the name is
  // put in front. In both cases the caller owns the result.
  if (copy->restype == -1) return copy.release();
  if (!kvutPrependRb(copy, kvutBuildList(-1, name, RTNONE))) return nullptr;
  return copy.release();
}

// Begins a sequence from a POLYLINE header. The previous gathering is dropped first, so after a
// refused header p.list is empty and the vertices and the end that follow fail too.
int startLw(const resbuf* header) {
  PendingPolyline& p = pending();
  p.list.reset();
  p.count = 0;
  const resbuf* flags = mvl_entassoc(70, const_cast<resbuf*>(header));
  if (flags && refusedFitFlags(flags->resval.i16)) return 0;
  // Group 90 holds 0 only as a placeholder; makeLw writes the real vertex count into it when the
  // sequence ends.
  KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 100, "KvDbEntity", 100, "KvDbPolyline", 90, 0, RTNONE));
  if (!list) return 0;
  KvRbAppender out(list);
  for (const resbuf* g = header; g; g = g->next) {
    switch (g->restype) {
      case 67:
      case 8:
      case 70:
      case 210:
        if (!out.append(kvutCopyRb(g))) return 0;
        break;
      case 10:
        // The old-style header carries its elevation as the z of group 10: (0 0 5) becomes a group
        // 38 of 5. A z below 1e-12 in size counts as zero and adds no group.
        if (std::fabs(g->resval.point[2]) >= 1e-12 && !out.append(kvutBuildList(38, g->resval.point[2], RTNONE)))
          return 0;
        break;
      default:
        break;
    }
  }
  // The list is stored only once it is complete, so a failure on the way leaves nothing pending.
  p.list = std::move(list);
  return 1;
}

// Appends one VERTEX to the gathered list in the order its groups are given; it fails when no
// header was accepted before.
int addLwVertex(const resbuf* vertex) {
  PendingPolyline& p = pending();
  if (!p.list) return 0;
  KvRbAppender out(p.list);
  for (const resbuf* g = vertex; g; g = g->next) {
    if (g->restype != 10 && g->restype != 40 && g->restype != 41 && g->restype != 42) continue;
    resbuf* copy = out.append(kvutCopyRb(g));
    if (!copy) return 0;
    // A lightweight polyline's vertices lie in its plane; the height is its elevation.
    if (g->restype == 10) {
      copy->resval.point[2] = 0;
      ++p.count;
    }
  }
  return 1;
}

int makeLw() {
  PendingPolyline& p = pending();
  if (!p.list) return 0;
  if (resbuf* count = mvl_entassoc(90, p.list.get())) count->resval.i32 = p.count;
  // mvl_make changes the list it is given; the gathered one stays until the next header.
  KvRbChain copy(kvutCopyChain(p.list.get()));
  return copy && mvl_make(copy.get()) == 1 ? 1 : 0;
}

}  // namespace

// Sorts the flat list into header values and vertices. Each group 10 opens a vertex with zero
// widths and bulge, and the 40, 41 and 42 after it fill in that vertex; any that come before the
// first vertex are ignored.
MvlLwPolylineView::MvlLwPolylineView(const resbuf* list, const kds_name name) {
  m_name[0] = name ? name[0] : 0;
  m_name[1] = name ? name[1] : 0;
  KvRbAppender common(m_spaceAndLayer);
  for (const resbuf* g = list; g; g = g->next) {
    switch (g->restype) {
      case 67:
      case 8:
        common.append(kvutCopyRb(g));
        break;
      case 62:
        m_hasColor = true;
        m_color = g->resval.i16;
        break;
      case 370:
        m_hasLineweight = true;
        m_lineweight = g->resval.i16;
        break;
      case 70:
        m_hasFlags = true;
        m_flags = g->resval.i16;
        break;
      case 38:
        m_elevation = g->resval.real;
        break;
      case 39:
        m_hasThickness = true;
        m_thickness = g->resval.real;
        break;
      case 210:
        for (int i = 0; i < 3; ++i) m_normal[i] = g->resval.point[i];
        break;
      case 10:
        m_vertices.push_back({g->resval.point[0], g->resval.point[1], 0, 0, 0});
        break;
      case 40:
        if (!m_vertices.empty()) m_vertices.back().startWidth = g->resval.real;
        break;
      case 41:
        if (!m_vertices.empty()) m_vertices.back().endWidth = g->resval.real;
        break;
      case 42:
        if (!m_vertices.empty()) m_vertices.back().bulge = g->resval.real;
        break;
      default:
        break;
    }
  }
}

bool MvlLwPolylineView::common(KvRbAppender& out) const {
  // Having neither space nor layer is no failure, so it is answered before the append, whose null
  // result means an error.
  if (!m_spaceAndLayer) return true;
  return out.append(kvutCopyChain(m_spaceAndLayer.get())) != nullptr;
}

// Builds the old-style list of one element, owned by the caller: 0 is the header, 1 to n the
// vertices, n + 1 the SEQEND. Any other index gives null, as does a lack of memory.
resbuf* MvlLwPolylineView::element(int index) const {
  int n = vertexCount();
  if (index < 0 || index > n + 1) return nullptr;
  const char* type = index == 0 ? "POLYLINE" : index <= n ? "VERTEX" : "SEQEND";
  KvRbChain list(kvutBuildList(RTDXF0, type, RTNONE));
  if (!list) return nullptr;
  KvRbAppender out(list);
  if (!common(out)) return nullptr;
  bool ok = true;
  // Once one append fails, ok stays false, so a single test at the end covers all the groups.
  auto add = [&](resbuf* rb) { ok = ok && out.append(rb); };
  if (index == 0) {
    const double origin[3] = {0, 0, m_elevation};
    add(kvutBuildList(66, 1, 10, origin, RTNONE));
    // Colours 0 and 256 are left out of the header, as is a lineweight of 0 below.
    if (m_hasColor && m_color != 0 && m_color != 256) add(kvutBuildList(62, m_color, RTNONE));
    if (m_hasLineweight && m_lineweight != 0) add(kvutBuildList(370, m_lineweight, RTNONE));
    if (m_hasFlags) add(kvutBuildList(70, m_flags, RTNONE));
    // The header's widths are taken from the first vertex, or are zero when the polyline has none.
    double w1 = n > 0 ? m_vertices[0].startWidth : 0.0, w2 = n > 0 ? m_vertices[0].endWidth : 0.0;
    add(kvutBuildList(40, w1, 41, w2, RTNONE));
    if (m_hasThickness) add(kvutBuildList(39, m_thickness, RTNONE));
    add(kvutBuildList(210, m_normal, 71, 0, 72, 0, 73, 0, 74, 0, 75, 0, RTNONE));
  } else if (index <= n) {
    const Vertex& v = m_vertices[index - 1];
    // The elevation comes back as the z of each vertex: elevation 2.5 and a vertex at (1, 2) give
    // (1 2 2.5).
    const double p[3] = {v.x, v.y, m_elevation};
    add(kvutBuildList(10, p, 40, v.startWidth, 41, v.endWidth, 42, v.bulge, RTNONE));
    if (m_hasThickness) add(kvutBuildList(39, m_thickness, RTNONE));
    add(kvutBuildList(70, 0, 50, 0.0, RTNONE));
  } else {
    // The end element refers back to the polyline by its entity name.
    add(kvutBuildList(-2, m_name, RTNONE));
  }
  return ok ? list.release() : nullptr;
}

extern "C" {

// Sets the cursor to the header of either kind of polyline. The cursor is written only on success,
// so after RTERROR it holds what it held before.
int mvl_plinehead(const kds_name entity, MvlPlineCursor* cursor) {
  if (!cursor) return RTERROR;
  std::string dxf = dxfNameOf(entity);
  int16_t index;
  if (dxf == "POLYLINE") {
    index = MVL_PLINE_OLDSTYLE;
  } else if (dxf == "LWPOLYLINE") {
    KvDbObjectId id;
    KvDbPolyline* pl = nullptr;
    if (kvdbGetObjectId(id, entity) != Kv::eOk || kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk) return RTERROR;
    int32_t flags = pl->intField(70, 0);
    pl->close();
    // Any flag from 2 to 64 refuses the polyline: flags of 1 or 128 give 0 under the mask and
    // pass, while 3 leaves 2 and fails.
    if (flags & 0x7e) return RTERROR;
    index = 0;
  } else {
    return RTERROR;
  }
  cursor->name[0] = entity[0];
  cursor->name[1] = entity[1];
  cursor->index = index;
  return RTNORM;
}

// Steps an old-style cursor to the next entity and a lightweight one to the next index. Both
// arguments may be the same cursor, since nothing is written before the last check and each field
// is read before it is overwritten.
int mvl_plinenext(const MvlPlineCursor* cursor, MvlPlineCursor* next) {
  if (!cursor || !next || isZero(cursor->name)) return RTERROR;
  if (cursor->index == MVL_PLINE_OLDSTYLE) {
    kds_name after = {0, 0};
    if (kvdbEntNext(cursor->name, after) != RTNORM) return RTERROR;
    next->name[0] = after[0];
    next->name[1] = after[1];
    next->index = MVL_PLINE_OLDSTYLE;
    return RTNORM;
  }
  KvDbObjectId id;
  KvDbPolyline* pl = nullptr;
  if (kvdbGetObjectId(id, cursor->name) != Kv::eOk || kvdbOpenObject(pl, id, KvDb::kForRead) != Kv::eOk)
    return RTERROR;
  int n = static_cast<int>(pl->numVerts());
  pl->close();
  // The last step allowed is from vertex n to the end element n + 1. With three vertices the index
  // runs 0, 1, 2, 3, 4, and a further step gives RTERROR.
  if (cursor->index < 0 || cursor->index > n) return RTERROR;
  next->name[0] = cursor->name[0];
  next->name[1] = cursor->name[1];
  next->index = static_cast<int16_t>(cursor->index + 1);
  return RTNORM;
}

resbuf* mvl_plineget(const MvlPlineCursor* cursor) {
  if (!cursor || isZero(cursor->name)) return nullptr;
  if (cursor->index == MVL_PLINE_OLDSTYLE) return mvl_entget(cursor->name);
  KvRbChain own(lwList(cursor->name));
  if (!own) return nullptr;
  // The list is read afresh on each call, so changes made between two calls are seen. An index
  // that no longer fits gives null.
  return MvlLwPolylineView(own.get(), cursor->name).element(cursor->index);
}

int mvl_plinemod(const MvlPlineCursor* cursor, const resbuf* list) {
  if (!cursor || !list || isZero(cursor->name)) return 0;
  if (cursor->index == MVL_PLINE_OLDSTYLE) {
    const resbuf* count = mvl_entassoc(90, const_cast<resbuf*>(list));
    // A negative count other than -1 (unchanged) names no vertex count.
    if (count && count->resval.i32 < -1) return 0;
    // Old-style polylines carry no group 90: it only says where the vertices are to end.
    KvRbChain change(withName(list, cursor->name));
    if (!change) return 0;
    static const int kCount[] = {90};
    // The chain gives up its list for the deletion and takes back what is returned, because the
    // head of the list may change.
    change.reset(mvl_assolis_del(change.release(), kCount, 1));
    if (mvl_entmod(change.get()) == RTERROR) return 0;
    // Only a change that went through loses vertices.
    if (count && count->resval.i32 != -1) eraseVerticesFrom(cursor->name, count->resval.i32);
    return 1;
  }
  KvRbChain own(lwList(cursor->name));
  int32_t count = -1;
  if (!own || !changeLwList(own, cursor->index, list, count)) return 0;
  if (mvl_entmod(own.get()) == RTERROR) return 0;
  // The modified list still holds every vertex, even when its group 90 names fewer, so the surplus
  // is removed from the entity itself, after the change has gone through.
  if (count >= 0 && !dropLwVertices(cursor->name, count)) return 0;
  return 1;
}

// Takes the elements of a polyline one call at a time: POLYLINE, then each VERTEX, then SEQEND.
// When gathering, nothing is created before SEQEND, so a result of 1 for the earlier elements only
// means they were accepted.
int mvl_plinemake(const resbuf* list) {
  if (!list) return 1;
  resbuf type{};
  // With PLINETYPE at 0 each element is made directly as old-style; any other value, or one that
  // cannot be read, leads to gathering. The variable is read on every call, so it has to stay the
  // same throughout a sequence.
  if (kvedGetVar("PLINETYPE", &type) == RTNORM && type.restype == RTSHORT && type.resval.i16 == 0) {
    // mvl_make changes the list it is given, so it gets a copy and the caller's list stays intact.
    KvRbChain copy(kvutCopyChain(list));
    return copy && mvl_make(copy.get()) == 1 ? 1 : 0;
  }
  const char* kind = typeOf(list);
  if (std::strcmp(kind, "POLYLINE") == 0) return startLw(list);
  if (std::strcmp(kind, "VERTEX") == 0) return addLwVertex(list);
  if (std::strcmp(kind, "SEQEND") == 0) return makeLw();
  return 1;
}

int mvl_old2newpline(const kds_name entity) {
  KvDbObjectId id;
  if (isZero(entity) || kvdbGetObjectId(id, entity) != Kv::eOk) return 0;
  KvDbEntity* old = nullptr;
  if (kvdbOpenObject(old, id, KvDb::kForWrite) != Kv::eOk) return 0;
  auto* pl = KvDb2dPolyline::cast(old);
  // Other entities and polylines with fit flags are refused before anything is changed, and the
  // entity is closed again.
  if (!pl || (pl->polylineFlags() & (2 | 4))) {
    old->close();
    return 0;
  }
  auto* lw = new KvDbPolyline;
  Kv::ErrorStatus es = lw->convertFrom(old, true);
  // The conversion may clear old, so it is tested again here; pl points to the same object and
  // must not be used from here on.
  if (old) old->close();
  // A polyline with a valid id belongs to the database and may only be closed; without one it is
  // still owned here and has to be deleted.
  if (lw->objectId().isValid()) lw->close();
  else delete lw;
  return es == Kv::eOk ? 1 : 0;
}

}  // extern "C"
