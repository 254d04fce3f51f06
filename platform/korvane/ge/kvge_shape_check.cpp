// The walk over the kernel's binary shape data (see kvge_shape_check.h). It reads what the kernel's
// reader reads, in the same order and with the same quirks (formatted section headers and counts,
// the guess between the two layouts of a vertex's points), keeps only the sizes of the tables and
// checks every count and index against them and against the bytes left. Numbers are
// little-endian, as the kernel writes them on this platform.
#include "korvane/ge/kvge_shape_check.h"

#include <BRep_GCurve.hxx>
#include <BRep_ListIteratorOfListOfCurveRepresentation.hxx>
#include <BRep_TEdge.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_Line.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <gp_Trsf.hxx>
#include <TopoDS.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopLoc_Datum3D.hxx>
#include <TopLoc_IndexedMapOfLocation.hxx>
#include <TopLoc_Location.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvgeocc {
namespace {

// Deeper than any shape this host writes or reads: trimmed and offset curves and surfaces, and
// the curves of swept surfaces, nest a level or two.
constexpr int kMaxNesting = 16;
// The kernel's highest degree of Bezier and B-spline curves and surfaces.
constexpr int kMaxDegree = 25;
// A compound location: the kernel builds and raises it recursively, once per factor and power.
constexpr int kMaxLocationFactors = 64;
constexpr int kMaxLocationPower = 64;

bool finite(const gp_Pnt& p) { return std::isfinite(p.X()) && std::isfinite(p.Y()) && std::isfinite(p.Z()); }
bool finite(const gp_Pnt2d& p) { return std::isfinite(p.X()) && std::isfinite(p.Y()); }
bool finite(const gp_Vec& v) { return finite(gp_Pnt(v.XYZ())); }
bool finite(const gp_Vec2d& v) { return finite(gp_Pnt2d(v.XY())); }
// Every value of the matrix (its scale applied) and of the translation.
bool finite(const gp_Trsf& t) {
  for (int row = 1; row <= 3; ++row)
    for (int column = 1; column <= 4; ++column)
      if (!std::isfinite(t.Value(row, column))) return false;
  return std::isfinite(t.ScaleFactor());
}

struct Refusal {
  const char* why;
};

// The kinds of shapes, as the kernel numbers them.
enum ShapeKind { kCompound, kCompSolid, kSolid, kShell, kFace, kWire, kEdge, kVertex };

class Walk {
 public:
  Walk(const unsigned char* data, size_t size) : m_at(data), m_end(data + size) {}

  void all() {
    m_version = version();
    locations();
    m_curves2d = table("Curve2ds", [this] { curve(2, 0); });
    m_curves = table("Curves", [this] { curve(3, 0); });
    m_polygons3d = table("Polygon3D", [this] { polygon3d(); });
    m_polygonsOnTriangulation = table("PolygonOnTriangulations", [this] { polygonOnTriangulation(); });
    m_surfaces = table("Surfaces", [this] { surface(0); });
    m_triangulations = table("Triangulations", [this] { triangulation(); });
    shapes();
    // The shape the data holds: a reference into the table.
    reference(m_shapes, m_shapes);
  }

 private:
  [[noreturn]] static void refuse(const char* why) { throw Refusal{why}; }

  size_t left() const { return static_cast<size_t>(m_end - m_at); }
  void skip(uint64_t n) {
    if (n > left()) refuse("the shape data ends early");
    m_at += n;
  }
  unsigned byte() {
    if (m_at == m_end) refuse("the shape data ends early");
    return *m_at++;
  }
  int32_t integer() {
    const unsigned char* p = m_at;
    skip(4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<int32_t>(v);
  }
  unsigned extChar() {
    const unsigned char* p = m_at;
    skip(2);
    return p[0] | p[1] << 8;
  }
  // Reals, every one finite: the kernel's reader builds curves from them at once, and a trimmed
  // curve with a parameter that is not a number reverses itself without end.
  double real() {
    const unsigned char* p = m_at;
    skip(8);
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | p[b];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) refuse("a value of the shape data is not a finite number");
    return v;
  }
  void reals(uint64_t n) {
    if (n > left() / 8) refuse("the shape data ends early");
    for (uint64_t i = 0; i < n; ++i) real();
  }
  // Room for n items of each bytes (n itself checked first: a negative count is refused too).
  void room(int64_t n, uint64_t each, const char* why) {
    if (n < 0 || static_cast<uint64_t>(n) > left() / each) refuse(why);
  }
  // An index into a table of n entries, 1-based; zero too where allowed.
  int32_t index(int32_t i, int32_t n, bool zero, const char* why) {
    if (i > n || i < (zero ? 0 : 1)) refuse(why);
    return i;
  }

