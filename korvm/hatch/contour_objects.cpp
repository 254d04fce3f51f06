// The object pass of the collection: the texts that a contour keeps clear of but that are no
// TEXT or MTEXT of the drawing's own. Annotation symbols (classes of a sibling module) are
// exploded and dimensions give the multi-line texts of their blocks, met directly or inside
// block references; each text gets a frame of four edges around its measured box.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/matrix.h"
#include "korvm/hatch/contour_edges_internal.h"
#include "korvm/hatch/contour_topo.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_db_entities.h"

namespace {

using Matrix = double[4][4];

// The module classes of the annotation symbols, whose texts are found by exploding them.
constexpr const char* kAnnotationSymbols[] = {"KvmWelding", "KvmSurfaceTexture", "KvmFCF",
                                              "KvmDatumTarget", "KvmDatumId", "KvmFeatId"};

bool annotationSymbol(const KvDbEntity* e) {
  const KvRxClass* kind = e->isA();
  if (!kind || !kind->name()) return false;
  return std::any_of(std::begin(kAnnotationSymbols), std::end(kAnnotationSymbols),
                     [kind](const char* name) { return strcasecmp(kind->name(), name) == 0; });
}

// The object pass's walk: texts of annotation symbols and dimensions, in blocks too.
class ObjectPass {
 public:
  explicit ObjectPass(MvlTopoContext* c) : m_c(c) {}

  // The entity in the system that m takes into the search's. false ends the pass.
  bool entity(const KvDbEntity* e, const Matrix m) {
    if (e->visibility() == KvDb::kInvisible) return true;
    if (const auto* reference = KvDbBlockReference::cast(e)) {
      Matrix placed, inner;
      mvl_transpon_matrix(reference->blockTransform().entry, placed);
      mvl_mmult(m, placed, inner);
      return block(reference->blockTableRecord(), inner);
    }
    if (annotationSymbol(e)) {
      KvArray<KvDbEntity*> pieces;
      const bool exploded = e->explode(pieces) == Kv::eOk;
      for (KvDbEntity* piece : pieces) {
        if (const auto* text = KvDbMText::cast(piece); text && exploded) frame(text, m);
        delete piece;
      }
      return exploded;
    }
    if (const auto* dimension = KvDbDimension::cast(e)) {
      const KvDbObjectId id = dimension->dimBlockId();
      return id.isNull() || texts(id, m);
    }
    return true;
  }

 private:
  void frame(const KvDbMText* text, const Matrix m) {
    m_c->frames = mvl_topo_mtext_frame(text, m_c, m_c->frames, m);
  }

  // A block's entities; a block that holds itself is not entered again while it is open.
  bool block(KvDbObjectId id, const Matrix m) {
    if (std::find(m_open.begin(), m_open.end(), id) != m_open.end()) return true;
    m_open.push_back(id);
    const bool ok = each(id, [&](const KvDbEntity* e) { return entity(e, m); });
    m_open.pop_back();
    return ok;
  }

  // The multi-line texts of a dimension's block.
  bool texts(KvDbObjectId id, const Matrix m) {
    return each(id, [&](const KvDbEntity* e) {
      if (const auto* text = KvDbMText::cast(e)) frame(text, m);
      return true;
    });
  }

  // Visits the block's entities (one that cannot be opened is passed over); false when the
  // block cannot be read or the visitor ends the walk.
  template <class Visit>
  static bool each(KvDbObjectId id, Visit&& visit) {
    KvDbObjectPointer<KvDbBlockTableRecord> record(id, KvDb::kForRead);
    if (!record) return false;
    KvDbBlockTableRecordIterator* raw = nullptr;
    if (record->newIterator(raw) != Kv::eOk || !raw) return false;
    const std::unique_ptr<KvDbBlockTableRecordIterator> it(raw);
    for (it->start(); !it->done(); it->step()) {
      KvDbObjectId entityId;
      if (it->getEntityId(entityId) != Kv::eOk) continue;
      KvDbObjectPointer<KvDbEntity> e(entityId, KvDb::kForRead);
      if (e && !visit(e.get())) return false;
    }
    return true;
  }

