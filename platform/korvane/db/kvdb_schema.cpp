// The group tables of the host's kinds. Data stays data: one table entry per kind; the
// generic reader and writer (KvDbObject::tableDxfIn/Out) follow them.
#include "korvane/db/kvdb_schema.h"

#include <cstring>
#include <unordered_map>

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;

KvDbFieldSpec opt(int code) { return {static_cast<int16_t>(code), kFieldOptional}; }
KvDbFieldSpec req(int code) { return {static_cast<int16_t>(code), kFieldRequired}; }
KvDbFieldSpec def(int code, double a, double b = 0, double c = 0) {
  return {static_cast<int16_t>(code), kFieldDefault, a, b, c};
}
KvDbFieldSpec deft(int code, const char* t) { return {static_cast<int16_t>(code), kFieldDefault, 0, 0, 0, t}; }
KvDbFieldSpec computed(int code) { return {static_cast<int16_t>(code), kFieldComputed}; }
KvDbFieldSpec radius() { return {40, static_cast<uint8_t>(kFieldRequired | kFieldPositive)}; }
KvDbFieldSpec tailHere() { return {0, kFieldTailHere}; }
KvDbFieldSpec normal() { return def(210, 0, 0, 1); }

KvDbSectionSpec entitySection() {
  return {"KvDbEntity",
          {deft(8, "0"), opt(6), opt(62), opt(370), opt(48), opt(60), opt(420), opt(430), opt(440), opt(347),
           opt(390), opt(284)}};
}

KvDbKindSpec entity(const char* name, std::vector<KvDbSectionSpec> own, std::vector<int16_t> repeated = {},
                    int16_t tailStart = 0) {
  KvDbKindSpec k;
  k.name = name;
  k.sections.push_back(entitySection());
  for (auto& s : own) k.sections.push_back(s);
  k.repeated = std::move(repeated);
  k.tailStart = tailStart;
  return k;
}

KvDbKindSpec record(const char* name, const char* marker, std::vector<KvDbFieldSpec> fields,
                    std::vector<int16_t> repeated = {}, int16_t tailStart = 0) {
  KvDbKindSpec k;
  k.name = name;
  k.isEntity = false;
  k.sections.push_back({"KvDbSymbolTableRecord", {}});
  std::vector<KvDbFieldSpec> f = {req(2), def(70, 0)};
  for (auto& x : fields) f.push_back(x);
  k.sections.push_back({marker, f});
  k.repeated = std::move(repeated);
  k.tailStart = tailStart;
  return k;
}

std::vector<KvDbSectionSpec> textSection() {
  return {{"KvDbText",
           {opt(39), req(10), def(40, 2.5), req(1), def(50, 0), def(41, 1), def(51, 0), deft(7, "Standard"),
            def(71, 0), def(72, 0), def(11, 0, 0, 0), normal()}}};
}

std::vector<KvDbSectionSpec> dimSection(const char* marker, std::vector<KvDbFieldSpec> own) {
  std::vector<KvDbSectionSpec> s = {{"KvDbDimension",
                                     {opt(2), def(10, 0, 0, 0), def(11, 0, 0, 0), opt(12), def(70, 0), opt(71),
                                      opt(72), opt(41), opt(42), deft(1, ""), opt(53), opt(51), normal(),
                                      deft(3, "Standard")}}};
  if (marker) s.push_back({marker, own});
  return s;
}