  // Whitespace as formatted input skips it.
  static bool space(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skipSpace() {
    while (m_at != m_end && space(*m_at)) ++m_at;
  }
  // A section header, then its count and the one character after it.
  int32_t header(const char* word) {
    skipSpace();
    const size_t n = std::strlen(word);
    if (left() < n || std::memcmp(m_at, word, n) != 0 || (left() > n && !space(m_at[n])))
      refuse("the shape data lacks a section the kernel expects");
    m_at += n;
    skipSpace();
    int64_t count = 0;
    int digits = 0;
    while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
      count = count * 10 + (*m_at++ - '0');
      if (++digits > 10 || count > INT32_MAX) refuse("a count of the shape data is out of range");
    }
    if (digits == 0) refuse("a section of the shape data has no count");
    byte();
    return static_cast<int32_t>(count);
  }
  template <class F>
  int32_t table(const char* word, F entry) {
    const int32_t n = header(word);
    // Every entry takes a byte at least.
    room(n, 1, "a count of the shape data exceeds the data");
    for (int32_t i = 0; i < n; ++i) entry();
    return n;
  }

  int version() {
    static const char* const names[] = {"Open CASCADE Topology V1 (c)", "Open CASCADE Topology V2 (c)",
                                        "Open CASCADE Topology V3 (c)",
                                        "Open CASCADE Topology V4, (c) Open Cascade"};
    for (;;) {
      // The reader takes lines of at most 99 characters, compared as C strings.
      const size_t span = left() < 100 ? left() : 100;
      const void* nl = std::memchr(m_at, '\n', span);
      if (!nl) refuse("the shape data has no version line the kernel reads");
      std::string line(reinterpret_cast<const char*>(m_at), static_cast<const unsigned char*>(nl) - m_at);
      m_at = static_cast<const unsigned char*>(nl) + 1;
      line.resize(std::strlen(line.c_str()));
      while (line.size() > 1 && line.back() == '\r') line.pop_back();
      for (int v = 0; v < 4; ++v)
        if (line == names[v]) return v + 1;
    }
  }