  MvlTopoContext* m_c;
  std::vector<KvDbObjectId> m_open;
};

// The corners of the multi-line text's box in order round it (world), each moved outward by
// grow along both sides.
bool mtextCorners(const KvDbMText* text, double grow, double (*out)[3]) {
  std::vector<KvGePoint3d> points;  // top left, top right, bottom left, bottom right
  text->getBoundingPoints(points);
  if (points.size() != 4) return false;
  const KvGePoint3d round[4] = {points[2], points[3], points[1], points[0]};
  KvGeVector3d along = round[1] - round[0], up = round[3] - round[0];
  along = along.isZeroLength() ? KvGeVector3d::kXAxis : along.normal();
  up = up.isZeroLength() ? KvGeVector3d::kYAxis : up.normal();
  const double sides[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; ++k) {
    const KvGePoint3d p = round[k] + along * (sides[k][0] * grow) + up * (sides[k][1] * grow);
    out[k][0] = p.x, out[k][1] = p.y, out[k][2] = p.z;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  return true;
}
}  // namespace

extern "C" {

int mvl_topo_collect_objects(MvlTopoContext* c, const MvArray<MvDbEntity*>* neutrals,
                             const KvArray<KvDbObjectId>* ids) {
  if (c->flags & MVL_KONTUR_NO_TEXTS) return 1;
  Matrix bottom;
  mvlTopoWorldToUser(bottom);
  ObjectPass pass(c);
  for (const KvDbObjectId& id : ids ? *ids : KvArray<KvDbObjectId>()) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e && !pass.entity(e.get(), bottom)) return 0;
  }
  for (const MvDbEntity* neutral : neutrals ? *neutrals : MvArray<MvDbEntity*>()) {
    if (!neutral || dynamic_cast<const MvDbBlockRef*>(neutral)) continue;
    const std::unique_ptr<KvDbEntity> e(MvCast::from(neutral, kvdbWorkingDatabase(), 0));
    if (e && !pass.entity(e.get(), bottom)) return 0;
  }
  int32_t count = 0;
  if (!(c->input[0] || c->input[1]) || kvedSSLength(c->input, &count) != RTNORM) return 1;
  for (int32_t k = 0; k < count; ++k) {
    kds_name name = {0, 0};
    KvDbObjectId id;
    if (kvedSSName(c->input, k, name) != RTNORM || kvdbGetObjectId(id, name) != Kv::eOk) return 0;
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    if (e && !pass.entity(e.get(), bottom)) return 0;
  }
  return 1;
}

int mvl_topo_mtext_corners(const KvDbEntity* object, double (*points)[3], int enlarge) {
  if (!object || !points) return 0;
  const auto corners = [&](const KvDbMText* text) {
    return mtextCorners(text, enlarge ? 0.25 * text->textHeight() : 0.0, points) ? 1 : 0;
  };
  if (const auto* text = KvDbMText::cast(object)) return corners(text);
  KvArray<KvDbEntity*> pieces;
  int found = 0;
  bool first = true;
  if (object->explode(pieces) == Kv::eOk) {
    for (KvDbEntity* piece : pieces) {
      if (const auto* text = KvDbMText::cast(piece); text && first) {
        found = corners(text);
        first = false;
      }
    }
  }
  for (KvDbEntity* piece : pieces) delete piece;
  return found;
}

MvlTopoEdge* mvl_topo_mtext_frame(const KvDbMText* text, MvlTopoContext* c, MvlTopoEdge* list,
                                  const double transformation[4][4]) {
  const double grow = c->flags & MVL_KONTUR_RELATIVE_GAP ? 0.25 * text->textHeight() : 0.0;
  double box[4][3], corners[4][3];
  if (!std::isfinite(grow) || !mtextCorners(text, grow, box)) return list;
  for (int k = 0; k < 4; ++k) {
    double w = 1.0;
    mvl_vmult(transformation, box[k], corners[k], &w);
  }
  kds_name name = {0, 0};
  if (!text->objectId().isNull()) kvdbGetKdsName(name, text->objectId());
  MvlTopoEdge* frame = mvlTopoFrameEdges(corners, name, c);
  if (!frame) return list;
  MvlTopoEdge** end = &list;
  while (*end) end = &(*end)->next;
  *end = frame;
  return list;
}

}  // extern "C"
