/*
 * Finds the point a text is anchored at and scales the text about it. Scaling runs the lookup
 * first, which opens the entity for reading and closes it again. Only a result of 1 leads to a
 * second open, for writing; 2 and 0 go back to the caller unchanged.
 */
#include "korvm/objects/text_scaling.h"

#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/late_bound.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

// Horizontal modes of a text: aligned between two points, fitted between two points.
constexpr int16_t kAligned = 3;
constexpr int16_t kFit = 5;

// The layer module's answer for a layer that is protected.
constexpr int32_t kProtectedLayer = 20;

}  // namespace

extern "C" int mvl_obj_text_refpoint(const kds_name ent, double* point) {
  if (!ent || !point) return 0;
  try {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, ent) != Kv::eOk) return 0;
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
    // Copied out because the layer is checked only after the entity is closed.
    const std::string layer = e->layer();
    int result = 2;
    KvGePoint3d p;
    if (KvDbText* t = KvDbText::cast(e)) {
      if (t->horizontalMode() == kFit) {
        const KvGePoint3d a = t->position(), b = t->alignmentPoint();
        // Ends (0,0,0) and (10,4,0) give (5,2,0).
        p = KvGePoint3d((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
        result = 1;
      } else if (t->horizontalMode() != kAligned) {
        p = t->position();
        result = 1;
      }
    } else if (KvDbMText* m = KvDbMText::cast(e)) {
      p = m->location();
      result = 1;
    }
    e->close();
    if (result == 1 && mvl_isllay(layer.c_str()) == kProtectedLayer) {
      const char* text = nullptr;
      if (mvl_msg("mvlobj", 53, &text) == 1 && text) mvl_prompt(text);
      return 2;
    }
    if (result == 1) {
      point[0] = p.x;
      point[1] = p.y;
      point[2] = p.z;
    }
    return result;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_obj_scale_text(const kds_name ent, double scale, double* point) {
  // The negated test also rejects NaN, which compares false with everything.
  if (!(scale > 0) || !std::isfinite(scale)) return 0;
  double ref[3];
  const int st = mvl_obj_text_refpoint(ent, ref);
  if (st != 1) return st;
  try {
    KvDbObjectId id;
    KvDbEntity* e = nullptr;
    if (kvdbGetObjectId(id, ent) != Kv::eOk || kvdbOpenKvDbEntity(e, id, KvDb::kForWrite) != Kv::eOk || !e)
      return 0;
    // The reference point stays fixed: scale 2 about (5,2,0) takes (10,4,0) to (15,6,0).
    const Kv::ErrorStatus es = e->transformBy(KvGeMatrix3d::scaling(scale, KvGePoint3d(ref[0], ref[1], ref[2])));
    // Closed before the status is tested, so a refused transform does not leave the entity open.
    e->close();
    if (es != Kv::eOk) return 0;
    if (point)
      for (int i = 0; i < 3; ++i) point[i] = ref[i];
    return 1;
  } catch (...) {
    return 0;
  }
}
