// Plane regions on OpenCASCADE faces (see kvge_region.h). A region's shape is a compound of
// plane faces, each turned so that its normal follows one rule (the first non-zero of z, y, x
// positive), so that faces made from loops of either direction combine and compare alike.
#include "korvane/ge/kvge_region.h"

#include <BOPTools_BoxTree.hxx>
#include <BRepAlgoAPI_BuilderAlgo.hxx>
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepLib.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BinTools.hxx>
#include <Bnd_Box.hxx>
#include <Bnd_Tools.hxx>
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
#include <ShapeAnalysis_Wire.hxx>
#include <ShapeExtend_WireData.hxx>
#include <ShapeFix_Wire.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_occ_convert.h"
#include "korvane/ge/kvge_shape_check.h"
#include "korvane/ge/kvge_shape_stream.h"

using kvgeocc::guarded;

// A region's value: the kernel's faces (a leaf) or a Boolean operation of two values. Boolean
// operations only build nodes; the faces are made when they are next looked at (settled), all
// leaves split against each other in one pass of the kernel and each split face kept or not as
// the expression says for it: a run of operations costs about one operation of the kernel rather
// than one each on ever larger faces. Nodes never change, so copies of a region share them.
namespace {
struct Node;
using NodePtr = std::shared_ptr<const Node>;  // null: no faces
}  // namespace

struct KvGeRegion::Faces {
  NodePtr value;
  // The faces with the value evaluated; the value is a leaf of them afterwards.
  const TopoDS_Compound& settled();
};
void KvGeRegion::FacesDeleter::operator()(Faces* faces) const noexcept { delete faces; }

namespace {

// The leaves and the depth over which a value is settled when an operation is asked: this bounds
// the memory a long run holds and the work of one evaluation.
constexpr size_t kMaxLeaves = 1024;
constexpr int kMaxDepth = 4 * static_cast<int>(kMaxLeaves);

struct Node {
  KvGeRegion::BoolOperType op = KvGeRegion::kUnite;
  NodePtr a, b;           // the operands (null for a leaf)
  TopoDS_Compound faces;  // a leaf's faces, never none
  uint64_t serial = 0;    // a leaf's, in the order leaves were made
  std::vector<const Node*> leaves;  // distinct, by serial: the kernel sees them in a fixed order
  int depth = 0;
  // Whether kept split faces may need joining: they may meet along an edge that is not a
  // boundary of the result (a unite, or an operand that is not a leaf).
  bool joins = false;
  bool leaf() const { return !a; }
  // The leaf whose plane is the value's (every leaf of a value lies in one plane).
  const Node& firstLeaf() const { return *leaves.front(); }

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Operands no other value holds go in a loop here, not in a destructor call per level: a run
  // is thousands of operations deep.
  ~Node() {
    std::vector<NodePtr> last;
    for (NodePtr* p : {&a, &b})
      if (*p) last.push_back(std::move(*p));
    while (!last.empty()) {
      NodePtr n = std::move(last.back());
      last.pop_back();
      if (n.use_count() != 1) continue;
      Node& mine = const_cast<Node&>(*n);  // made non-const, and no one else holds it
      for (NodePtr* p : {&mine.a, &mine.b})
        if (*p) last.push_back(std::move(*p));
    }
  }
};

// ---------------------------------------------------------------- values: building

// A leaf of the faces (null for none).
NodePtr leafOf(const TopoDS_Compound& faces) {
  if (faces.IsNull() || !TopExp_Explorer(faces, TopAbs_FACE).More()) return nullptr;
  static std::atomic<uint64_t> made{0};
  auto leaf = std::make_shared<Node>();
  leaf->faces = faces;
  leaf->serial = ++made;
  leaf->leaves.push_back(leaf.get());
  return leaf;
}

// The operation on two values, the kernel untouched. An empty operand decides at once, as the
// kernel's operation would.
NodePtr combine(KvGeRegion::BoolOperType op, const NodePtr& a, const NodePtr& b) {
  if (!b) return op == KvGeRegion::kIntersect ? nullptr : a;
  if (!a) return op == KvGeRegion::kUnite ? b : nullptr;
  auto node = std::make_shared<Node>();
  node->op = op;
  node->a = a;
  node->b = b;
  std::set_union(a->leaves.begin(), a->leaves.end(), b->leaves.begin(), b->leaves.end(),
                 std::back_inserter(node->leaves), [](const Node* x, const Node* y) { return x->serial < y->serial; });
  node->depth = 1 + std::max(a->depth, b->depth);
  node->joins = op == KvGeRegion::kUnite || !b->leaf() || a->joins || b->joins;
  return node;
}

}  // namespace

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

