// Plane regions on OpenCASCADE faces (see kvge_region.h). A region's shape is a compound of
// plane faces, each turned so that its normal follows one rule (the first non-zero of z, y, x
// positive), so that faces made from loops of either direction combine and compare alike.
#include "korvane/ge/kvge_region.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BinTools.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GProp_GProps.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Precision.hxx>
#include <ShapeExtend_WireData.hxx>
#include <ShapeFix_Wire.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Trsf.hxx>

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_occ_convert.h"
#include "korvane/ge/kvge_shape_check.h"
#include "korvane/ge/kvge_shape_stream.h"

using kvgeocc::guarded;

// The faces. Subtractions asked one after another are held back (cuts) and made together, in one
// pass of the kernel, when the faces are next looked at (settled): the same faces as one cut per
// subtraction, without splitting the growing face again for every hole.
struct KvGeRegion::Faces {
  TopoDS_Compound shape;
  TopTools_ListOfShape cuts;
  // The faces with the held cuts made.
  TopoDS_Compound& settled();
};

namespace {

constexpr double kTwoPi = 6.283185307179586;
const char kMagic[8] = {'K', 'O', 'R', 'V', 'F', 'A', 'C', 'E'};

gp_Pnt occ(const KvGePoint3d& p) { return gp_Pnt(p.x, p.y, p.z); }
gp_Vec occ(const KvGeVector3d& v) { return gp_Vec(v.x, v.y, v.z); }
KvGePoint3d host(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }
KvGeVector3d host(const gp_Dir& d) { return {d.X(), d.Y(), d.Z()}; }

// ---------------------------------------------------------------- faces and their planes

// The face's plane, its normal the face's (null for a face on another surface).
bool planeOf(const TopoDS_Face& f, gp_Pln& plane) {
  BRepAdaptor_Surface surface(f, Standard_False);
  if (surface.GetType() != GeomAbs_Plane) return false;
  plane = surface.Plane();
  if (f.Orientation() == TopAbs_REVERSED) {
    gp_Ax3 axes = plane.Position();
    axes.ZReverse();
    plane.SetPosition(axes);
  }
  return true;
}

bool preferred(const gp_Dir& n) {
  if (std::fabs(n.Z()) > 1e-12) return n.Z() > 0;
  if (std::fabs(n.Y()) > 1e-12) return n.Y() > 0;
  return n.X() > 0;
}

bool samePlane(const gp_Pln& a, const gp_Pln& b, double tol) {
  if (!a.Axis().Direction().IsParallel(b.Axis().Direction(), 1e-9)) return false;
  return a.Distance(b.Location()) <= tol;
}

// The faces of a shape, each turned to the preferred normal, as one compound; false when the
// shape holds anything but plane faces in one plane.
bool compoundOf(const TopoDS_Shape& shape, TopoDS_Compound& out, double tol = 1e-6) {
  TopoDS_Builder builder;
  builder.MakeCompound(out);
  bool first = true;
  gp_Pln plane;
  for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) {
    TopoDS_Face f = TopoDS::Face(x.Current());
    gp_Pln p;
    if (!planeOf(f, p)) return false;
    if (!preferred(p.Axis().Direction())) {
      f.Reverse();
      planeOf(f, p);
    }
    if (first) plane = p;
    else if (!samePlane(plane, p, tol)) return false;
    first = false;
    builder.Add(out, f);
  }
  // Nothing beside the faces: no loose edges or vertices, no solids.
  for (TopAbs_ShapeEnum kind : {TopAbs_SOLID, TopAbs_SHELL})
    if (TopExp_Explorer(shape, kind).More()) return false;
  if (TopExp_Explorer(shape, TopAbs_EDGE, TopAbs_FACE).More()) return false;
  if (TopExp_Explorer(shape, TopAbs_VERTEX, TopAbs_EDGE).More()) return false;
  return true;
}

// ---------------------------------------------------------------- host curves as edges

// One bounded curve of the kernel with its ends.
struct Piece {
  Handle(Geom_Curve) curve;
  double first = 0, last = 0;
  gp_Pnt start, end;
};

// The principal semi-axes of the ellipse c + a cos t + b sin t (a, b conjugate semi-diameters):
// u the longer, v perpendicular to it, and the shift s with c + u cos(t - s) + v sin(t - s).
void principalAxes(const KvGeVector3d& a, const KvGeVector3d& b, KvGeVector3d& u, KvGeVector3d& v, double& shift) {
  shift = 0.5 * std::atan2(2 * a.dotProduct(b), a.dotProduct(a) - b.dotProduct(b));
  u = a * std::cos(shift) + b * std::sin(shift);
  v = b * std::cos(shift) - a * std::sin(shift);
  if (v.length() > u.length()) {
    const KvGeVector3d w = u;
    u = v;
    v = -w;
    shift += kTwoPi / 4;
  }
}