  void locations() {
    const int32_t n = header("Locations");
    room(n, 1, "a count of the shape data exceeds the data");
    TopLoc_IndexedMapOfLocation map;
    for (int32_t i = 0; i < n; ++i) {
      TopLoc_Location l;
      const unsigned kind = byte();
      if (kind == 1) {
        // A transformation of its own, made of its rows as the reader makes it (the reader
        // throws on a matrix of no volume): a new entry, as the reader's is.
        double v[12];
        for (double& x : v) x = real();
        gp_Trsf t;
        try {
          t.SetValues(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
        } catch (const Standard_Failure&) {
          refuse("a location of the shape data is not a placement");
        }
        l = TopLoc_Location(new TopLoc_Datum3D(t));
      } else if (kind == 2) {
        int factors = 0;
        for (int32_t f = integer(); f != 0; f = integer()) {
          const int32_t power = integer();
          index(f, map.Extent(), false, "a location of the shape data names one not read before it");
          if (++factors > kMaxLocationFactors || power > kMaxLocationPower || power < -kMaxLocationPower)
            refuse("a location of the shape data is compounded beyond reason");
          l = map.FindKey(f).Powered(power) * l;
          int length = 0;
          for (TopLoc_Location rest = l; !rest.IsIdentity(); rest = rest.NextLocation())
            if (++length > kMaxLocationFactors) refuse("a location of the shape data is compounded beyond reason");
        }
      } else {
        refuse("a location of the shape data has an unknown kind");
      }
      // Finite values can make a placement that is not: the reader scales a matrix of huge
      // entries by the cube root of its determinant and makes it orthogonal, and products and
      // powers overflow. And the kernel places shapes by motions only (it refuses to place one
      // by a location that scales or mirrors, and makes none), but its reader takes any. It
      // carries edge ranges by the placement's scale, and laying an edge on a plane it trimmed
      // the curve to a range that is not a number, or projected one of a huge scale to one, and
      // reversed it without end.
      const gp_Trsf& placement = l.Transformation();
      if (!finite(placement)) refuse("a location of the shape data is not a finite placement");
      if (!(std::fabs(std::fabs(placement.ScaleFactor()) - 1) <= TopLoc_Location::ScalePrec()) || placement.IsNegative())
        refuse("a location of the shape data scales or mirrors");
      if (!l.IsIdentity()) map.Add(l);
    }
    m_locations = map.Extent();
  }

  // Poles of a B-spline or Bezier curve (dim 2 or 3) or surface, with their weights.
  void poles(int64_t n, int dim, bool rational) {
    const uint64_t each = 8 * (dim + (rational ? 1 : 0));
    room(n, each, "a count of the shape data exceeds the data");
    reals(n * (dim + (rational ? 1 : 0)));
  }
  void knots(int32_t n, int degree) {
    room(n, 12, "a count of the shape data exceeds the data");
    if (n < 2) refuse("a B-spline of the shape data has too few knots");
    for (int32_t i = 0; i < n; ++i) {
      reals(1);
      const int32_t m = integer();
      if (m < 1 || m > degree + 1) refuse("a B-spline of the shape data has a knot multiplicity out of range");
    }
  }
  int degree(bool zero) {
    const int d = static_cast<int>(extChar());
    if (d > kMaxDegree || d < (zero ? 0 : 1)) refuse("a curve or surface of the shape data has a degree out of range");
    return d;
  }
  void nest(int depth) {
    if (depth >= kMaxNesting) refuse("the curves or surfaces of the shape data nest too deep");
  }

  // A curve in the plane (dim 2) or in space (dim 3).
  void curve(int dim, int depth) {
    nest(depth);
    const int point = dim;  // reals of a point and of a direction alike
    const int axes = dim == 2 ? 3 * point : 4 * point;
    switch (byte()) {
      case 1: reals(2 * point); break;  // line
      case 2: case 4: reals(axes + 1); break;  // circle, parabola
      case 3: case 5: reals(axes + 2); break;  // ellipse, hyperbola
      case 6: {  // Bezier
        const bool rational = byte() != 0;
        poles(degree(true) + 1, dim, rational);
        break;
      }
      case 7: {  // B-spline
        const bool rational = byte() != 0;
        byte();
        const int d = degree(false);
        const int32_t n = integer(), k = integer();
        if (n < 2) refuse("a B-spline of the shape data has too few poles");
        poles(n, dim, rational);
        knots(k, d);
        break;
      }
      case 8: reals(2); curve(dim, depth + 1); break;  // trimmed
      case 9: reals(dim == 2 ? 1 : 1 + point); curve(dim, depth + 1); break;  // offset
      default: refuse("a curve of the shape data has an unknown kind");
    }
  }

  void surface(int depth) {
    nest(depth);
    switch (byte()) {
      case 1: reals(12); break;  // plane
      case 2: case 4: reals(13); break;  // cylinder, sphere
      case 3: case 5: reals(14); break;  // cone, torus
      case 6: reals(3); curve(3, depth + 1); break;  // linear extrusion
      case 7: reals(6); curve(3, depth + 1); break;  // revolution
      case 8: {  // Bezier
        const unsigned uRational = byte(), vRational = byte();
        const bool rational = uRational != 0 || vRational != 0;
        const int u = degree(true), v = degree(true);
        poles(int64_t{u + 1} * (v + 1), 3, rational);
        break;
      }
      case 9: {  // B-spline
        const unsigned uRational = byte(), vRational = byte();
        const bool rational = uRational != 0 || vRational != 0;
        byte();
        byte();
        const int du = degree(false), dv = degree(false);
        const int32_t nu = integer(), nv = integer(), ku = integer(), kv = integer();
        if (nu < 2 || nv < 2) refuse("a B-spline of the shape data has too few poles");
        poles(int64_t{nu} * nv, 3, rational);
        knots(ku, du);
        knots(kv, dv);
        break;
      }
      case 10: reals(4); surface(depth + 1); break;  // rectangular trimmed
      case 11: reals(1); surface(depth + 1); break;  // offset
      default: refuse("a surface of the shape data has an unknown kind");
    }
  }

  void polygon3d() {
    const int32_t n = integer();
    const bool parameters = byte() != 0;
    reals(1);
    if (n < 1) refuse("a polygon of the shape data has no nodes");
    poles(n, 3, parameters);
  }

  void polygonOnTriangulation() {
    const int32_t n = integer();
    if (n < 1) refuse("a polygon of the shape data has no nodes");
    room(n, 4, "a count of the shape data exceeds the data");
    int32_t highest = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t node = integer();
      if (node < 1) refuse("a polygon of the shape data names a node out of range");
      if (node > highest) highest = node;
    }
    reals(1);
    if (byte() != 0) {
      room(n, 8, "a count of the shape data exceeds the data");
      reals(n);
    }
    m_polygonNodes.push_back(highest);
  }