std::vector<KvDbKindSpec> buildKinds() {
  std::vector<KvDbKindSpec> v;
  v.push_back(entity("LINE", {{"KvDbLine", {opt(39), req(10), req(11), normal()}}}));
  v.push_back(entity("POINT", {{"KvDbPoint", {opt(39), req(10), normal(), opt(50)}}}));
  v.push_back(entity("CIRCLE", {{"KvDbCircle", {opt(39), req(10), radius(), normal()}}}));
  v.push_back(entity("ARC", {{"KvDbCircle", {opt(39), req(10), radius(), normal()}}, {"KvDbArc", {req(50), req(51)}}}));
  v.push_back(entity("ELLIPSE", {{"KvDbEllipse", {req(10), req(11), normal(), req(40), def(41, 0), def(42, kTwoPi)}}}));
  v.push_back(entity("LWPOLYLINE",
                     {{"KvDbPolyline", {computed(90), def(70, 0), opt(43), opt(38), opt(39), tailHere(), normal()}}},
                     {10, 40, 41, 42, 91}));
  // Old-style polylines: one table per class, the same groups.
  for (const char* m : {"KvDb2dPolyline", "KvDb3dPolyline", "KvDbPolygonMesh", "KvDbPolyFaceMesh"})
    v.push_back(entity(m, {{m, {def(66, 1), def(10, 0, 0, 0), opt(39), def(70, 0), opt(40), opt(41), opt(71), opt(72),
                                opt(73), opt(74), opt(75), normal()}}}));
  for (const char* m : {"KvDb2dVertex", "KvDb3dPolylineVertex", "KvDbPolygonMeshVertex", "KvDbPolyFaceMeshVertex"})
    v.push_back(entity(m, {{"KvDbVertex", {}},
                           {m, {req(10), opt(40), opt(41), opt(42), def(70, 0), opt(50), opt(71), opt(72), opt(73),
                                opt(74), opt(91)}}}));
  v.push_back(entity("KvDbFaceRecord", {{"KvDbVertex", {}},
                                        {"KvDbFaceRecord", {def(10, 0, 0, 0), def(70, 128), opt(71), opt(72),
                                                            opt(73), opt(74)}}}));
  v.push_back(entity("SEQEND", {}));
  v.push_back(entity("SPLINE",
                     {{"KvDbSpline", {normal(), def(70, 8), def(71, 3), computed(72), computed(73), computed(74),
                                      opt(42), opt(43), opt(44), opt(12), opt(13), tailHere()}}},
                     {40, 41, 10, 11}));
  {
    KvDbKindSpec t = entity("TEXT", textSection());
    t.sections.push_back({"KvDbText", {def(73, 0)}});
    v.push_back(t);
  }
  {
    KvDbKindSpec t = entity("ATTDEF", textSection());
    t.sections.push_back({"KvDbAttributeDefinition", {deft(3, ""), req(2), def(70, 0), def(73, 0), def(74, 0)}});
    v.push_back(t);
  }
  {
    KvDbKindSpec t = entity("ATTRIB", textSection());
    t.sections.push_back({"KvDbAttribute", {req(2), def(70, 0), def(73, 0), def(74, 0)}});
    v.push_back(t);
  }
  v.push_back(entity("MTEXT", {{"KvDbMText", {req(10), def(40, 2.5), def(41, 0), opt(46), def(71, 1), def(72, 1),
                                              tailHere(), deft(1, ""), deft(7, "Standard"), normal(),
                                              def(11, 1, 0, 0), opt(42), opt(43), opt(50), opt(73), opt(44)}}},
                     {3}));
  v.push_back(entity("INSERT", {{"KvDbBlockReference", {opt(66), req(2), def(10, 0, 0, 0), def(41, 1), def(42, 1),
                                                        def(43, 1), def(50, 0), opt(70), opt(71), opt(44), opt(45),
                                                        normal()}}}));
  v.push_back(entity("SOLID", {{"KvDbTrace", {req(10), req(11), req(12), opt(13), opt(39), normal()}}}));
  v.push_back(entity("TRACE", {{"KvDbTrace", {req(10), req(11), req(12), opt(13), opt(39), normal()}}}));
  v.push_back(entity("3DFACE", {{"KvDbFace", {req(10), req(11), req(12), opt(13), opt(70)}}}));
  v.push_back(entity("XLINE", {{"KvDbXline", {req(10), req(11)}}}));
  v.push_back(entity("RAY", {{"KvDbRay", {req(10), req(11)}}}));
  v.push_back(entity("HATCH", {{"KvDbHatch", {def(10, 0, 0, 0), normal(), deft(2, "SOLID"), def(70, 1), def(71, 0),
                                              tailHere()}}},
                     {}, 91));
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
                                                opt(75), opt(40), opt(41), computed(76), tailHere(), opt(77),
                                                opt(340), normal(), opt(211), opt(212), opt(213)}}},
                     {10}));
  v.push_back(entity("TOLERANCE", {{"KvDbFcf", {deft(3, "Standard"), req(10), deft(1, ""), normal(), def(11, 1, 0, 0)}}}));
  v.push_back(entity("VIEWPORT",
                     {{"KvDbViewport", {req(10), req(40), req(41), def(68, 1), def(69, 2), opt(12), opt(13), opt(14),
                                        opt(15), opt(16), opt(17), opt(42), opt(43), opt(44), opt(45), opt(50),
                                        opt(51), opt(72), opt(90), opt(1), opt(281), opt(71), opt(74), opt(340),
                                        opt(110), opt(111), opt(112), opt(79), opt(146), opt(345), opt(346),
                                        opt(170), opt(61),
                                        opt(332), opt(333), opt(348), opt(292), opt(282), opt(141), opt(142),
                                        opt(63), opt(421), opt(431), tailHere()}}},
                     {331, 341}));
  v.push_back(entity("BLOCK", {{"KvDbBlockBegin", {def(70, 0), def(10, 0, 0, 0), opt(1), opt(4)}}}));
  v.push_back(entity("ENDBLK", {{"KvDbBlockEnd", {}}}));
  // Kinds kept as their groups: the common data, then everything else in order.
  {
    KvDbKindSpec g = entity("*GENERIC_ENTITY", {});
    g.rawTail = true;
    v.push_back(g);
    KvDbKindSpec o;
    o.name = "*GENERIC_OBJECT";
    o.isEntity = false;
    o.rawTail = true;
    v.push_back(o);
  }
  // Symbol-table records.
  v.push_back(record("LAYER", "KvDbLayerTableRecord",
                     {def(62, 7), deft(6, "Continuous"), opt(290), def(370, -3), opt(390), opt(347)}));
  v.push_back(record("LTYPE", "KvDbLinetypeTableRecord", {deft(3, ""), def(72, 65), def(73, 0), def(40, 0), tailHere()},
                     {49, 74, 75, 340, 46, 50, 44, 45, 9}));
  v.push_back(record("STYLE", "KvDbTextStyleTableRecord",
                     {def(40, 0), def(41, 1), def(50, 0), def(71, 0), def(42, 2.5), deft(3, "txt"), deft(4, "")}));
  v.push_back(record("APPID", "KvDbRegAppTableRecord", {}));
  v.push_back(record("UCS", "KvDbUCSTableRecord",
                     {def(10, 0, 0, 0), def(11, 1, 0, 0), def(12, 0, 1, 0), opt(79), opt(146), opt(346), tailHere()},
                     {}, 71));
  v.push_back(record("VIEW", "KvDbViewTableRecord",
                     {def(40, 1), def(10, 0, 0, 0), def(41, 1), def(11, 0, 0, 1), def(12, 0, 0, 0), opt(42), opt(43),
                      opt(44), opt(50), opt(71), opt(281), opt(72), opt(73), opt(332), opt(334), opt(348),
                      opt(361), tailHere()},
                     {}, 110));
  v.push_back(record("VPORT", "KvDbViewportTableRecord",
                     {def(10, 0, 0, 0), def(11, 1, 1, 0), def(12, 0, 0, 0), def(13, 0, 0, 0), def(14, 10, 10, 0),
                      def(15, 10, 10, 0), def(16, 0, 0, 1), def(17, 0, 0, 0), def(40, 10), def(41, 1), opt(42),
                      opt(43), opt(44), opt(50), opt(51), opt(71), opt(72), opt(73), opt(74), opt(75), opt(76),
                      opt(77), opt(78), opt(281), opt(65), opt(110), opt(111), opt(112), opt(79), opt(146),
                      opt(345), opt(346), tailHere()}));
  {
    // Dimension variables are kept in order as given.
    KvDbKindSpec d = record("DIMSTYLE", "KvDbDimStyleTableRecord", {tailHere()});
    d.rawTail = true;
    v.push_back(d);
  }
  v.push_back(record("BLOCK_RECORD", "KvDbBlockTableRecord", {opt(340), opt(280), opt(281), tailHere()},
                     {310}));
  // The block record's 70 is the insertion unit, not the block flags; 2 is the name.
  return v;
}