bool addPiece(Handle(Geom_Curve) curve, double first, double last, std::vector<Piece>& out) {
  Piece p;
  p.curve = curve;
  p.first = first;
  p.last = last;
  p.start = curve->Value(first);
  p.end = curve->Value(last);
  GeomAdaptor_Curve adaptor(curve, first, last);
  if (!(GCPnts_AbscissaPoint::Length(adaptor, first, last) >= KvGeRegion::kMinEdgeLength)) return false;
  out.push_back(std::move(p));
  return true;
}

bool addSegment(const KvGePoint3d& a, const KvGePoint3d& b, std::vector<Piece>& out) {
  const double length = a.distanceTo(b);
  if (!(length >= KvGeRegion::kMinEdgeLength)) return false;
  return addPiece(new Geom_Line(occ(a), gp_Dir(occ(b - a))), 0, length, out);
}

// The pieces of a host curve; false for a kind not taken, an unbounded curve or an edge too short.
bool piecesOf(const KvGeCurve3d* c, std::vector<Piece>& out) {
  if (!c) return false;
  switch (c->type()) {
    case KvGe::kLineSeg3d: {
      auto* l = static_cast<const KvGeLineSeg3d*>(c);
      return addSegment(l->startPoint(), l->endPoint(), out);
    }
    case KvGe::kCircArc3d: {
      auto* a = static_cast<const KvGeCircArc3d*>(c);
      gp_Ax2 axes(occ(a->center()), gp_Dir(occ(a->normal())), gp_Dir(occ(a->refVec())));
      return addPiece(new Geom_Circle(axes, a->radius()), a->startAng(), a->endAng(), out);
    }
    case KvGe::kEllipArc3d: {
      auto* e = static_cast<const KvGeEllipArc3d*>(c);
      KvGeVector3d u, v;
      double shift = 0;
      principalAxes(e->majorAxis() * e->majorRadius(), e->minorAxis() * e->minorRadius(), u, v, shift);
      const double ru = u.length(), rv = v.length();
      if (!(rv > 0)) return false;
      gp_Ax2 axes(occ(e->center()), gp_Dir(occ(u.crossProduct(v))), gp_Dir(occ(u)));
      Handle(Geom_Curve) curve;
      if (std::fabs(ru - rv) <= 1e-12 * ru) curve = new Geom_Circle(axes, ru);
      else curve = new Geom_Ellipse(axes, ru, rv);
      return addPiece(curve, e->startAng() - shift, e->endAng() - shift, out);
    }
    case KvGe::kNurbCurve3d: {
      auto* n = static_cast<const KvGeNurbCurve3d*>(c);
      Handle(Geom_BSplineCurve) curve = kvgeocc::toOcc(*n);
      const double first = std::max(n->startParam(), curve->FirstParameter());
      const double last = std::min(n->endParam(), curve->LastParameter());
      if (!(last > first)) return false;
      return addPiece(curve, first, last, out);
    }
    case KvGe::kPolyline3d: {
      auto* p = static_cast<const KvGePolyline3d*>(c);
      for (int i = 0; i + 1 < p->numPoints(); ++i)
        if (!p->pointAt(i).isEqualTo(p->pointAt(i + 1)) && !addSegment(p->pointAt(i), p->pointAt(i + 1), out))
          return false;
      return p->numPoints() >= 2;
    }
    case KvGe::kCompositeCrv3d: {
      auto* p = static_cast<const KvGeCompositeCurve3d*>(c);
      for (int i = 0; i < p->numCurves(); ++i)
        if (!piecesOf(p->curveAt(i), out)) return false;
      return p->numCurves() > 0;
    }
    default:
      return false;
  }
}