  void triangulation() {
    const int32_t nodes = integer(), triangles = integer();
    const bool uv = byte() != 0;
    const bool normals = m_version >= 4 && byte() != 0;
    reals(1);
    if (nodes < 1 || triangles < 1) refuse("a triangulation of the shape data is empty");
    const uint64_t perNode = 24 + (uv ? 16 : 0) + (normals ? 12 : 0);
    room(nodes, perNode, "a count of the shape data exceeds the data");
    room(triangles, 12, "a count of the shape data exceeds the data");
    if (static_cast<uint64_t>(nodes) * perNode + static_cast<uint64_t>(triangles) * 12 > left())
      refuse("a count of the shape data exceeds the data");
    reals(static_cast<uint64_t>(nodes) * (uv ? 5 : 3));
    for (int64_t i = 0; i < int64_t{triangles} * 3; ++i)
      index(integer(), nodes, false, "a triangle of the shape data names a node out of range");
    if (normals) skip(static_cast<uint64_t>(nodes) * 12);
    m_triangulationNodes.push_back(nodes);
  }

  int32_t location() { return index(integer(), m_locations, true, "the shape data names a location out of range"); }
  // A degenerate edge (the pole of a sphere, the apex of a cone) has no curve in space: 0.
  void curve3dIndex() { index(integer(), m_curves, true, "the shape data names a curve out of range"); }
  void curve2dIndex() { index(integer(), m_curves2d, false, "the shape data names a curve out of range"); }
  void surfaceIndex() { index(integer(), m_surfaces, false, "the shape data names a surface out of range"); }
  // A polygon on a triangulation, then the triangulation (its nodes must hold the polygon's).
  void polygonOnTriangulationIndex(int count) {
    std::vector<int32_t> polygons;
    for (int i = 0; i < count; ++i)
      polygons.push_back(index(integer(), m_polygonsOnTriangulation, false, "the shape data names a polygon out of range"));
    const int32_t t = index(integer(), m_triangulations, false, "the shape data names a triangulation out of range");
    for (int32_t p : polygons)
      if (m_polygonNodes[p - 1] > m_triangulationNodes[t - 1])
        refuse("a polygon of the shape data names a node out of range");
  }
  void continuity() {
    if (byte() > 6) refuse("an edge of the shape data has an unknown continuity");
  }