// The pieces' ends by place: each end in the cell of a grid of side tol that holds it, so that the
// ends within tol of a point are looked for in the cells around it, not among all the pieces.
class PieceEnds {
 public:
  PieceEnds(const std::vector<Piece>& pieces, double tol) : m_pieces(pieces), m_tol(tol) {
    for (size_t i = 0; i < pieces.size(); ++i)
      for (int end = 0; end < 2; ++end) m_cells[cellOf(end ? pieces[i].end : pieces[i].start)].ends.push_back(2 * i + end);
  }

  // The piece of lowest index, not used yet and not closed by itself, with an end within tol of
  // the point (its start before its end): its index, backwards when its end is the one; -1 for
  // none.
  int next(const gp_Pnt& at, const std::vector<bool>& usable, bool& backwards) {
    const Cell c = cellOf(at);
    size_t best = SIZE_MAX;
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = m_cells.find(Cell{c.x + dx, c.y + dy, c.z + dz});
          if (found == m_cells.end()) continue;
          Ends& ends = found->second;
          // Ends of pieces used up lead no more: passed over once.
          while (ends.first < ends.ends.size() && !usable[ends.ends[ends.first] / 2]) ++ends.first;
          for (size_t k = ends.first; k < ends.ends.size() && ends.ends[k] < best; ++k) {
            const size_t e = ends.ends[k];
            const Piece& p = m_pieces[e / 2];
            if (usable[e / 2] && (e % 2 ? p.end : p.start).Distance(at) <= m_tol) best = e;
          }
        }
    if (best == SIZE_MAX) return -1;
    backwards = best % 2 == 1;
    return static_cast<int>(best / 2);
  }

 private:
  struct Cell {
    int64_t x, y, z;
    bool operator==(const Cell&) const = default;
  };
  struct CellHash {
    size_t operator()(const Cell& c) const {
      return std::hash<int64_t>()(c.x) ^ (std::hash<int64_t>()(c.y) * 31) ^ (std::hash<int64_t>()(c.z) * 1009);
    }
  };
  // The ends in a cell in order of their pieces, and the first that may still lead on.
  struct Ends {
    std::vector<size_t> ends;
    size_t first = 0;
  };
  Cell cellOf(const gp_Pnt& p) const {
    // Far out, cells are clamped: the ends there share cells, found all the same.
    const auto at = [&](double v) { return static_cast<int64_t>(std::clamp(std::floor(v / m_tol), -4e18, 4e18)); };
    return {at(p.X()), at(p.Y()), at(p.Z())};
  }
  const std::vector<Piece>& m_pieces;
  double m_tol;
  std::unordered_map<Cell, Ends, CellHash> m_cells;
};

// Pieces chained into loops: each loop the indices of its pieces, a negative index (-1 - i) for
// a piece run backwards. False when some piece closes no loop.
bool chain(const std::vector<Piece>& pieces, double tol, std::vector<std::vector<int>>& loops) {
  auto closed = [&](const Piece& p) { return p.start.Distance(p.end) <= tol; };
  // Whether a piece may still continue a chain: not used, not a loop by itself.
  std::vector<bool> usable(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) usable[i] = !closed(pieces[i]);
  PieceEnds ends(pieces, tol);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (closed(pieces[i])) {
      loops.push_back({static_cast<int>(i)});
      continue;
    }
    if (!usable[i]) continue;
    usable[i] = false;
    std::vector<int> loop{static_cast<int>(i)};
    const gp_Pnt start = pieces[i].start;
    gp_Pnt at = pieces[i].end;
    while (at.Distance(start) > tol) {
      bool backwards = false;
      const int next = ends.next(at, usable, backwards);
      if (next < 0) return false;
      usable[next] = false;
      loop.push_back(backwards ? -1 - next : next);
      at = backwards ? pieces[next].start : pieces[next].end;
    }
    loops.push_back(std::move(loop));
  }
  return true;
}