// Pieces chained into loops: each loop the indices of its pieces, a negative index (-1 - i) for
// a piece run backwards. False when some piece closes no loop.
bool chain(const std::vector<Piece>& pieces, double tol, std::vector<std::vector<int>>& loops) {
  auto closed = [&](const Piece& p) { return p.start.Distance(p.end) <= tol; };
  std::vector<bool> used(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::vector<int> loop{static_cast<int>(i)};
    if (!closed(pieces[i])) {
      const gp_Pnt start = pieces[i].start;
      gp_Pnt at = pieces[i].end;
      while (at.Distance(start) > tol) {
        int next = -1;
        bool backwards = false;
        for (size_t j = 0; j < pieces.size() && next < 0; ++j) {
          if (used[j] || closed(pieces[j])) continue;
          if (pieces[j].start.Distance(at) <= tol) next = static_cast<int>(j);
          else if (pieces[j].end.Distance(at) <= tol) {
            next = static_cast<int>(j);
            backwards = true;
          }
        }
        if (next < 0) return false;
        used[next] = true;
        loop.push_back(backwards ? -1 - next : next);
        at = backwards ? pieces[next].start : pieces[next].end;
      }
    }
    loops.push_back(std::move(loop));
  }
  return true;
}

// The face bounded by one loop of pieces; false when the loop does not bound a valid plane face.
bool faceOf(const std::vector<Piece>& pieces, const std::vector<int>& loop, double tol, TopoDS_Face& face) {
  // The edges in order along the loop; ends that meet within tol share one vertex then.
  Handle(ShapeExtend_WireData) data = new ShapeExtend_WireData;
  for (int k : loop) {
    const Piece& p = pieces[k < 0 ? -1 - k : k];
    BRepBuilderAPI_MakeEdge edge(p.curve, p.first, p.last);
    if (!edge.IsDone()) return false;
    TopoDS_Edge e = edge.Edge();
    if (k < 0) e.Reverse();
    data->Add(e);
  }
  ShapeFix_Wire fix;
  fix.Load(data);
  fix.SetPrecision(tol);
  fix.SetMaxTolerance(tol);
  fix.ClosedWireMode() = Standard_True;
  fix.FixConnected(tol);
  const TopoDS_Wire wire = fix.WireAPIMake();
  if (wire.IsNull()) return false;
  BRepBuilderAPI_MakeFace make(wire, Standard_True);
  if (!make.IsDone()) return false;
  face = make.Face();
  return BRepCheck_Analyzer(face).IsValid();
}

// ---------------------------------------------------------------- kernel edges as host curves

