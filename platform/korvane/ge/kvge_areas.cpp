// Areas bounded by plane curves, on OpenCASCADE.
#include "korvane/ge/kvge_areas.h"

#include <BOPAlgo_Builder.hxx>
#include <BOPAlgo_Tools.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "korvane/ge/kvge_occ_convert.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

gp_Pnt occ(const KvGePoint3d& p) { return gp_Pnt(p.x, p.y, 0); }
KvGePoint2d plane(const gp_Pnt& p) { return KvGePoint2d(p.X(), p.Y()); }

// The edge of an outline arc, on its principal axes (the outline's axes may be conjugate ones).
TopoDS_Edge arcEdge(const KvGeEllipArc3d& arc) {
  const KvGeVector3d a = arc.majorAxis() * arc.majorRadius(), b = arc.minorAxis() * arc.minorRadius();
  KvGeVector3d A(a.x, a.y, 0), B(b.x, b.y, 0);
  const double shift = 0.5 * std::atan2(2 * A.dotProduct(B), A.dotProduct(A) - B.dotProduct(B));
  KvGeVector3d u = A * std::cos(shift) + B * std::sin(shift), v = B * std::cos(shift) - A * std::sin(shift);
  double first = arc.startAng() - shift, last = arc.endAng() - shift;
  if (!(last > first)) last += kTwoPi;
  if (v.length() > u.length()) {
    const KvGeVector3d w = u;
    u = v;
    v = -w;
    first -= kTwoPi / 4;
    last -= kTwoPi / 4;
  }
  const double ru = u.length(), rv = v.length();
  if (!(rv > 1e-12)) return TopoDS_Edge();
  const KvGeVector3d n = u.crossProduct(v);
  gp_Ax2 axes(gp_Pnt(arc.center().x, arc.center().y, 0), gp_Dir(n.x, n.y, n.z), gp_Dir(u.x, u.y, u.z));
  Handle(Geom_Curve) curve;
  if (std::fabs(ru - rv) <= 1e-12 * ru)
    curve = new Geom_Circle(axes, ru);
  else
    curve = new Geom_Ellipse(axes, ru, rv);
  BRepBuilderAPI_MakeEdge make(curve, first, last);
  return make.IsDone() ? make.Edge() : TopoDS_Edge();
}

// The edge as a plane curve run the way the loop runs it.
std::unique_ptr<KvGeCurve2d> planeCurve(const TopoDS_Edge& edge) {
  BRepAdaptor_Curve c(edge);
  const bool reversed = edge.Orientation() == TopAbs_REVERSED;
  double first = c.FirstParameter(), last = c.LastParameter();
  const KvGePoint2d start = plane(c.Value(reversed ? last : first)), end = plane(c.Value(reversed ? first : last));
  switch (c.GetType()) {
    case GeomAbs_Circle:
    case GeomAbs_Ellipse: {
      gp_Ax2 axes;
      double R = 0, r = 0;
      if (c.GetType() == GeomAbs_Circle) {
        axes = c.Circle().Position();
        R = r = c.Circle().Radius();
      } else {
        axes = c.Ellipse().Position();
        R = c.Ellipse().MajorRadius();
        r = c.Ellipse().MinorRadius();
      }
      // c + X R cos t + Y r sin t; run backwards, t -> -t turns Y round.
      KvGeVector2d X(axes.XDirection().X(), axes.XDirection().Y()), Y(axes.YDirection().X(), axes.YDirection().Y());
      if (reversed) {
        Y = -Y;
        std::swap(first, last);
        first = -first;
        last = -last;
      }
      if (c.GetType() == GeomAbs_Circle) {
        // Angles from X, counter-clockwise when Y is X turned left, else clockwise.
        const bool clockwise = X.x * Y.y - X.y * Y.x < 0;
        return std::make_unique<KvGeCircArc2d>(plane(axes.Location()), R, first, last, X, clockwise);
      }
      return std::make_unique<KvGeEllipArc2d>(plane(axes.Location()), X, Y, R, r, first, last);
    }
    default:
      return std::make_unique<KvGeLineSeg2d>(start, end);
  }
}

}  // namespace