// Whether the loop's edges cross or touch one another, within tol, anywhere but at the ends where
// they follow each other, or an edge crosses itself. The kernel's checker of whole faces compares
// every vertex and edge with all the others of its face, and its checker of wires every pair of
// edges: a loop of thousands of pieces takes them seconds. Here the edges are compared with the
// ones before them and, among the others, only in the pairs whose boxes meet, which the kernel's
// tree of boxes finds.
bool crossesItself(const TopoDS_Wire& wire, const TopoDS_Face& face, double tol) {
  ShapeAnalysis_Wire check(wire, face, tol);
  const int n = check.NbEdges();
  for (int i = 1; i <= n; ++i)
    if (check.CheckSelfIntersectingEdge(i) || (n > 1 && check.CheckIntersectingEdges(i))) return true;
  if (n < 4) return false;
  BOPTools_BoxTree tree;
  tree.SetSize(n);
  for (int i = 1; i <= n; ++i) {
    Bnd_Box box;
    BRepBndLib::Add(check.WireData()->Edge(i), box);
    box.Enlarge(tol);
    tree.Add(i, Bnd_Tools::Bnd2BVH(box));
  }
  tree.Build();
  BOPTools_BoxPairSelector pairs;
  pairs.SetBVHSets(&tree, &tree);
  pairs.SetSame(Standard_True);
  pairs.Select();
  for (const BOPTools_BoxPairSelector::PairIDs& p : pairs.Pairs()) {
    const int a = std::min(p.ID1, p.ID2), b = std::max(p.ID1, p.ID2);
    if (b == a + 1 || (a == 1 && b == n)) continue;  // neighbours, compared above
    if (check.CheckIntersectingEdges(a, b)) return true;
  }
  return false;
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
  // The edges share their vertices now: the wire is made of them as they stand (the kernel's
  // wire maker would look each vertex up among all those of the wire so far).
  const TopoDS_Wire wire = fix.Wire();
  if (wire.IsNull()) return false;
  BRepBuilderAPI_MakeFace make(wire, Standard_True);
  if (!make.IsDone()) return false;
  face = make.Face();
  // The edges' curves in the face's plane are kept with them: the checks and the operations that
  // follow would make them anew at every look.
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) BRepLib::BuildPCurveForEdgeOnPlane(TopoDS::Edge(e.Current()), face);
  return !crossesItself(wire, face, tol);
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
      TopoDS_Compound compound;
      if (!compoundOf(face, compound, tol)) return false;
      auto faces = std::make_unique<Faces>();
      faces->value = leafOf(compound);
      gp_Pln p;
      planeOf(TopoDS::Face(TopoDS_Iterator(compound).Value()), p);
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

// ---------------------------------------------------------------- values: evaluating

// The faces as one compound; false when the shape holds anything but plane faces in one plane.
// Split faces that meet along an edge are joined first when asked.
bool facesOf(const TopoDS_Shape& shape, bool join, TopoDS_Compound& out) {
  if (!join) return compoundOf(shape, out);
  ShapeUpgrade_UnifySameDomain unify(shape, Standard_True, Standard_True, Standard_False);
  unify.Build();
  return compoundOf(unify.Shape(), out);
}

// One operation of the kernel on two sets of faces (throws what the kernel throws).
bool operate(KvGeRegion::BoolOperType op, const TopoDS_Shape& a, const TopoDS_Shape& b, TopoDS_Compound& out) {
  if (op == KvGeRegion::kIntersect) {
    BRepAlgoAPI_Common common(a, b);
    return !common.HasErrors() && facesOf(common.Shape(), false, out);
  }
  if (op == KvGeRegion::kSubtract) {
    BRepAlgoAPI_Cut cut(a, b);
    return !cut.HasErrors() && facesOf(cut.Shape(), false, out);
  }
  // The pieces of the two faces become one face where they overlap or touch.
  BRepAlgoAPI_Fuse fuse(a, b);
  return !fuse.HasErrors() && facesOf(fuse.Shape(), true, out);
}