KvGeCurve3d* hostCurve(const TopoDS_Edge& edge) {
  BRepAdaptor_Curve adaptor(edge);
  const double first = adaptor.FirstParameter(), last = adaptor.LastParameter();
  switch (adaptor.GetType()) {
    case GeomAbs_Line: {
      KvGePoint3d a = host(adaptor.Value(first)), b = host(adaptor.Value(last));
      if (edge.Orientation() == TopAbs_REVERSED) std::swap(a, b);
      return new KvGeLineSeg3d(a, b);
    }
    case GeomAbs_Circle: {
      const gp_Circ c = adaptor.Circle();
      const bool full = last - first >= kTwoPi - 1e-12;
      return new KvGeCircArc3d(host(c.Location()), host(c.Axis().Direction()), host(c.XAxis().Direction()), c.Radius(),
                               full ? 0 : first, full ? kTwoPi : last);
    }
    case GeomAbs_Ellipse: {
      const gp_Elips e = adaptor.Ellipse();
      const bool full = last - first >= kTwoPi - 1e-12;
      return new KvGeEllipArc3d(host(e.Location()), host(e.XAxis().Direction()), host(e.YAxis().Direction()),
                                e.MajorRadius(), e.MinorRadius(), full ? 0 : first, full ? kTwoPi : last);
    }
    default: {
      Handle(Geom_Curve) curve = adaptor.Curve().Curve();
      if (curve.IsNull()) return nullptr;
      curve = Handle(Geom_Curve)::DownCast(curve->Transformed(adaptor.Trsf()));
      Handle(Geom_BSplineCurve) spline = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(curve, first, last));
      if (spline.IsNull()) return nullptr;
      if (spline->IsPeriodic()) spline->SetNotPeriodic();
      auto* out = new KvGeNurbCurve3d;
      if (!kvgeocc::fromOcc(spline, *out)) {
        delete out;
        return nullptr;
      }
      return out;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- KvGeRegion

KvGeRegion::KvGeRegion() : m_faces(std::make_unique<Faces>()) {}
KvGeRegion::KvGeRegion(std::unique_ptr<Faces> faces) : m_faces(std::move(faces)) {}
KvGeRegion::~KvGeRegion() = default;
// A copy shares the kernel's data, which no operation changes in place.
KvGeRegion::KvGeRegion(const KvGeRegion& other) : m_faces(std::make_unique<Faces>(*other.m_faces)) {}
KvGeRegion& KvGeRegion::operator=(const KvGeRegion& other) {
  if (this != &other) *m_faces = *other.m_faces;
  return *this;
}
KvGeRegion::KvGeRegion(KvGeRegion&& other) noexcept : m_faces(std::make_unique<Faces>()) {
  std::swap(m_faces, other.m_faces);
}
KvGeRegion& KvGeRegion::operator=(KvGeRegion&& other) noexcept {
  std::swap(m_faces, other.m_faces);
  return *this;
}

bool KvGeRegion::isEmpty() const { return numFaces() == 0; }

int KvGeRegion::numFaces() const {
  int n = 0;
  const TopoDS_Compound& shape = m_faces->settled();
  if (!shape.IsNull())
    for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) ++n;
  return n;
}

Kv::ErrorStatus KvGeRegion::fromCurves(const KvArray<const KvGeCurve3d*>& curves, std::vector<KvGeRegion>& regions,
                                       double tol) {
  if (!(tol > 0) || curves.isEmpty()) return Kv::eInvalidInput;
  std::vector<KvGeRegion> made;
  const bool ok = guarded([&] {
    std::vector<Piece> pieces;
    for (const KvGeCurve3d* c : curves)
      if (!piecesOf(c, pieces)) return false;
    std::vector<std::vector<int>> loops;
    if (!chain(pieces, tol, loops)) return false;
    gp_Pln plane;
    for (const std::vector<int>& loop : loops) {
      TopoDS_Face face;
      if (!faceOf(pieces, loop, tol, face)) return false;
      auto faces = std::make_unique<Faces>();
      if (!compoundOf(face, faces->shape, tol)) return false;
      gp_Pln p;
      planeOf(TopoDS::Face(TopoDS_Iterator(faces->shape).Value()), p);
      if (made.empty()) plane = p;
      else if (!samePlane(plane, p, tol)) return false;
      made.push_back(KvGeRegion(std::move(faces)));
    }
    return true;
  });
  if (!ok) return Kv::eInvalidInput;
  for (KvGeRegion& r : made) regions.push_back(std::move(r));
  return Kv::eOk;
}

namespace {

// The plane of the first face (false for none).
bool planeOfFaces(const TopoDS_Shape& faces, KvGePlane& plane) {
  return guarded([&] {
    TopExp_Explorer x(faces, TopAbs_FACE);
    gp_Pln p;
    if (!x.More() || !planeOf(TopoDS::Face(x.Current()), p)) return false;
    return plane.set(host(p.Location()), host(p.Axis().Direction()));
  });
}

}  // namespace

TopoDS_Compound& KvGeRegion::Faces::settled() {
  if (cuts.IsEmpty()) return shape;
  TopTools_ListOfShape tools;
  tools.Append(cuts);  // moves the held cuts over, leaving none
  TopoDS_Compound result;
  const bool ok = guarded([&] {
    TopTools_ListOfShape arguments;
    arguments.Append(shape);
    BRepAlgoAPI_Cut cut;
    cut.SetArguments(arguments);
    cut.SetTools(tools);
    cut.Build();
    return !cut.HasErrors() && compoundOf(cut.Shape(), result);
  });
  if (ok) {
    shape = result;
    return shape;
  }
  // Where the kernel fails on all at once, one tool at a time; a cut it cannot make at all leaves
  // the faces as they were before it (the kernel cuts plane faces of sound loops: not seen).
  for (TopTools_ListOfShape::Iterator tool(tools); tool.More(); tool.Next())
    guarded([&] {
      BRepAlgoAPI_Cut cut(shape, tool.Value());
      if (cut.HasErrors() || !compoundOf(cut.Shape(), result)) return false;
      shape = result;
      return true;
    });
  return shape;
}

Kv::ErrorStatus KvGeRegion::booleanOper(BoolOperType op, const KvGeRegion& other) {
  if (op != kUnite && op != kIntersect && op != kSubtract) return Kv::eInvalidInput;
  if (other.isEmpty()) {
    if (op == kIntersect) *m_faces = Faces();
    return Kv::eOk;
  }
  // A subtraction is held back (consecutive ones become one cut): it needs the faces as they
  // were before the cuts held already, which have the plane of those after them.
  const TopoDS_Compound& mineNow = op == kSubtract ? m_faces->shape : m_faces->settled();
  if (!TopExp_Explorer(mineNow, TopAbs_FACE).More()) {
    if (op == kUnite) *this = other;
    return Kv::eOk;
  }
  KvGePlane mine, theirs;
  if (!planeOfFaces(mineNow, mine) || !other.getPlane(theirs)) return Kv::eNotApplicable;
  if (!mine.isEqualTo(theirs, KvGeTol(1e-6, 1e-9))) return Kv::eInvalidInput;
  if (op == kSubtract) {
    m_faces->cuts.Append(other.m_faces->settled());
    return Kv::eOk;
  }
  TopoDS_Compound result;
  const bool ok = guarded([&] {
    const TopoDS_Shape& a = m_faces->shape;
    const TopoDS_Shape& b = other.m_faces->settled();
    TopoDS_Shape shape;
    if (op == kIntersect) {
      BRepAlgoAPI_Common common(a, b);
      if (common.HasErrors()) return false;
      shape = common.Shape();
    } else {
      BRepAlgoAPI_Fuse fuse(a, b);
      if (fuse.HasErrors()) return false;
      // The pieces of the two faces become one face where they overlap or touch.
      ShapeUpgrade_UnifySameDomain unify(fuse.Shape(), Standard_True, Standard_True, Standard_False);
      unify.Build();
      shape = unify.Shape();
    }
    return compoundOf(shape, result);
  });
  if (!ok) return Kv::eNotApplicable;
  m_faces->shape = result;
  return Kv::eOk;
}

double KvGeRegion::area() const {
  double area = 0;
  guarded([&] {
    for (TopExp_Explorer x(m_faces->settled(), TopAbs_FACE); x.More(); x.Next()) {
      GProp_GProps props;
      BRepGProp::SurfaceProperties(x.Current(), props);
      area += std::fabs(props.Mass());
    }
    return true;
  });
  return area;
}

bool KvGeRegion::getPlane(KvGePlane& plane) const { return planeOfFaces(m_faces->settled(), plane); }

Kv::ErrorStatus KvGeRegion::transformBy(const KvGeMatrix3d& m) {
  const double(*e)[4] = m.entry;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(e[i][j])) return Kv::eInvalidInput;
  if (e[3][0] != 0 || e[3][1] != 0 || e[3][2] != 0 || e[3][3] != 1) return Kv::eInvalidInput;
  const KvGeVector3d c0(e[0][0], e[1][0], e[2][0]), c1(e[0][1], e[1][1], e[2][1]), c2(e[0][2], e[1][2], e[2][2]);
  const double det = c0.dotProduct(c1.crossProduct(c2));
  if (!(std::fabs(det) > 1e-12)) return Kv::eInvalidInput;
  if (isEmpty()) return Kv::eOk;
  // A matrix that keeps angles keeps circles circles; any other affine one makes curves NURBS.
  const double s = std::cbrt(std::fabs(det));
  const double tol = 1e-9 * s * s;
  const bool similar = std::fabs(c0.dotProduct(c1)) <= tol && std::fabs(c0.dotProduct(c2)) <= tol &&
                       std::fabs(c1.dotProduct(c2)) <= tol && std::fabs(c0.dotProduct(c0) - s * s) <= tol &&
                       std::fabs(c1.dotProduct(c1) - s * s) <= tol && std::fabs(c2.dotProduct(c2) - s * s) <= tol;
  TopoDS_Compound result;
  const bool ok = guarded([&] {
    TopoDS_Shape shape;
    if (similar) {
      gp_Trsf t;
      t.SetValues(e[0][0], e[0][1], e[0][2], e[0][3], e[1][0], e[1][1], e[1][2], e[1][3], e[2][0], e[2][1], e[2][2],
                  e[2][3]);
      BRepBuilderAPI_Transform transform(m_faces->settled(), t, Standard_True);
      if (!transform.IsDone()) return false;
      shape = transform.Shape();
    } else {
      // The kernel's general transform leaves curves approximated: the boundary curves are moved
      // instead (circles become ellipses, exactly) and the faces made anew, the holes cut out.
      TopoDS_Builder builder;
      TopoDS_Compound moved;
      builder.MakeCompound(moved);
      for (const KvGeRegion& face : faces()) {
        KvArray<KvGeCurve3d*> curves;
        if (face.getCurves(curves) != Kv::eOk) return false;
        std::vector<std::unique_ptr<KvGeCurve3d>> owned;
        KvArray<const KvGeCurve3d*> in;
        for (KvGeCurve3d* c : curves) owned.emplace_back(c);
        for (auto& c : owned) {
          if (c->type() == KvGe::kCircArc3d)
            c = std::make_unique<KvGeEllipArc3d>(*static_cast<const KvGeCircArc3d*>(c.get()));
          if (!c->transformBy(m)) return false;
          in.append(c.get());
        }
        std::vector<KvGeRegion> loops;
        if (fromCurves(in, loops) != Kv::eOk || loops.empty()) return false;
        for (size_t i = 1; i < loops.size(); ++i)
          if (loops[0].booleanOper(kSubtract, loops[i]) != Kv::eOk) return false;
        for (TopExp_Explorer x(loops[0].m_faces->settled(), TopAbs_FACE); x.More(); x.Next()) builder.Add(moved, x.Current());
      }
      shape = moved;
    }
    return compoundOf(shape, result);
  });
  if (!ok) return Kv::eInvalidInput;
  m_faces->shape = result;
  return Kv::eOk;
}

