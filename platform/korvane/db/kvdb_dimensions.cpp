// Dimensions, leaders and feature control frames: accessors over their groups, outlines.
#include "korvane/db/kvdb_dimensions.h"

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- DIMENSION

KVRX_DEFINE_MEMBERS(KvDbDimension, KvDbEntity)
KVDB_TABLE_FILING(KvDbDimension, "DIMENSION")
const char* KvDbDimension::schemaName() const { return isA()->name(); }
const char* KvDbDimension::dimBlockName() const { return textField(2, ""); }
KvDbObjectId KvDbDimension::dimBlockId() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db && *dimBlockName() ? kvdbFindRecord(db, "BLOCK", dimBlockName()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbDimension::setDimBlockId(KvDbObjectId btr) {
  KvDbBlockTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, btr, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(2, n.c_str()));
}
const char* KvDbDimension::dimensionStyleName() const { return textField(3, "Standard"); }
KvDbObjectId KvDbDimension::dimensionStyle() const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "DIMSTYLE", dimensionStyleName()) : KvDbObjectId();
}
Kv::ErrorStatus KvDbDimension::setDimensionStyle(KvDbObjectId id) {
  KvDbDimStyleTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, id, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setField(KvDbField::ofText(3, n.c_str()));
}
const char* KvDbDimension::dimensionText() const { return textField(1, ""); }
Kv::ErrorStatus KvDbDimension::setDimensionText(const char* t) { return setField(KvDbField::ofText(1, t)); }
KvGePoint3d KvDbDimension::textPosition() const { return pointField(11); }
Kv::ErrorStatus KvDbDimension::setTextPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(11, p)); }
double KvDbDimension::measurement() const { return realField(42, 0); }
KvGeVector3d KvDbDimension::normal() const { return safeNormal(this); }
int16_t KvDbDimension::dimensionKind() const { return kindBits(); }

#define KVDB_DIM_CLASS(CLASS)                                         \
  KVRX_DEFINE_CREATABLE(CLASS, KvDbDimension, nullptr)                \
  CLASS::CLASS() { m_fields.push_back(KvDbField::ofInt(70, kindBits())); }
KVDB_DIM_CLASS(KvDbAlignedDimension)
KVDB_DIM_CLASS(KvDbRotatedDimension)
KVDB_DIM_CLASS(KvDb2LineAngularDimension)
KVDB_DIM_CLASS(KvDbDiametricDimension)
KVDB_DIM_CLASS(KvDbRadialDimension)
KVDB_DIM_CLASS(KvDb3PointAngularDimension)
KVDB_DIM_CLASS(KvDbOrdinateDimension)
KvGePoint3d KvDbAlignedDimension::xLine1Point() const { return pointField(13); }
KvGePoint3d KvDbAlignedDimension::xLine2Point() const { return pointField(14); }
KvGePoint3d KvDbAlignedDimension::dimLinePoint() const { return pointField(10); }
KvGePoint3d KvDbRotatedDimension::xLine1Point() const { return pointField(13); }
KvGePoint3d KvDbRotatedDimension::xLine2Point() const { return pointField(14); }
KvGePoint3d KvDbRotatedDimension::dimLinePoint() const { return pointField(10); }
double KvDbRotatedDimension::rotation() const { return realField(50, 0); }
KvGePoint3d KvDbRadialDimension::center() const { return pointField(10); }
KvGePoint3d KvDbRadialDimension::chordPoint() const { return pointField(15); }

// ---------------------------------------------------------------- LEADER, TOLERANCE

KVRX_DEFINE_CREATABLE(KvDbLeader, KvDbCurve, "LEADER")
KVDB_TABLE_FILING(KvDbLeader, "LEADER")
KvDbLeader::KvDbLeader() = default;
int KvDbLeader::numVertices() const { return countCode(m_tail, 10); }
KvGePoint3d KvDbLeader::vertexAt(int i) const {
  const KvDbField* f = i >= 0 ? nthCode(m_tail, 10, i) : nullptr;
  return f ? f->point() : KvGePoint3d();
}
Kv::ErrorStatus KvDbLeader::appendVertex(const KvGePoint3d& p) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  m_tail.push_back(KvDbField::ofPoint(10, p));
  noteModified();
  return Kv::eOk;
}
bool KvDbLeader::hasArrowHead() const { return intField(71, 1) != 0; }
KvDbObjectId KvDbLeader::annotationObjId() const { return idField(340); }
const char* KvDbLeader::dimensionStyleName() const { return textField(3, "Standard"); }
KvGeVector3d KvDbLeader::normal() const { return safeNormal(this); }

