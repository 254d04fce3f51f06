// Areas bounded by plane curves, on OpenCASCADE.
#include "korvane/ge/kvge_areas.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepLib.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <Bnd_Box.hxx>
#include <Bnd_Box2d.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <NCollection_UBTree.hxx>
#include <NCollection_UBTreeFiller.hxx>
#include <Precision.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "korvane/ge/kvge_occ_convert.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

gp_Pnt occ(const KvGePoint3d& p) { return gp_Pnt(p.x, p.y, 0); }

// A point of the plane by its exact coordinates.
struct PointHash {
  size_t operator()(const std::pair<double, double>& p) const noexcept {
    return std::hash<double>()(p.first) * 31 + std::hash<double>()(p.second);
  }
};
KvGePoint2d plane(const gp_Pnt& p) { return KvGePoint2d(p.X(), p.Y()); }

// The edge of an outline arc, on its principal axes (the outline's axes may be conjugate ones),
// between the vertices given (standing at start and end) where the arc's ends lie on them.
TopoDS_Edge arcEdge(const KvGeEllipArc3d& arc, const KvGePoint3d& start, const TopoDS_Vertex& from,
                    const KvGePoint3d& end, const TopoDS_Vertex& to) {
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
  auto near = [](const gp_Pnt& p, const KvGePoint3d& q) {
    return p.Distance(occ(q)) <= 1e-9 * (1 + std::fabs(q.x) + std::fabs(q.y));
  };
  if (near(curve->Value(first), start) && near(curve->Value(last), end)) {
    BRepBuilderAPI_MakeEdge make(curve, from, to, first, last);
    if (make.IsDone()) return make.Edge();
  }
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

// ---------------------------------------------------------------- the faces of the split edges
//
// The faces the split edges enclose, found here in time that grows with the edges: the kernel's
// face builder finds its loops by a walk that looks back along the whole path at every vertex,
// so that one loop of n edges costs it n^2.
//
// Each edge is two half-edges, one each way; at each vertex the half-edges leaving it stand in
// turn counter-clockwise. A walk arriving at a vertex leaves along the half-edge just clockwise
// of the way back: each walk goes round one face with the face on its left, a bounded face's
// outer loop counter-clockwise, the outline of a connected group of edges clockwise. An edge with
// the same face on both sides (a bridge: a dangling line, a line from an island to what surrounds
// it) bounds nothing and is left out, as the kernel leaves out dangling edges. A walk that passes
// a vertex twice is split there into loops of their own (a circle touching a square from inside
// is a hole of the square's face, not a bay of it). Each clockwise loop is a hole of the smallest
// face whose outer loop holds it, of none when no face does.
class FaceBuilder {
  using Boxes = NCollection_UBTree<int, Bnd_Box2d>;
  // The items whose boxes hold a point.
  class Holding : public Boxes::Selector {
   public:
    Holding(const gp_Pnt2d& p, std::vector<int>& found) : m_p(p), m_found(found) {}
    Standard_Boolean Reject(const Bnd_Box2d& box) const override { return box.IsOut(m_p); }
    Standard_Boolean Accept(const int& item) override {
      m_found.push_back(item);
      return Standard_True;
    }

   private:
    gp_Pnt2d m_p;
    std::vector<int>& m_found;
  };

 public:
  explicit FaceBuilder(const TopoDS_Shape& split) {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(split, TopAbs_EDGE, edges);
    TopTools_IndexedMapOfShape vertices;
    m_edges.reserve(static_cast<size_t>(edges.Extent()));
    for (int i = 1; i <= edges.Extent(); ++i) {
      TopoDS_Edge e = TopoDS::Edge(edges(i));
      e.Orientation(TopAbs_FORWARD);
      TopoDS_Vertex a, b;
      TopExp::Vertices(e, a, b);
      if (a.IsNull() || b.IsNull()) continue;
      const int from = vertices.Add(a) - 1, to = vertices.Add(b) - 1;
      m_edges.push_back({e, from, to, false});
      // Each vertex at the end of the first edge that has it: one point however many edges
      // end there (their own ends lie within the fuse's tolerance of it, not on it).
      const BRepAdaptor_Curve c(e);
      if (static_cast<size_t>(from) == m_points.size()) m_points.push_back(c.Value(c.FirstParameter()));
      if (static_cast<size_t>(to) == m_points.size()) m_points.push_back(c.Value(c.LastParameter()));
    }
    m_vertexCount = vertices.Extent();
  }

  std::vector<TopoDS_Face> faces() {
    if (m_edges.empty()) return {};
    leaveOutBridges();
    orderAtVertices();
    walk();
    return assemble();
  }

 private:
  struct Edge {
    TopoDS_Edge shape;  // forward
    int from, to;       // its first and last vertex
    bool bridge;
  };
  // Half-edge h runs along edge h / 2, forward (from its first vertex) when h is even.
  static int edgeOf(int h) { return h / 2; }
  static bool forward(int h) { return h % 2 == 0; }
  int origin(int h) const {
    const Edge& e = m_edges[static_cast<size_t>(edgeOf(h))];
    return forward(h) ? e.from : e.to;
  }
  int target(int h) const { return origin(h ^ 1); }

  // The bridges, by the lowest discovery time each part of a depth-first search reaches
  // (Tarjan's), without recursion: a loop of 10,000 edges is as deep.
  void leaveOutBridges() {
    const int n = m_vertexCount;
    m_firstOut.assign(static_cast<size_t>(n) + 1, 0);
    for (size_t k = 0; k < m_edges.size(); ++k) {
      ++m_firstOut[static_cast<size_t>(m_edges[k].from) + 1];
      ++m_firstOut[static_cast<size_t>(m_edges[k].to) + 1];
    }
    for (int v = 0; v < n; ++v) m_firstOut[static_cast<size_t>(v) + 1] += m_firstOut[static_cast<size_t>(v)];
    m_out.assign(2 * m_edges.size(), 0);
    std::vector<int> fill(m_firstOut.begin(), m_firstOut.end() - 1);
    for (int h = 0; h < static_cast<int>(2 * m_edges.size()); ++h) m_out[static_cast<size_t>(fill[static_cast<size_t>(origin(h))]++)] = h;
    std::vector<int> found(static_cast<size_t>(n), -1), low(static_cast<size_t>(n), 0);
    struct Frame {
      int vertex, via, next;  // via: the half-edge it was reached by (-1 at a root)
    };
    std::vector<Frame> stack;
    int time = 0;
    for (int root = 0; root < n; ++root) {
      if (found[static_cast<size_t>(root)] >= 0) continue;
      found[static_cast<size_t>(root)] = low[static_cast<size_t>(root)] = time++;
      stack.push_back({root, -1, m_firstOut[static_cast<size_t>(root)]});
      while (!stack.empty()) {
        Frame& f = stack.back();
        const auto v = static_cast<size_t>(f.vertex);
        if (f.next < m_firstOut[v + 1]) {
          const int h = m_out[static_cast<size_t>(f.next++)];
          // Not back along the edge it came by (another edge between the same two vertices is a
          // way back), nor round an edge that closes on itself.
          if ((f.via >= 0 && edgeOf(h) == edgeOf(f.via)) || target(h) == f.vertex) continue;
          const auto w = static_cast<size_t>(target(h));
          if (found[w] < 0) {
            found[w] = low[w] = time++;
            stack.push_back({static_cast<int>(w), h, m_firstOut[w]});
          } else {
            low[v] = std::min(low[v], found[w]);
          }
          continue;
        }
        const Frame done = f;
        stack.pop_back();
        if (done.via < 0) continue;
        const auto parent = static_cast<size_t>(origin(done.via));
        const auto child = static_cast<size_t>(done.vertex);
        low[parent] = std::min(low[parent], low[child]);
        if (low[child] > found[parent]) m_edges[static_cast<size_t>(edgeOf(done.via))].bridge = true;
      }
    }
  }

  // The direction a half-edge leaves its vertex in, as an angle: that of the curve a little way
  // along it (its tangent turned by half its curvature over that way), so that two curves leaving
  // along one tangent stand in the order they part in.
  double leaving(int h) const {
    const BRepAdaptor_Curve c(m_edges[static_cast<size_t>(edgeOf(h))].shape);
    const double first = c.FirstParameter(), last = c.LastParameter();
    gp_Pnt p;
    gp_Vec d1, d2;
    c.D2(forward(h) ? first : last, p, d1, d2);
    if (!forward(h)) d1.Reverse();
    const double speed = d1.Magnitude();
    if (!(speed > 1e-300)) {
      // No tangent there: towards the curve's middle.
      const gp_Pnt m = c.Value(0.5 * (first + last));
      return std::atan2(m.Y() - p.Y(), m.X() - p.X());
    }
    const double way = std::min(1e-6, 0.25 * speed * (last - first));
    const gp_Vec d = d1 + d2 * (0.5 * way / speed);
    return std::atan2(d.Y(), d.X());
  }

  void orderAtVertices() {
    m_place.assign(m_out.size(), -1);
    std::vector<std::pair<double, int>> around;
    m_live.assign(static_cast<size_t>(m_vertexCount), 0);
    for (int v = 0; v < m_vertexCount; ++v) {
      around.clear();
      const int begin = m_firstOut[static_cast<size_t>(v)], end = m_firstOut[static_cast<size_t>(v) + 1];
      for (int i = begin; i < end; ++i) {
        const int h = m_out[static_cast<size_t>(i)];
        if (!m_edges[static_cast<size_t>(edgeOf(h))].bridge) around.emplace_back(leaving(h), h);
      }
      std::sort(around.begin(), around.end());
      // The live half-edges first, counter-clockwise.
      m_live[static_cast<size_t>(v)] = static_cast<int>(around.size());
      for (size_t k = 0; k < around.size(); ++k) {
        m_out[static_cast<size_t>(begin) + k] = around[k].second;
        m_place[static_cast<size_t>(around[k].second)] = static_cast<int>(k);
      }
    }
  }

  // The half-edge a walk takes after h: at h's target, the one just clockwise of the way back.
  int after(int h) const {
    const int back = h ^ 1;
    const auto v = static_cast<size_t>(origin(back));
    const int count = m_live[v];
    const int k = (m_place[static_cast<size_t>(back)] + count - 1) % count;
    return m_out[static_cast<size_t>(m_firstOut[v] + k)];
  }

  // The walks, each split where it passes a vertex again.
  void walk() {
    std::vector<char> walked(m_out.size(), 0);
    std::vector<int> at(static_cast<size_t>(m_vertexCount), -1);  // a vertex's place on the path
    std::vector<int> path;
    for (size_t start = 0; start < m_out.size(); ++start) {
      const int h0 = static_cast<int>(start);
      if (walked[start] || m_edges[static_cast<size_t>(edgeOf(h0))].bridge) continue;
      path.clear();
      int h = h0;
      do {
        walked[static_cast<size_t>(h)] = 1;
        const auto v = static_cast<size_t>(origin(h));
        if (at[v] >= 0) {
          // Back at a vertex of the path: what lies after it is a loop of its own.
          const auto from = static_cast<size_t>(at[v]);
          m_loops.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
          for (size_t k = from; k < path.size(); ++k) at[static_cast<size_t>(origin(path[k]))] = -1;
          path.resize(from);
        }
        at[v] = static_cast<int>(path.size());
        path.push_back(h);
        h = after(h);
      } while (h != h0);
      for (int k : path) at[static_cast<size_t>(origin(k))] = -1;
      m_loops.push_back(path);
    }
  }

  // Twice the area a half-edge sweeps about a point of its loop (the loop's sum: twice its
  // signed area): the chord between its vertices, and the bulge of a curve beyond its chord.
  // One point for each vertex, not each curve's own ends: the fuse merges ends that lie within
  // its tolerance into one vertex, and a loop of the curves' own ends does not close, by as much
  // as that tolerance times the distance to the point the sweep is taken about: more than the
  // area of a sliver, whose loop then seems to run the other way.
  double sweep(int h, const gp_Pnt& about) const {
    const BRepAdaptor_Curve c(m_edges[static_cast<size_t>(edgeOf(h))].shape);
    const double first = c.FirstParameter(), last = c.LastParameter();
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    const gp_Pnt a = c.Value(first), b = c.Value(last);
    // The curve's sweep about its first end, less its chord's (which is none there).
    double bulge = 0;
    switch (c.GetType()) {
      case GeomAbs_Line:
        break;
      case GeomAbs_Circle:
      case GeomAbs_Ellipse: {
        // o + u cos t + v sin t: about a, the sweep is (o - a) x (b - a) + (u x v)(last - first).
        const gp_Ax2 axes = c.GetType() == GeomAbs_Circle ? c.Circle().Position() : c.Ellipse().Position();
        const double R = c.GetType() == GeomAbs_Circle ? c.Circle().Radius() : c.Ellipse().MajorRadius();
        const double r = c.GetType() == GeomAbs_Circle ? R : c.Ellipse().MinorRadius();
        const gp_Dir &x = axes.XDirection(), &y = axes.YDirection();
        const gp_Pnt& o = axes.Location();
        bulge = cross(o.X() - a.X(), o.Y() - a.Y(), b.X() - a.X(), b.Y() - a.Y()) +
                cross(x.X() * R, x.Y() * R, y.X() * r, y.Y() * r) * (last - first);
        break;
      }
      default: {
        gp_Pnt p = a;
        for (int k = 1; k <= 64; ++k) {
          const gp_Pnt q = c.Value(first + (last - first) * k / 64);
          bulge += cross(p.X() - a.X(), p.Y() - a.Y(), q.X() - a.X(), q.Y() - a.Y());
          p = q;
        }
      }
    }
    const Edge& e = m_edges[static_cast<size_t>(edgeOf(h))];
    const gp_Pnt &from = m_points[static_cast<size_t>(e.from)], &to = m_points[static_cast<size_t>(e.to)];
    const double chord = cross(from.X() - about.X(), from.Y() - about.Y(), to.X() - about.X(), to.Y() - about.Y());
    return forward(h) ? chord + bulge : -(chord + bulge);
  }

  TopoDS_Wire wireOf(const std::vector<int>& loop) const {
    TopoDS_Builder bb;
    TopoDS_Wire w;
    bb.MakeWire(w);
    for (int h : loop)
      bb.Add(w, m_edges[static_cast<size_t>(edgeOf(h))].shape.Oriented(forward(h) ? TopAbs_FORWARD : TopAbs_REVERSED));
    w.Closed(true);
    return w;
  }

  // The lowest left of the loop's starts.
  gp_Pnt2d lowestLeft(const std::vector<int>& loop) const {
    gp_Pnt2d best(1e300, 1e300);
    for (int h : loop) {
      const BRepAdaptor_Curve c(m_edges[static_cast<size_t>(edgeOf(h))].shape);
      const gp_Pnt p = c.Value(forward(h) ? c.FirstParameter() : c.LastParameter());
      if (p.X() < best.X() || (p.X() == best.X() && p.Y() < best.Y())) best.SetCoord(p.X(), p.Y());
    }
    return best;
  }

  // A point on the loop's first edge, inside it.
  gp_Pnt2d pointOn(const std::vector<int>& loop) const {
    const BRepAdaptor_Curve c(m_edges[static_cast<size_t>(edgeOf(loop.front()))].shape);
    const gp_Pnt p = c.Value(0.5 * (c.FirstParameter() + c.LastParameter()));
    return gp_Pnt2d(p.X(), p.Y());
  }

  std::vector<TopoDS_Face> assemble() {
    // Every live edge with its curve in the plane, on the one plane every face stands on.
    const double far = 1e8;
    const TopoDS_Face plane = BRepBuilderAPI_MakeFace(gp_Pln(), -far, far, -far, far).Face();
    TopTools_ListOfShape live;
    for (const Edge& e : m_edges)
      if (!e.bridge) live.Append(e.shape);
    BRepLib::BuildPCurveForEdgesOnPlane(live, plane);
    std::vector<int> outers, holes;
    std::vector<double> areas(m_loops.size());
    std::vector<int> loopOf(m_out.size(), -1);
    for (size_t i = 0; i < m_loops.size(); ++i) {
      double twice = 0;
      const gp_Pnt about = m_points[static_cast<size_t>(origin(m_loops[i].front()))];
      for (int h : m_loops[i]) {
        twice += sweep(h, about);
        loopOf[static_cast<size_t>(h)] = static_cast<int>(i);
      }
      areas[i] = 0.5 * twice;
      (areas[i] > 0 ? outers : holes).push_back(static_cast<int>(i));
    }
    if (outers.empty()) return {};
    // The faces in the order of their outer loops' lowest left starts: an order of the plane's,
    // not of the edges'.
    std::vector<gp_Pnt2d> first(m_loops.size());
    for (int i : outers) first[static_cast<size_t>(i)] = lowestLeft(m_loops[static_cast<size_t>(i)]);
    std::stable_sort(outers.begin(), outers.end(), [&](int a, int b) {
      const gp_Pnt2d &p = first[static_cast<size_t>(a)], &q = first[static_cast<size_t>(b)];
      return p.X() < q.X() || (p.X() == q.X() && p.Y() < q.Y());
    });
    TopoDS_Builder bb;
    std::vector<TopoDS_Face> faces;
    std::vector<int> faceOf(m_loops.size(), -1);
    Boxes boxes;
    NCollection_UBTreeFiller<int, Bnd_Box2d> filler(boxes);
    for (int i : outers) {
      TopoDS_Face f = TopoDS::Face(plane.EmptyCopied());
      f.Orientation(TopAbs_FORWARD);
      bb.Add(f, wireOf(m_loops[static_cast<size_t>(i)]));
      faceOf[static_cast<size_t>(i)] = static_cast<int>(faces.size());
      faces.push_back(f);
      Bnd_Box box;
      BRepBndLib::Add(f, box);
      double x0, y0, z0, x1, y1, z1;
      box.Get(x0, y0, z0, x1, y1, z1);
      Bnd_Box2d flat;
      flat.Update(x0, y0, x1, y1);
      filler.Add(i, flat);
    }
    filler.Fill();
    // Each hole's face, found among the outer loops before any face has holes.
    std::vector<std::unique_ptr<BRepTopAdaptor_FClass2d>> inside(m_loops.size());
    std::vector<std::pair<int, int>> holeIn;  // (face, hole)
    for (int hole : holes) {
      const std::vector<int>& loop = m_loops[static_cast<size_t>(hole)];
      const gp_Pnt2d p = pointOn(loop);
      // The face across the hole's edge there touches the point; it is not the one around it.
      const int across = loopOf[static_cast<size_t>(loop.front() ^ 1)];
      std::vector<int> around;
      Holding holding(p, around);
      boxes.Select(holding);
      std::erase(around, across);
      std::sort(around.begin(), around.end(), [&](int a, int b) {
        return areas[static_cast<size_t>(a)] < areas[static_cast<size_t>(b)] ||
               (areas[static_cast<size_t>(a)] == areas[static_cast<size_t>(b)] && a < b);
      });
      for (int outer : around) {
        auto& classify = inside[static_cast<size_t>(outer)];
        if (!classify)
          classify = std::make_unique<BRepTopAdaptor_FClass2d>(faces[static_cast<size_t>(faceOf[static_cast<size_t>(outer)])],
                                                               Precision::Confusion());
        if (classify->Perform(p) == TopAbs_IN) {
          holeIn.emplace_back(faceOf[static_cast<size_t>(outer)], hole);
          break;
        }
      }
    }
    for (const auto& [face, hole] : holeIn) bb.Add(faces[static_cast<size_t>(face)], wireOf(m_loops[static_cast<size_t>(hole)]));
    return faces;
  }

  std::vector<Edge> m_edges;
  int m_vertexCount = 0;
  std::vector<gp_Pnt> m_points;  // each vertex's point
  std::vector<int> m_firstOut, m_out;  // the half-edges leaving each vertex, live ones first in turn
  std::vector<int> m_place;            // a live half-edge's place among those of its vertex
  std::vector<int> m_live;             // how many live half-edges leave each vertex
  std::vector<std::vector<int>> m_loops;
};

std::vector<TopoDS_Face> facesOf(const TopoDS_Shape& split) { return FaceBuilder(split).faces(); }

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
    // Pieces that end where others start share their vertex there: the fuse then has no such
    // pair of vertices to merge (it looks each one's argument up among all the arguments, which
    // along a chain of n pieces is n^2).
    std::unordered_map<std::pair<double, double>, TopoDS_Vertex, PointHash> vertices;
    auto vertexAt = [&](const KvGePoint3d& p) {
      TopoDS_Vertex& v = vertices[{p.x + 0.0, p.y + 0.0}];
      if (v.IsNull()) v = BRepBuilderAPI_MakeVertex(occ(p)).Vertex();
      return v;
    };
    int edges = 0;
    for (const KvGeOutline::Path& path : outline.paths) {
      KvGePoint3d at = path.start;
      for (const KvGeOutline::Piece& piece : path.pieces) {
        TopoDS_Edge e;
        if (piece.isArc) {
          e = arcEdge(piece.arc, at, vertexAt(at), piece.end, vertexAt(piece.end));
        } else if (KvGePoint2d(at.x, at.y).distanceTo(KvGePoint2d(piece.end.x, piece.end.y)) > 1e-9) {
          BRepBuilderAPI_MakeEdge make(vertexAt(at), vertexAt(piece.end));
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
    m_faces->faces = facesOf(split);
    return true;
  });
}

int KvGeAreas::faceAround(const KvGePoint2d& point, bool* onCurve) const {
  int found = -1;
  bool on = false;
  kvgeocc::guarded([&] {
    const std::vector<TopoDS_Face>& faces = m_faces->faces;
    for (size_t i = 0; i < faces.size() && found < 0; ++i) {
      BRepClass_FaceClassifier where(faces[i], gp_Pnt(point.x, point.y, 0), 1e-9);
      if (where.State() == TopAbs_IN) found = static_cast<int>(i);
      on = on || where.State() == TopAbs_ON;
    }
    return true;
  });
  if (onCurve) *onCurve = found < 0 && on;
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