std::vector<KvGeRegion> KvGeRegion::faces() const {
  std::vector<KvGeRegion> out;
  guarded([&] {
    for (TopExp_Explorer x(m_faces->settled(), TopAbs_FACE); x.More(); x.Next()) {
      auto faces = std::make_unique<Faces>();
      TopoDS_Builder builder;
      builder.MakeCompound(faces->shape);
      builder.Add(faces->shape, x.Current());
      out.push_back(KvGeRegion(std::move(faces)));
    }
    return true;
  });
  return out;
}

Kv::ErrorStatus KvGeRegion::getCurves(KvArray<KvGeCurve3d*>& curves) const {
  KvArray<KvGeCurve3d*> made;
  const bool ok = guarded([&] {
    for (TopExp_Explorer x(m_faces->settled(), TopAbs_FACE); x.More(); x.Next()) {
      const TopoDS_Face& face = TopoDS::Face(x.Current());
      const TopoDS_Wire outer = BRepTools::OuterWire(face);
      std::vector<TopoDS_Wire> wires{outer};
      for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next())
        if (!w.Current().IsSame(outer)) wires.push_back(TopoDS::Wire(w.Current()));
      for (const TopoDS_Wire& wire : wires)
        for (BRepTools_WireExplorer edge(wire, face); edge.More(); edge.Next()) {
          KvGeCurve3d* c = hostCurve(edge.Current());
          if (!c) return false;
          made.append(c);
        }
    }
    return true;
  });
  if (!ok) {
    for (KvGeCurve3d* c : made) delete c;
    return Kv::eNotApplicable;
  }
  for (KvGeCurve3d* c : made) curves.append(c);
  return Kv::eOk;
}