struct KvGeAreas::Faces {
  std::vector<TopoDS_Face> faces;
};
void KvGeAreas::FacesDeleter::operator()(Faces* faces) const noexcept { delete faces; }

KvGeAreas::KvGeAreas() : m_faces(std::make_unique<Faces>()) {}
KvGeAreas::~KvGeAreas() = default;

int KvGeAreas::numFaces() const { return static_cast<int>(m_faces->faces.size()); }

bool KvGeAreas::build(const KvGeOutline& outline) {
  m_faces->faces.clear();
  return kvgeocc::guarded([&] {
    BOPAlgo_Builder fuse;
    fuse.SetRunParallel(false);
    int edges = 0;
    for (const KvGeOutline::Path& path : outline.paths) {
      KvGePoint3d at = path.start;
      for (const KvGeOutline::Piece& piece : path.pieces) {
        TopoDS_Edge e;
        if (piece.isArc) {
          e = arcEdge(piece.arc);
        } else if (KvGePoint2d(at.x, at.y).distanceTo(KvGePoint2d(piece.end.x, piece.end.y)) > 1e-9) {
          BRepBuilderAPI_MakeEdge make(occ(at), occ(piece.end));
          if (make.IsDone()) e = make.Edge();
        }
        at = piece.end;
        if (e.IsNull()) continue;
        fuse.AddArgument(e);
        ++edges;
      }
    }
    if (edges == 0) return true;
    // The split edges as one compound; a single edge has nothing to be split by (and the fuse
    // wants two arguments).
    TopoDS_Compound split;
    TopoDS_Builder builder;
    builder.MakeCompound(split);
    if (edges == 1) {
      builder.Add(split, fuse.Arguments().First());
    } else {
      fuse.Perform();
      if (fuse.HasErrors()) return false;
      for (TopExp_Explorer x(fuse.Shape(), TopAbs_EDGE); x.More(); x.Next()) builder.Add(split, x.Current());
    }
    TopoDS_Shape wires, faces;
    if (BOPAlgo_Tools::EdgesToWires(split, wires, true) != 0) return true;  // nothing closes
    if (!BOPAlgo_Tools::WiresToFaces(wires, faces)) return true;
    for (TopExp_Explorer x(faces, TopAbs_FACE); x.More(); x.Next()) {
      // Each face looking up the z axis, so that its outer loop runs counter-clockwise and its
      // holes clockwise: the face builder takes the side of its plane from the wires it is
      // given, and the loops of an area must not depend on which other curves were fused.
      TopoDS_Face face = TopoDS::Face(x.Current());
      const BRepAdaptor_Surface surface(face, false);
      if (surface.GetType() == GeomAbs_Plane) {
        double z = surface.Plane().Axis().Direction().Z();
        if (face.Orientation() == TopAbs_REVERSED) z = -z;
        if (z < 0) face.Reverse();
      }
      m_faces->faces.push_back(face);
    }
    return true;
  });
}

int KvGeAreas::faceAround(const KvGePoint2d& point) const {
  int found = -1;
  kvgeocc::guarded([&] {
    const std::vector<TopoDS_Face>& faces = m_faces->faces;
    for (size_t i = 0; i < faces.size() && found < 0; ++i) {
      BRepClass_FaceClassifier where(faces[i], gp_Pnt(point.x, point.y, 0), 1e-9);
      if (where.State() == TopAbs_IN) found = static_cast<int>(i);
    }
    return true;
  });
  return found;
}