  void vertex() {
    reals(4);
    for (;;) {
      unsigned kind;
      if (m_version == 3) {
        kind = byte();
        if (kind >= 1 && kind <= 3) reals(1);
      } else {
        // The reader first takes a parameter, then the kind; when what follows is no kind it
        // goes back and takes the kind first.
        const unsigned char* at = m_at;
        skip(8);  // a guess: read as a value once the kind after it says it is one
        if (m_at != m_end && *m_at >= 1 && *m_at <= 3) {
          m_at = at;
          reals(1);
          kind = byte();
        } else {
          m_at = at;
          kind = byte();
          if (kind >= 1 && kind <= 3) reals(1);
        }
      }
      if (kind == 0) return;
      if (kind == 1) {
        curve3dIndex();
      } else if (kind == 2) {
        curve2dIndex();
        surfaceIndex();
      } else if (kind == 3) {
        reals(1);
        surfaceIndex();
      } else {
        refuse("a vertex of the shape data has an unknown kind of point");
      }
      location();
    }
  }

  void edge() {
    reals(1);
    skip(3);
    for (;;) {
      const unsigned kind = byte();
      switch (kind) {
        case 0: return;
        case 1: curve3dIndex(); location(); reals(2); break;
        case 2: case 3:
          curve2dIndex();
          if (kind == 3) {
            curve2dIndex();
            continuity();
          }
          surfaceIndex();
          location();
          reals(m_version == 2 || m_version == 3 ? 6 : 2);
          break;
        case 4: continuity(); surfaceIndex(); location(); surfaceIndex(); location(); break;
        case 5:
          index(integer(), m_polygons3d, false, "the shape data names a polygon out of range");
          location();
          break;
        case 6: case 7: polygonOnTriangulationIndex(kind == 7 ? 2 : 1); location(); break;
        default: refuse("an edge of the shape data has an unknown kind of curve");
      }
    }
  }

  void face() {
    byte();
    reals(1);
    surfaceIndex();
    location();
    const unsigned mesh = byte();
    if (mesh == 2)
      index(integer(), m_triangulations, false, "the shape data names a triangulation out of range");
    else if (mesh > 2)
      refuse("a face of the shape data has an unknown kind of mesh");
  }

  // A reference to a shape read before: false for the end of a list.
  bool reference(int32_t readBefore, int32_t total) {
    skipSpace();
    const unsigned c = byte();
    if (c == '*') return false;
    if (c > 3) refuse("the shape data has an unknown orientation");
    const int64_t at = int64_t{total} - integer() + 1;
    if (at < 1 || at > readBefore) refuse("the shape data names a shape not read before it");
    location();
    return true;
  }

  void shapes() {
    const int32_t n = header("TShapes");
    room(n, 9, "a count of the shape data exceeds the data");
    for (int32_t i = 0; i < n; ++i) {
      switch (byte()) {
        case kVertex: vertex(); break;
        case kEdge: edge(); break;
        case kFace: face(); break;
        case kCompound: case kCompSolid: case kSolid: case kShell: case kWire: break;
        default: refuse("a shape of the shape data has an unknown kind");
      }
      skip(7);  // flags
      while (reference(i, n)) {
      }
    }
    m_shapes = n;
  }