// ---------------------------------------------------------------- the stream

uint32_t KvGeRegion::crc32(const unsigned char* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<unsigned char> KvGeRegion::toStream() const {
  std::vector<unsigned char> out;
  if (isEmpty()) return out;
  std::string data;
  if (!guarded([&] {
        std::ostringstream os(std::ios::binary);
        BinTools::Write(m_faces->settled(), os);
        data = os.str();
        return static_cast<bool>(os);
      }))
    return out;
  return kvgestream::frame(kMagic, kStreamVersion, data);
}

Kv::ErrorStatus KvGeRegion::fromStream(const unsigned char* data, size_t size, KvGeRegion& out, std::string* why) {
  auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return Kv::eInvalidInput;
  };
  std::string payloadBytes, reason;
  if (!kvgestream::unframe(data, size, kMagic, kStreamVersion, payloadBytes, reason)) return refuse("faces: " + reason);
  const auto* payload = reinterpret_cast<const unsigned char*>(payloadBytes.data());
  const size_t length = payloadBytes.size();
  // The kernel's reader trusts the counts and indexes of its data: they are checked first.
  std::string unsound;
  if (!kvgeocc::shapeDataSound(payload, length, &unsound))
    return refuse("the kernel cannot read the faces stream: " + unsound);
  auto faces = std::make_unique<Faces>();
  const bool ok = guarded([&] {
    std::istringstream is(payloadBytes, std::ios::binary);
    TopoDS_Shape shape;
    BinTools::Read(shape, is);
    if (shape.IsNull() || !TopExp_Explorer(shape, TopAbs_FACE).More()) return false;
    if (!kvgeocc::geometrySound(shape, &unsound)) return false;
    if (!BRepCheck_Analyzer(shape).IsValid()) return false;
    return compoundOf(shape, faces->shape);
  });
  if (!ok && !unsound.empty()) return refuse("the kernel cannot read the faces stream: " + unsound);
  if (!ok) return refuse("the kernel cannot read the faces stream as plane faces");
  out = KvGeRegion(std::move(faces));
  return Kv::eOk;
}
