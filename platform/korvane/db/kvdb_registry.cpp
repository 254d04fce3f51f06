// Making objects from DXF type names: the host's kinds, module classes, and kinds kept as
// their groups.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"

namespace {
typedef KvDbObject* (*Maker)();
struct Kind {
  const char* name;
  Maker make;
};
template <class T>
KvDbObject* make() {
  return new T;
}
const Kind kEntityKinds[] = {
    {"LINE", make<KvDbLine>},         {"POINT", make<KvDbPoint>},       {"CIRCLE", make<KvDbCircle>},
    {"ARC", make<KvDbArc>},           {"ELLIPSE", make<KvDbEllipse>},   {"LWPOLYLINE", make<KvDbPolyline>},
    {"SEQEND", make<KvDbSequenceEnd>}, {"SPLINE", make<KvDbSpline>},    {"TEXT", make<KvDbText>},
    {"MTEXT", make<KvDbMText>},       {"ATTDEF", make<KvDbAttributeDefinition>},
    {"ATTRIB", make<KvDbAttribute>},  {"INSERT", make<KvDbBlockReference>}, {"SOLID", make<KvDbSolid>},
    {"TRACE", make<KvDbTrace>},       {"3DFACE", make<KvDbFace>},       {"XLINE", make<KvDbXline>},
    {"RAY", make<KvDbRay>},           {"HATCH", make<KvDbHatch>},       {"LEADER", make<KvDbLeader>},
    {"TOLERANCE", make<KvDbFcf>},     {"VIEWPORT", make<KvDbViewport>}, {"BLOCK", make<KvDbBlockBegin>},
    {"ENDBLK", make<KvDbBlockEnd>},   {"3DSOLID", make<KvDb3dSolid>},   {"REGION", make<KvDbRegion>},
};
const Kind kObjectKinds[] = {
    {"DICTIONARY", make<KvDbDictionary>}, {"XRECORD", make<KvDbXrecord>}, {"GROUP", make<KvDbGroup>},
    {"LAYOUT", make<KvDbLayout>},
};

int flagsOf(const resbuf* data) {
  for (const resbuf* rb = data; rb && rb->restype != -3; rb = rb->next)
    if (rb->restype == 70) return rb->resval.i16;
  return 0;
}
}  // namespace

bool kvdbIsKnownEntityType(const char* name) {
  if (!name) return false;
  if (kvdbNameEq(name, "POLYLINE") || kvdbNameEq(name, "VERTEX") || kvdbNameEq(name, "DIMENSION")) return true;
  for (const Kind& k : kEntityKinds)
    if (kvdbNameEq(name, k.name) && std::strcmp(k.name, "BLOCK") != 0 && std::strcmp(k.name, "ENDBLK") != 0 &&
        std::strcmp(k.name, "3DSOLID") != 0 && std::strcmp(k.name, "REGION") != 0)
      return true;
  return false;
}

KvDbObject* kvdbNewObjectForDxf(const char* dxfName, const resbuf* data, bool isEntity) {
  if (!dxfName || !*dxfName) return nullptr;
  if (kvdbNameEq(dxfName, "POLYLINE")) {
    int f = flagsOf(data);
    if (f & 8) return new KvDb3dPolyline;
    if (f & 16) return new KvDbPolygonMesh;
    if (f & 64) return new KvDbPolyFaceMesh;
    return new KvDb2dPolyline;
  }
  if (kvdbNameEq(dxfName, "VERTEX")) {
    int f = flagsOf(data);
    // Fields are read afterwards; the flags given stay as given.
    KvDbObject* v;
    if ((f & 128) && !(f & 64)) v = new KvDbFaceRecord;
    else if (f & 128) v = new KvDbPolyFaceMeshVertex;
    else if (f & 64) v = new KvDbPolygonMeshVertex;
    else if (f & 32) v = new KvDb3dPolylineVertex;
    else v = new KvDb2dVertex;
    v->fieldsForWrite().clear();
    return v;
  }
  if (kvdbNameEq(dxfName, "DIMENSION")) {
    KvDbObject* d;
    switch (flagsOf(data) & 7) {
      case 1: d = new KvDbAlignedDimension; break;
      case 2: d = new KvDb2LineAngularDimension; break;
      case 3: d = new KvDbDiametricDimension; break;
      case 4: d = new KvDbRadialDimension; break;
      case 5: d = new KvDb3PointAngularDimension; break;
      case 6: d = new KvDbOrdinateDimension; break;
      default: d = new KvDbRotatedDimension; break;
    }
    return d;
  }
  for (const Kind& k : kEntityKinds)
    if (kvdbNameEq(dxfName, k.name)) return k.make();
  for (const Kind& k : kObjectKinds)
    if (kvdbNameEq(dxfName, k.name)) return k.make();
  // Module classes registered under their DXF name.
  if (KvRxClass* c = kvrxClassByDxfName(dxfName)) {
    KvRxObject* o = c->create();
    if (KvDbObject* obj = KvDbObject::cast(o)) return obj;
    delete o;
  }
  if (isEntity) return new KvDbGenericEntity(dxfName);
  return new KvDbGenericObject(dxfName);
}