struct Index {
  std::vector<KvDbKindSpec> kinds = buildKinds();
  std::unordered_map<std::string, const KvDbKindSpec*> byName;
  Index() {
    for (auto& k : kinds) byName[k.name] = &k;
  }
};
const Index& index() {
  static const Index i;
  return i;
}
}  // namespace

const KvDbKindSpec* kvdbKindSpec(const char* name) {
  if (!name) return nullptr;
  auto& m = index().byName;
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

const KvDbFieldSpec* kvdbFieldSpec(const KvDbKindSpec* kind, int code) {
  if (!kind) return nullptr;
  for (auto& s : kind->sections)
    for (auto& f : s.fields)
      if (!(f.flags & kFieldTailHere) && f.code == code) return &f;
  return nullptr;
}

bool kvdbIsRepeatedCode(const KvDbKindSpec* kind, int code) {
  for (int16_t c : kind->repeated)
    if (c == code) return true;
  return false;
}

KvDbField kvdbDefaultField(const KvDbFieldSpec& spec) {
  KvDbField f(spec.code);
  switch (kvutCodeKind(spec.code)) {
    case KvRbKind::Real: f.real[0] = spec.d0; break;
    case KvRbKind::Point: f.real[0] = spec.d0; f.real[1] = spec.d1; f.real[2] = spec.d2; break;
    case KvRbKind::Short:
    case KvRbKind::Long: f.integer = static_cast<int32_t>(spec.d0); break;
    case KvRbKind::Text:
    case KvRbKind::Handle: f.text = spec.text ? spec.text : ""; break;
    default: break;
  }
  return f;
}