// The nodes below the value, each after its operands (the value last).
std::vector<const Node*> postOrder(const Node& root) {
  std::vector<const Node*> order;
  std::unordered_set<const Node*> seen;
  std::vector<std::pair<const Node*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    auto [node, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      order.push_back(node);
      continue;
    }
    if (!seen.insert(node).second) continue;
    stack.push_back({node, true});
    if (!node->leaf()) {
      stack.push_back({node->b.get(), false});
      stack.push_back({node->a.get(), false});
    }
  }
  return order;
}

// The value's faces one operation of the kernel after the other, as asked. An operation the
// kernel cannot make leaves its first operand as it was (the kernel combines plane faces of
// sound loops: not seen).
TopoDS_Compound evaluateEach(const Node& root) {
  std::unordered_map<const Node*, TopoDS_Compound> made;
  for (const Node* node : postOrder(root)) {
    if (node->leaf()) {
      made[node] = node->faces;
      continue;
    }
    const TopoDS_Compound& a = made[node->a.get()];
    const TopoDS_Compound& b = made[node->b.get()];
    TopoDS_Compound result;
    const bool empty[2] = {!TopExp_Explorer(a, TopAbs_FACE).More(), !TopExp_Explorer(b, TopAbs_FACE).More()};
    if (empty[1]) result = node->op == KvGeRegion::kIntersect ? TopoDS_Compound() : a;
    else if (empty[0]) result = node->op == KvGeRegion::kUnite ? b : TopoDS_Compound();
    else if (!guarded([&] { return operate(node->op, a, b, result); })) result = a;
    made[node] = result;
  }
  return made[&root];
}

// The value's faces in one pass of the kernel: the leaves split against each other (coplanar
// overlapping faces share their split faces), each split face kept where the expression, taken
// with the leaves it lies in, holds; false when the kernel fails.
bool evaluateAtOnce(const Node& root, TopoDS_Compound& out) {
  return guarded([&] {
    TopTools_ListOfShape arguments;
    for (const Node* leaf : root.leaves) arguments.Append(leaf->faces);
    BRepAlgoAPI_BuilderAlgo split;
    split.SetArguments(arguments);
    // As in the kernel's Boolean operations: the kernel may widen tolerances of the leaves'
    // vertices and edges (never their geometry); keeping them apart costs a copy of every leaf.
    split.Build();
    if (split.HasErrors()) return false;
    TopTools_IndexedMapOfShape pieces;
    TopExp::MapShapes(split.Shape(), TopAbs_FACE, pieces);
    // Per split face, the leaves it lies in.
    std::vector<std::vector<int>> inside(pieces.Extent());
    for (size_t i = 0; i < root.leaves.size(); ++i)
      for (TopExp_Explorer x(root.leaves[i]->faces, TopAbs_FACE); x.More(); x.Next()) {
        TopTools_ListOfShape self;
        const TopTools_ListOfShape& modified = split.Modified(x.Current());
        if (modified.IsEmpty()) self.Append(x.Current());
        for (TopTools_ListOfShape::Iterator piece(modified.IsEmpty() ? self : modified); piece.More(); piece.Next()) {
          const int index = pieces.FindIndex(piece.Value());
          if (index == 0) return false;  // a split face the result does not hold
          inside[index - 1].push_back(static_cast<int>(i));
        }
      }
    const std::vector<const Node*> order = postOrder(root);
    std::unordered_map<const Node*, size_t> at;
    for (size_t i = 0; i < order.size(); ++i) at[order[i]] = i;
    std::unordered_map<const Node*, size_t> leafIndex;
    for (size_t i = 0; i < root.leaves.size(); ++i) leafIndex[root.leaves[i]] = i;
    // The expression per node in order: operand positions, or the leaf's index.
    struct Step {
      KvGeRegion::BoolOperType op;
      size_t a, b;
      bool leaf;
    };
    std::vector<Step> steps;
    for (const Node* node : order)
      steps.push_back(node->leaf() ? Step{node->op, leafIndex.at(node), 0, true}
                                   : Step{node->op, at.at(node->a.get()), at.at(node->b.get()), false});
    std::vector<char> in(root.leaves.size(), 0), value(order.size(), 0);
    TopoDS_Builder builder;
    TopoDS_Compound kept;
    builder.MakeCompound(kept);
    for (int i = 1; i <= pieces.Extent(); ++i) {
      if (inside[i - 1].empty()) return false;  // a split face of no leaf
      for (int leaf : inside[i - 1]) in[leaf] = 1;
      for (size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        if (s.leaf) value[k] = in[s.a];
        else if (s.op == KvGeRegion::kUnite) value[k] = value[s.a] || value[s.b];
        else if (s.op == KvGeRegion::kIntersect) value[k] = value[s.a] && value[s.b];
        else value[k] = value[s.a] && !value[s.b];
      }
      for (int leaf : inside[i - 1]) in[leaf] = 0;
      if (value.back()) builder.Add(kept, pieces(i));
    }
    return facesOf(kept, root.joins, out);
  });
}