bool KvGeAreas::loopsOf(int found, std::vector<Loop>& loops) const {
  if (found < 0 || found >= numFaces()) return false;
  loops.clear();
  return kvgeocc::guarded([&] {
    const std::vector<TopoDS_Face>& faces = m_faces->faces;
    auto edgesOf = [](const TopoDS_Shape& wire) {
      TopTools_IndexedMapOfShape map;
      TopExp::MapShapes(wire, TopAbs_EDGE, map);
      return map;
    };
    // A loop from its lowest left start (the kernel's first edge depends on what else was fused);
    // that start is also the key the loops of one level are put in order by.
    auto loopOf = [&](const TopoDS_Wire& wire, const TopoDS_Face& face, int depth) {
      Loop loop;
      loop.depth = depth;
      for (BRepTools_WireExplorer x(wire, face); x.More(); x.Next()) loop.edges.push_back(planeCurve(x.Current()));
      size_t first = 0;
      bool found = false;
      KvGePoint2d best;
      for (size_t i = 0; i < loop.edges.size(); ++i) {
        KvGePoint2d p;
        if (!loop.edges[i]->hasStartPoint(p)) continue;
        if (!found || p.x < best.x || (p.x == best.x && p.y < best.y)) {
          best = p;
          first = i;
          found = true;
        }
      }
      std::rotate(loop.edges.begin(), loop.edges.begin() + static_cast<std::ptrdiff_t>(first), loop.edges.end());
      return loop;
    };
    auto keyOf = [](const Loop& loop) {
      KvGePoint2d p(1e300, 1e300);
      if (!loop.edges.empty()) loop.edges.front()->hasStartPoint(p);
      return p;
    };
    auto before = [](const KvGePoint2d& a, const KvGePoint2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::vector<TopTools_IndexedMapOfShape> outers(faces.size());
    for (size_t j = 0; j < faces.size(); ++j) outers[j] = edgesOf(BRepTools::OuterWire(faces[j]));
    auto shares = [](const TopTools_IndexedMapOfShape& a, const TopTools_IndexedMapOfShape& b,
                     const TopTools_IndexedMapOfShape* except) {
      for (int i = 1; i <= a.Extent(); ++i)
        if (b.Contains(a(i)) && !(except && except->Contains(a(i)))) return true;
      return false;
    };
    // The face, then the faces that fill its holes, one level deeper each time. A hole is filled
    // by the faces along it and those they meet across the edges of their outlines that are not
    // the hole's: an island a line crosses is several faces, and the holes of each are deeper
    // loops. Each face is taken once.
    std::vector<char> taken(faces.size(), 0);
    taken[static_cast<size_t>(found)] = 1;
    std::vector<std::pair<int, int>> todo{{found, 0}};
    for (size_t k = 0; k < todo.size(); ++k) {
      const TopoDS_Face& face = faces[static_cast<size_t>(todo[k].first)];
      const int depth = todo[k].second;
      const TopoDS_Wire outer = BRepTools::OuterWire(face);
      if (depth == 0) {
        Loop loop = loopOf(outer, face, 0);
        if (!loop.edges.empty()) loops.push_back(std::move(loop));
      }
      // The holes in the order of their keys, the faces that fill each likewise.
      std::vector<Loop> holeLoops;
      std::vector<TopoDS_Wire> holes;
      for (TopoDS_Iterator it(face); it.More(); it.Next()) {
        if (it.Value().ShapeType() != TopAbs_WIRE || it.Value().IsSame(outer)) continue;
        holes.push_back(TopoDS::Wire(it.Value()));
        holeLoops.push_back(loopOf(holes.back(), face, depth + 1));
      }
      std::vector<size_t> order(holes.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return before(keyOf(holeLoops[a]), keyOf(holeLoops[b])); });
      for (size_t h : order) {
        const TopoDS_Wire& hole = holes[h];
        if (!holeLoops[h].edges.empty()) loops.push_back(std::move(holeLoops[h]));
        const TopTools_IndexedMapOfShape holeEdges = edgesOf(hole);
        std::vector<size_t> filling;
        for (size_t j = 0; j < faces.size(); ++j)
          if (!taken[j] && shares(outers[j], holeEdges, nullptr)) {
            taken[j] = 1;
            filling.push_back(j);
          }
        for (size_t f = 0; f < filling.size(); ++f)
          for (size_t j = 0; j < faces.size(); ++j)
            if (!taken[j] && shares(outers[filling[f]], outers[j], &holeEdges)) {
              taken[j] = 1;
              filling.push_back(j);
            }
        std::vector<std::pair<KvGePoint2d, size_t>> keyed;
        for (size_t j : filling) keyed.emplace_back(keyOf(loopOf(BRepTools::OuterWire(faces[j]), faces[j], 0)), j);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return before(a.first, b.first); });
        for (const auto& [key, j] : keyed) todo.push_back({static_cast<int>(j), depth + 1});
      }
    }
    return !loops.empty();
  });
}