  const unsigned char* m_at;
  const unsigned char* m_end;
  int m_version = 0;
  int32_t m_locations = 0, m_curves2d = 0, m_curves = 0, m_polygons3d = 0, m_polygonsOnTriangulation = 0,
          m_surfaces = 0, m_triangulations = 0, m_shapes = 0;
  std::vector<int32_t> m_polygonNodes, m_triangulationNodes;
};

// The curve a trimmed or offset curve stands on, else null.
Handle(Geom_Curve) basisOf(const Handle(Geom_Curve)& c) {
  if (const auto t = Handle(Geom_TrimmedCurve)::DownCast(c); !t.IsNull()) return t->BasisCurve();
  if (const auto o = Handle(Geom_OffsetCurve)::DownCast(c); !o.IsNull()) return o->BasisCurve();
  return nullptr;
}
Handle(Geom2d_Curve) basisOf(const Handle(Geom2d_Curve)& c) {
  if (const auto t = Handle(Geom2d_TrimmedCurve)::DownCast(c); !t.IsNull()) return t->BasisCurve();
  if (const auto o = Handle(Geom2d_OffsetCurve)::DownCast(c); !o.IsNull()) return o->BasisCurve();
  return nullptr;
}

bool isBSpline(const Handle(Geom_Curve)& c) { return c->IsKind(STANDARD_TYPE(Geom_BSplineCurve)); }
bool isBSpline(const Handle(Geom2d_Curve)& c) { return c->IsKind(STANDARD_TYPE(Geom2d_BSplineCurve)); }

// The range [first, last] on a curve of the plane or of space (null: an edge with no such curve).
// The kernel's checks trim the edge's curves, and the curves those stand on, to the edge's range
// clipped to each: the range must lie on every curve of the chain and keep a span once clipped
// (a trimmed curve of no span cannot be made), and on a periodic curve be no longer than its
// period. They cut a B-spline at the range's ends, which must stay apart at the precision of its
// largest knot: else the cut fails half-way through the kernel's wire check, and that check leaks.
template <class Curve>
bool rangeOnCurve(const Curve& curve, double first, double last) {
  if (!std::isfinite(first) || !std::isfinite(last) || !(first < last)) return false;
  for (Curve c = curve; !c.IsNull(); c = basisOf(c)) {
    const double from = c->FirstParameter(), to = c->LastParameter();
    if (isBSpline(c)) {
      const double largest = std::max(std::fabs(from), std::fabs(to));
      if (!(last - first > std::max(Precision::PConfusion(), std::nextafter(largest, INFINITY) - largest))) return false;
    }
    if (c->IsPeriodic()) {
      if (last - first > c->Period() + Precision::PConfusion()) return false;
      continue;
    }
    if (from - first > Precision::PConfusion() || last - to > Precision::PConfusion()) return false;
    if (!(std::max(first, from) < std::min(last, to))) return false;
  }
  return true;
}

// A line's tangent is its direction, of length one: the reader leaves a direction of no length
// as it finds it, and the kernel's checks then loop without end on the edge.
bool isLine(const Handle(Geom_Curve)& c) { return c->IsKind(STANDARD_TYPE(Geom_Line)); }
bool isLine(const Handle(Geom2d_Curve)& c) { return c->IsKind(STANDARD_TYPE(Geom2d_Line)); }

// The curve's points and tangents at the ends and middle of the range (of length one when asked).
template <class Curve>
bool pointsFinite(const Curve& curve, double first, double last, bool unitTangent = false) {
  for (double t : {first, 0.5 * (first + last), last}) {
    decltype(curve.Value(t)) p;
    decltype(curve.DN(t, 1)) d;
    curve.D1(t, p, d);
    if (!finite(p) || !finite(d)) return false;
    if (unitTangent && !(std::fabs(d.Magnitude() - 1) < 1e-9)) return false;
  }
  return true;
}
template <class Curve>
bool curveFinite(const Curve& curve, double first, double last) {
  return curve.IsNull() || pointsFinite(*curve, first, last, isLine(curve));
}

// The surface's point and derivatives at a parameter within its bounds (the origin when it lies
// there, else the nearest bound).
bool surfaceFinite(const TopoDS_Face& face) {
  const BRepAdaptor_Surface surface(face, Standard_False);
  // Not std::clamp: the bounds come from outside input and need not be ordered.
  auto within = [](double lo, double hi) { return 0 < lo ? lo : 0 > hi ? hi : 0.0; };
  const double u = within(surface.FirstUParameter(), surface.LastUParameter());
  const double v = within(surface.FirstVParameter(), surface.LastVParameter());
  gp_Pnt p;
  gp_Vec du, dv;
  surface.D1(u, v, p, du, dv);
  return finite(p) && finite(du) && finite(dv);
}

// The face's edges as curves on its surface, as the kernel's checks take them (on a plane it
// projects the curve in space and trims the projection to the edge's range): where that fails,
// it fails half-way through the kernel's checks of the face and its wires, and the wire check
// then leaks. A curve in space so far off the plane that its projection overflows lays on it as
// a curve of no finite value, on which the wire check's intersection of the edges fails the same way.
bool curvesOnFace(const TopoDS_Face& face) {
  try {
    for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
      const BRepAdaptor_Curve curve(TopoDS::Edge(e.Current()), face);
      if (!(curve.FirstParameter() < curve.LastParameter())) return false;
      if (!pointsFinite(curve, curve.FirstParameter(), curve.LastParameter())) return false;
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  return true;
}

}  // namespace

bool geometrySound(const TopoDS_Shape& shape, std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  for (TopExp_Explorer x(shape, TopAbs_EDGE); x.More(); x.Next()) {
    const auto edge = Handle(BRep_TEdge)::DownCast(x.Current().TShape());
    if (edge.IsNull()) continue;
    // Only an edge that shrinks to a point goes without a curve in space: the kernel's validity
    // check calls any other invalid, but reads through the missing curve before it says so.
    bool inSpace = edge->Degenerated();
    for (BRep_ListIteratorOfListOfCurveRepresentation r(edge->Curves()); r.More() && !inSpace; r.Next())
      inSpace = r.Value()->IsCurve3D() && !r.Value()->Curve3D().IsNull();
    if (!inSpace) return refuse("an edge of the shape data has no curve in space");
    // An edge runs from its one forward vertex to its one reversed vertex (the same vertex for a
    // closed edge); the kernel's checks place those on the curve by the edge's range and fail
    // half-way on an edge without them (an exception inside the kernel, which leaks).
    int forward = 0, reversed = 0, external = 0;
    for (TopoDS_Iterator v(x.Current(), false, false); v.More(); v.Next()) {
      const TopAbs_Orientation o = v.Value().Orientation();
      forward += o == TopAbs_FORWARD;
      reversed += o == TopAbs_REVERSED;
      external += o == TopAbs_EXTERNAL;
    }
    if (forward != 1 || reversed != 1 || external != 0) return refuse("an edge of the shape data has no two ends");
    for (BRep_ListIteratorOfListOfCurveRepresentation r(edge->Curves()); r.More(); r.Next()) {
      const auto range = Handle(BRep_GCurve)::DownCast(r.Value());
      if (range.IsNull()) continue;
      const double first = range->First(), last = range->Last();
      auto each = [&](auto check) {
        return (!range->IsCurve3D() || check(range->Curve3D(), first, last)) &&
               (!range->IsCurveOnSurface() || check(range->PCurve(), first, last)) &&
               (!range->IsCurveOnClosedSurface() || check(range->PCurve2(), first, last));
      };
      if (!each([](const auto& c, double f, double l) { return rangeOnCurve(c, f, l); }))
        return refuse("an edge of the shape data lies outside its curve");
      if (!each([](const auto& c, double f, double l) { return curveFinite(c, f, l); }))
        return refuse("a curve of the shape data is not finite");
    }
  }
  for (TopExp_Explorer x(shape, TopAbs_FACE); x.More(); x.Next()) {
    const TopoDS_Face& face = TopoDS::Face(x.Current());
    if (!surfaceFinite(face)) return refuse("a surface of the shape data is not finite");
    if (!curvesOnFace(face)) return refuse("an edge of the shape data cannot be laid on its face");
  }
  return true;
}

bool shapeDataSound(const unsigned char* data, size_t size, std::string* why) {
  try {
    if (!data) throw Refusal{"there is no shape data"};
    Walk(data, size).all();
    return true;
  } catch (const Refusal& r) {
    if (why) *why = r.why;
  } catch (...) {
    if (why) *why = "the locations of the shape data cannot be composed";
  }
  return false;
}

}  // namespace kvgeocc