const TopoDS_Compound kNoFaces;

}  // namespace

const TopoDS_Compound& KvGeRegion::Faces::settled() {
  if (!value) return kNoFaces;
  if (value->leaf()) return value->faces;
  TopoDS_Compound faces;
  // One operation on two leaves is made as asked; a longer run at once, or where the kernel fails
  // on all at once, one operation after the other.
  if (value->depth == 1 || !evaluateAtOnce(*value, faces)) faces = evaluateEach(*value);
  value = leafOf(faces);
  return value ? value->faces : kNoFaces;
}

Kv::ErrorStatus KvGeRegion::booleanOper(BoolOperType op, const KvGeRegion& other) {
  if (op != kUnite && op != kIntersect && op != kSubtract) return Kv::eInvalidInput;
  const NodePtr& mine = m_faces->value;
  const NodePtr& theirs = other.m_faces->value;
  if (mine && theirs) {
    // Every leaf of a value lies in its plane. Values in different planes: once evaluated, one
    // may have no faces, and an empty operand is a valid one.
    KvGePlane a, b;
    if (!planeOfFaces(mine->firstLeaf().faces, a) || !planeOfFaces(theirs->firstLeaf().faces, b))
      return Kv::eNotApplicable;
    if (!a.isEqualTo(b, KvGeTol(1e-6, 1e-9))) {
      if (mine->leaf() && theirs->leaf()) return Kv::eInvalidInput;
      m_faces->settled();
      other.m_faces->settled();
      return booleanOper(op, other);
    }
  }
  m_faces->value = combine(op, mine, theirs);
  const Node* made = m_faces->value.get();
  if (made && (made->leaves.size() > kMaxLeaves || made->depth > kMaxDepth)) m_faces->settled();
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
  m_faces->value = leafOf(result);
  return Kv::eOk;
}

std::vector<KvGeRegion> KvGeRegion::faces() const {
  std::vector<KvGeRegion> out;
  guarded([&] {
    for (TopExp_Explorer x(m_faces->settled(), TopAbs_FACE); x.More(); x.Next()) {
      TopoDS_Builder builder;
      TopoDS_Compound face;
      builder.MakeCompound(face);
      builder.Add(face, x.Current());
      auto faces = std::make_unique<Faces>();
      faces->value = leafOf(face);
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
    TopoDS_Compound compound;
    if (!compoundOf(shape, compound)) return false;
    faces->value = leafOf(compound);
    return true;
  });
  if (!ok && !unsound.empty()) return refuse("the kernel cannot read the faces stream: " + unsound);
  if (!ok) return refuse("the kernel cannot read the faces stream as plane faces");
  out = KvGeRegion(std::move(faces));
  return Kv::eOk;
}