KVRX_DEFINE_CREATABLE(KvDbFcf, KvDbEntity, "TOLERANCE")
KVDB_TABLE_FILING(KvDbFcf, "TOLERANCE")
KvDbFcf::KvDbFcf() = default;
const char* KvDbFcf::text() const { return textField(1, ""); }
Kv::ErrorStatus KvDbFcf::setText(const char* t) { return setField(KvDbField::ofText(1, t)); }
KvGePoint3d KvDbFcf::location() const { return pointField(10); }
Kv::ErrorStatus KvDbFcf::setLocation(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
const char* KvDbFcf::dimensionStyleName() const { return textField(3, "Standard"); }
KvGeVector3d KvDbFcf::direction() const { return (pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin).normal(); }
KvGeVector3d KvDbFcf::normal() const { return safeNormal(this); }


// ---------------------------------------------------------------- outlines

// A dimension shows as the entities of its block, which stand where the dimension does.
Kv::ErrorStatus KvDbDimension::subEntityAtPoint(const KvGePoint3d& point, double distance, KvDbObjectId& id,
                                                int64_t& index) const {
  KvDbDatabase* db = database() ? database() : kvdbWorkingDatabase();
  const char* name = dimBlockName();
  KvDbObjectId btr = db && name && *name ? kvdbFindRecord(db, "BLOCK", name) : KvDbObjectId();
  auto* rec = btr.isResident() ? KvDbBlockTableRecord::cast(btr.stub()->obj) : nullptr;
  if (!rec) return Kv::eInvalidInput;
  double best = distance;
  bool found = false;
  int64_t i = 0;
  for (const KvDbObjectId& sub : rec->entityIds()) {
    int64_t at = i++;
    if (!sub.isResident() || sub.isErased()) continue;
    auto* e = KvDbEntity::cast(sub.stub()->obj);
    KvGePoint3d c;
    if (!e || e->intField(60, 0) == 1 || e->getClosestPointTo(point, c) != Kv::eOk) continue;
    double d = c.distanceTo(point);
    if (d <= best) {
      best = d;
      id = sub;
      index = at;
      found = true;
    }
  }
  return found ? Kv::eOk : Kv::eInvalidInput;
}

void KvDbDimension::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int depth) const {
  if (depth > 16) return;
  addBlockOutline(this, dimBlockName(), out, xf, depth);
}

// ---------------------------------------------------------------- rows

namespace {

std::vector<KvDbSectionSpec> dimSection(const char* marker, std::vector<KvDbFieldSpec> own) {
  std::vector<KvDbSectionSpec> s = {{"KvDbDimension",
                                     {opt(2), def(10, 0, 0, 0), def(11, 0, 0, 0), opt(12), def(70, 0), opt(71),
                                      opt(72), opt(41), opt(42), deft(1, ""), opt(53), opt(51), normal(),
                                      deft(3, "Standard")}}};
  if (marker) s.push_back({marker, own});
  return s;
}

// The kind of a dimension is in the bits 0-2 of its 70 flags.
KvDbObject* makeDimension(int16_t flags) {
  switch (flags & 7) {
    case 1: return new KvDbAlignedDimension;
    case 2: return new KvDb2LineAngularDimension;
    case 3: return new KvDbDiametricDimension;
    case 4: return new KvDbRadialDimension;
    case 5: return new KvDb3PointAngularDimension;
    case 6: return new KvDbOrdinateDimension;
    default: return new KvDbRotatedDimension;
  }
}

}  // namespace

void kvdbDimensionRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  v.push_back(entity("KvDbRotatedDimension",
                     dimSection("KvDbAlignedDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), opt(50), opt(52)})));
  v.back().sections.push_back({"KvDbRotatedDimension", {}});
  v.push_back(entity("KvDbAlignedDimension",
                     dimSection("KvDbAlignedDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), opt(50), opt(52)})));
  v.push_back(entity("KvDb2LineAngularDimension",
                     dimSection("KvDb2LineAngularDimension",
                                {def(13, 0, 0, 0), def(14, 0, 0, 0), def(15, 0, 0, 0), def(16, 0, 0, 0)})));
  v.push_back(entity("KvDbDiametricDimension", dimSection("KvDbDiametricDimension", {def(15, 0, 0, 0), def(40, 0)})));
  v.push_back(entity("KvDbRadialDimension", dimSection("KvDbRadialDimension", {def(15, 0, 0, 0), def(40, 0)})));
  v.push_back(entity("KvDb3PointAngularDimension",
                     dimSection("KvDb3PointAngularDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0), def(15, 0, 0, 0)})));
  v.push_back(entity("KvDbOrdinateDimension",
                     dimSection("KvDbOrdinateDimension", {def(13, 0, 0, 0), def(14, 0, 0, 0)})));
  v.push_back(entity("LEADER", {{"KvDbLeader", {deft(3, "Standard"), def(71, 1), def(72, 0), def(73, 3), opt(74),
                                                opt(75), opt(40), opt(41), countOf(76, 10), tailHere(), opt(77),
                                                opt(340), normal(), opt(211), opt(212), opt(213)}}},
                     {10}));
  v.push_back(entity("TOLERANCE", {{"KvDbFcf", {deft(3, "Standard"), req(10), deft(1, ""), normal(), def(11, 1, 0, 0)}}}));
  rows.makers.insert(rows.makers.end(),
                     {{"DIMENSION", makeDimension}, {"LEADER", make<KvDbLeader>}, {"TOLERANCE", make<KvDbFcf>}});
  // Files keep the rotation, the horizontal direction, the oblique angle of the extension lines
  // and the text's rotation in degrees.
  rows.spellings.push_back({.dxfName = "DIMENSION", .degreeAngles = {50, 51, 52, 53}});
}
