// Transforms of the annotation kinds and of the kinds kept as groups that have a place:
// dimensions (with the entities of their own block), leaders, feature control frames,
// multilines, shapes, images and wipeouts.
#include <string>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_dimensions.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;

namespace {

void setPoint(KvDbField& f, const KvGePoint3d& p) {
  f.real[0] = p.x;
  f.real[1] = p.y;
  f.real[2] = p.z;
}
void setVector(KvDbField& f, const KvGeVector3d& v) { setPoint(f, KvGePoint3d::kOrigin + v); }

// Every group of the list, in both parts an object keeps.
template <class F>
void eachField(KvDbObject* o, F f) {
  for (KvDbField& g : o->fieldsForWrite()) f(g);
  for (KvDbField& g : o->tailFieldsForWrite()) f(g);
}

}  // namespace

Kv::ErrorStatus KvDbDimension::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const KvGeVector3d from = normal();
  KvGeVector3d to;
  if (!mappedNormal(m, from, to)) return Kv::eInvalidInput;
  const double scale = planeScale(m, from);
  // The defining points stand in the world, the text's middle in the dimension's plane. Group
  // 12 stays: the block is drawn where it stands, and its entities move with the dimension.
  for (int code : {10, 13, 14, 15, 16})
    if (const KvDbField* f = field(code)) setField(KvDbField::ofPoint(code, m * f->point()));
  if (const KvDbField* f = field(11)) setField(KvDbField::ofPoint(11, mapOcsPoint(m, f->point(), from, to)));
  if (const KvDbField* f = field(50)) setField(KvDbField::ofReal(50, mapOcsAngle(m, f->real[0], from, to)));
  // The horizontal direction is kept negated.
  if (const KvDbField* f = field(51)) setField(KvDbField::ofReal(51, normAngle(-mapOcsAngle(m, -f->real[0], from, to))));
  if (const KvDbField* f = field(40)) setField(KvDbField::ofReal(40, f->real[0] * scale));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
  // A transform that changes lengths (a scale, a stretch) changes what the dimension measures:
  // it measures again and is drawn anew, its text and arrows as its style has them. One that
  // keeps them (a move, a turn, a mirror) carries its picture along as it stands.
  double factor = 0;
  if (!(m.isConformal(factor) && std::fabs(factor - 1) <= 1e-9) && kvdbRedrawDimensionBlock(this) == Kv::eOk)
    return Kv::eOk;
  // The entities of its own anonymous block, in the world as the dimension's points are.
  const char* name = dimBlockName();
  if (name && name[0] == '*') {
    const KvDbObjectId block = dimBlockId();
    auto* rec = block.isResident() ? KvDbBlockTableRecord::cast(block.stub()->obj) : nullptr;
    if (rec)
      for (const KvDbObjectId& id : rec->entityIds())
        withSubForWrite(id, [&](KvDbObject* o) {
          if (KvDbEntity* e = KvDbEntity::cast(o)) e->transformBy(m);
        });
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGeVector3d to;
  if (!mappedNormal(m, normal(), to)) return Kv::eInvalidInput;
  const double scale = planeScale(m, normal());
  eachField(this, [&](KvDbField& f) {
    switch (f.code) {
      case 10: setPoint(f, m * f.point()); break;
      case 211:
        if (!f.vector().isZeroLength()) setVector(f, (m * f.vector()).normal());
        break;
      case 212:
      case 213: setVector(f, m * f.vector()); break;
      case 40:
      case 41: f.real[0] *= scale; break;
      default: break;
    }
  });
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
  noteModified();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFcf::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGeVector3d to, along;
  if (!mappedNormal(m, normal(), to) || !mappedNormal(m, direction(), along)) return Kv::eInvalidInput;
  setLocation(m * location());
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + along));
  return setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
}

Kv::ErrorStatus kvdbent::transformKeptGroups(KvDbEntity& entity, const KvGeMatrix3d& m) {
  const std::string kind = entity.dxfName() ? entity.dxfName() : "";
  if (kind == "IMAGE" || kind == "WIPEOUT") {
    // Placed by its corner and the world vectors of one pixel along its two sides: any affine
    // map carries the picture (the pixel size, the clip in pixels stay).
    eachField(&entity, [&](KvDbField& f) {
      if (f.code == 10) setPoint(f, m * f.point());
      else if (f.code == 11 || f.code == 12) setVector(f, m * f.vector());
    });
    return Kv::eOk;
  }
  const bool mline = kind == "MLINE", shape = kind == "SHAPE";
  if (!mline && !shape) return Kv::eNotApplicable;
  // Its groups are kept as read: the extrusion may stand among them anywhere.
  KvGeVector3d from = KvGeVector3d::kZAxis;
  bool hasNormal = false;
  eachField(&entity, [&](KvDbField& f) {
    if (f.code != 210 || hasNormal || f.vector().isZeroLength()) return;
    from = f.vector().normal();
    hasNormal = true;
  });
  KvGeVector3d to;
  if (!mappedNormal(m, from, to)) return Kv::eInvalidInput;
  const double scale = planeScale(m, from);
  if (mline) {
    // Start and vertices are world points; segment and miter directions stay unit vectors;
    // the scale and the element lengths grow with the plane.
    eachField(&entity, [&](KvDbField& f) {
      switch (f.code) {
        case 10:
        case 11: setPoint(f, m * f.point()); break;
        case 12:
        case 13:
          if (!f.vector().isZeroLength()) setVector(f, (m * f.vector()).normal());
          break;
        case 40:
        case 41:
        case 42: f.real[0] *= scale; break;
        default: break;
      }
    });
  } else {
    // Placed in its own system by its point and rotation; its size grows with the plane.
    eachField(&entity, [&](KvDbField& f) {
      switch (f.code) {
        case 10: setPoint(f, mapOcsPoint(m, f.point(), from, to)); break;
        case 50: f.real[0] = mapOcsAngle(m, f.real[0], from, to); break;
        case 40: f.real[0] *= scale; break;
        default: break;
      }
    });
  }
  eachField(&entity, [&](KvDbField& f) {
    if (f.code == 210) setVector(f, to);
  });
  if (!hasNormal && to != KvGeVector3d::kZAxis)
    entity.tailFieldsForWrite().push_back(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + to));
  return Kv::eOk;
}
