// Solid bodies on OpenCASCADE shapes (see kvge_solid.h). A body's shape is a compound of the
// kernel's solids; the sweeps are built by the kernel's local-operation tools (a straight prism,
// a drafted prism, a revolution), the combinations by its Boolean operations, and a slice is the
// common part with a half-space.
#include "korvane/ge/kvge_solid.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <BRep_TEdge.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeHalfSpace.hxx>
#include <BinTools.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <LocOpe_DPrism.hxx>
#include <LocOpe_Prism.hxx>
#include <LocOpe_Revol.hxx>
#include <NCollection_DataMap.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <sstream>
#include <utility>

#include "korvane/ge/kvge_occ_convert.h"
#include "korvane/ge/kvge_region.h"
#include "korvane/ge/kvge_shape_check.h"
#include "korvane/ge/kvge_shape_stream.h"

using kvgeocc::guarded;

// A body's run of unions or of subtractions is held back and made in one pass of the kernel (one
// fuse or one cut with all their tools) when the body is next needed: a run of them, as a thread
// cut groove by groove or features joined one by one, then costs about one operation rather than
// one each on an ever larger body.
struct KvGeSolid::Body {
  explicit Body(const TopoDS_Shape& s, BoolOperType op = kSubtract) : shape(s), heldOp(op) {}
  TopoDS_Shape shape;              // a compound of solids
  BoolOperType heldOp;             // the operation of the run held back
  std::vector<TopoDS_Shape> held;  // the tools of the run held back, in order
};
void KvGeSolid::BodyDeleter::operator()(Body* body) const noexcept { delete body; }

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
const char kStreamName[8] = {'K', 'O', 'R', 'V', 'B', 'O', 'D', 'Y'};

gp_Pnt occ(const KvGePoint3d& p) { return gp_Pnt(p.x, p.y, p.z); }
gp_Vec occ(const KvGeVector3d& v) { return gp_Vec(v.x, v.y, v.z); }

// The solids of a shape gathered in one compound; false when it has none.
bool solidsOf(const TopoDS_Shape& shape, TopoDS_Shape& out) {
  TopoDS_Builder builder;
  TopoDS_Compound c;
  builder.MakeCompound(c);
  bool any = false;
  for (TopExp_Explorer x(shape, TopAbs_SOLID); x.More(); x.Next()) {
    builder.Add(c, x.Current());
    any = true;
  }
  out = c;
  return any;
}

// A region's faces, read back from its stream (the region keeps its kernel data to itself).
bool facesOf(const KvGeRegion& region, TopoDS_Shape& faces) {
  const std::vector<unsigned char> stream = region.toStream();
  if (stream.size() <= KvGeRegion::kStreamHeaderSize) return false;
  std::istringstream is(std::string(stream.begin() + KvGeRegion::kStreamHeaderSize, stream.end()), std::ios::binary);
  BinTools::Read(faces, is);
  return !faces.IsNull() && TopExp_Explorer(faces, TopAbs_FACE).More();
}

// Whether every shell of the shape is closed and its faces turned alike: each edge of a shell
// (but those that shrink to a point) bounds its faces as often forward as reversed. The kernel's
// full checker compares every vertex, edge and face with all the others of the face or shell
// around it, which makes a body of a loop of thousands of pieces cost it seconds; this walk is
// linear. It is the check of the kernel's own results (sweeps of faces checked when they were
// made, and Boolean operations); bodies from outside get the full one.
bool closedShells(const TopoDS_Shape& shape) {
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next()) {
    NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher> balance;
    bool any = false;
    for (TopExp_Explorer e(shell.Current(), TopAbs_EDGE); e.More(); e.Next()) {
      const TopoDS_Shape& edge = e.Current();
      const TopAbs_Orientation o = edge.Orientation();
      const auto data = Handle(BRep_TEdge)::DownCast(edge.TShape());
      if (data.IsNull() || data->Degenerated() || (o != TopAbs_FORWARD && o != TopAbs_REVERSED)) continue;
      int* n = balance.ChangeSeek(edge);
      if (!n) n = balance.Bound(edge, 0);
      *n += o == TopAbs_FORWARD ? 1 : -1;
      any = true;
    }
    if (!any) return false;
    for (NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher>::Iterator it(balance); it.More(); it.Next())
      if (it.Value() != 0) return false;
  }
  return true;
}

// The solids of the shape, when they are sound: by the kernel's full checker (full), else by
// closedShells. Merged faces left by a Boolean operation are joined again (unify) so that
// results stay small.
bool soundSolids(const TopoDS_Shape& shape, TopoDS_Shape& out, bool unify, bool full = false) {
  TopoDS_Shape solids;
  if (!solidsOf(shape, solids)) return false;
  if (unify) {
    ShapeUpgrade_UnifySameDomain u(solids, Standard_True, Standard_True, Standard_False);
    u.Build();
    if (!solidsOf(u.Shape(), solids)) return false;
  }
  if (full ? !BRepCheck_Analyzer(solids).IsValid() : !closedShells(solids)) return false;
  out = solids;
  return true;
}

// The result of a Boolean operation of the kernel: its sound solids, or null when it has none
// (an empty result is an answer, not a failure).
bool resultOf(const TopoDS_Shape& r, TopoDS_Shape& out) {
  if (!TopExp_Explorer(r, TopAbs_SOLID).More()) {
    out = TopoDS_Shape();
    return true;
  }
  return soundSolids(r, out, true);
}

// a op b by the kernel; an empty operand is null.
bool combine(KvGeSolid::BoolOperType op, const TopoDS_Shape& a, const TopoDS_Shape& b, TopoDS_Shape& out) {
  if (a.IsNull() || b.IsNull()) {
    const bool keepA = op == KvGeSolid::kSubtract || (op == KvGeSolid::kUnite && b.IsNull());
    out = keepA ? a : op == KvGeSolid::kUnite ? b : TopoDS_Shape();
    return true;
  }
  TopoDS_Shape r;
  if (op == KvGeSolid::kUnite) {
    BRepAlgoAPI_Fuse f(a, b);
    if (!f.IsDone()) return false;
    r = f.Shape();
  } else if (op == KvGeSolid::kIntersect) {
    BRepAlgoAPI_Common f(a, b);
    if (!f.IsDone()) return false;
    r = f.Shape();
  } else {
    BRepAlgoAPI_Cut f(a, b);
    if (!f.IsDone()) return false;
    r = f.Shape();
  }
  return resultOf(r, out);
}

// The body united with, or less, every tool, in one operation of the kernel (throws what the
// kernel throws).
bool operateAll(KvGeSolid::BoolOperType op, const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& tools,
                TopoDS_Shape& out) {
  TopTools_ListOfShape arguments, others;
  arguments.Append(body);
  for (const TopoDS_Shape& t : tools) others.Append(t);
  auto run = [&](BRepAlgoAPI_BooleanOperation& operation) {
    operation.SetArguments(arguments);
    operation.SetTools(others);
    operation.Build();
    return operation.IsDone() && resultOf(operation.Shape(), out);
  };
  if (op == KvGeSolid::kUnite) {
    BRepAlgoAPI_Fuse fuse;
    return run(fuse);
  }
  BRepAlgoAPI_Cut cut;
  return run(cut);
}

// The body united with, or less, each tool, one operation after the other; one the kernel cannot
// make leaves the body as it was before it (null when a subtraction leaves nothing).
TopoDS_Shape operateEach(KvGeSolid::BoolOperType op, TopoDS_Shape body, const std::vector<TopoDS_Shape>& tools) {
  for (const TopoDS_Shape& t : tools) {
    TopoDS_Shape next;
    if (body.IsNull() && op == KvGeSolid::kSubtract) break;
    if (guarded([&] { return combine(op, body, t, next); })) body = next;
  }
  return body;
}

// How far the shape reaches along the plane's normal (its extent in the plane's own frame).
double depthAlong(const TopoDS_Shape& shape, const KvGePlane& plane) {
  const KvGeVector3d n = plane.normal();
  gp_Trsf toPlane;
  toPlane.SetTransformation(gp_Ax3(occ(plane.pointOnPlane()), gp_Dir(n.x, n.y, n.z)));
  Bnd_Box box;
  BRepBndLib::AddOptimal(BRepBuilderAPI_Transform(shape, toPlane, Standard_True).Shape(), box, Standard_False,
                         Standard_False);
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return z1 - z0;
}

// Whether the matrix is affine, finite and keeps angles (its columns orthogonal, of one
// non-zero length): the kernel moves bodies by such matrices only.
bool keepsAngles(const KvGeMatrix3d& m) {
  const double(*e)[4] = m.entry;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(e[i][j])) return false;
  if (e[3][0] != 0 || e[3][1] != 0 || e[3][2] != 0 || e[3][3] != 1) return false;
  const KvGeVector3d c[3] = {{e[0][0], e[1][0], e[2][0]}, {e[0][1], e[1][1], e[2][1]}, {e[0][2], e[1][2], e[2][2]}};
  const double s2 = c[0].dotProduct(c[0]), tol = 1e-9 * s2;
  return s2 > 1e-24 && std::fabs(c[1].dotProduct(c[1]) - s2) <= tol && std::fabs(c[2].dotProduct(c[2]) - s2) <= tol &&
         std::fabs(c[0].dotProduct(c[1])) <= tol && std::fabs(c[0].dotProduct(c[2])) <= tol &&
         std::fabs(c[1].dotProduct(c[2])) <= tol;
}

// Whether the axis, lying in the region's plane, runs through the region's inside: the
// boundary then has points on both sides of it.
bool axisCrossesRegion(const KvGeRegion& region, const KvGePoint3d& a, const KvGeVector3d& d) {
  KvGePlane plane;
  if (!region.getPlane(plane)) return false;
  const KvGeVector3d n = plane.normal(), dir = d.normal();
  if (std::fabs(n.dotProduct(dir)) > 1e-9 || std::fabs(plane.signedDistanceTo(a)) > 1e-9) return false;
  const KvGeVector3d side = n.crossProduct(dir);
  KvArray<KvGeCurve3d*> curves;
  if (region.getCurves(curves) != Kv::eOk) return false;
  std::vector<std::unique_ptr<KvGeCurve3d>> owned(curves.begin(), curves.end());
  double lo = 0, hi = 0;
  for (const auto& c : owned) {
    const KvGeInterval range = c->getInterval();
    for (int i = 0; i <= 16; ++i) {
      const double t = range.lowerBound() + (range.upperBound() - range.lowerBound()) * i / 16;
      const double s = (c->evalPoint(t) - a).dotProduct(side);
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
  }
  return lo < -1e-9 && hi > 1e-9;
}

}  // namespace

KvGeSolid::KvGeSolid() = default;
KvGeSolid::~KvGeSolid() = default;
KvGeSolid::KvGeSolid(const KvGeSolid& other) : m_body(other.settled() ? std::make_unique<Body>(TopoDS_Shape()) : nullptr) {
  // A deep copy of the settled body: the kernel's shapes share their geometry, which a later
  // change of one would otherwise reach.
  if (m_body && !guarded([&] {
        BRepBuilderAPI_Copy copy(other.m_body->shape);
        m_body->shape = copy.Shape();
        return copy.IsDone() && !m_body->shape.IsNull();
      }))
    m_body->shape = other.m_body->shape;
}
KvGeSolid& KvGeSolid::operator=(const KvGeSolid& other) {
  if (this != &other) *this = KvGeSolid(other);
  return *this;
}
KvGeSolid::KvGeSolid(KvGeSolid&& other) noexcept = default;
KvGeSolid& KvGeSolid::operator=(KvGeSolid&& other) noexcept = default;

const KvGeSolid::Body* KvGeSolid::settled() const {
  if (!m_body || m_body->held.empty()) return m_body.get();
  TopoDS_Shape result;
  const BoolOperType op = m_body->heldOp;
  // Where the kernel fails on the whole run at once, it is made one operation after the other.
  if (!guarded([&] { return operateAll(op, m_body->shape, m_body->held, result); }))
    result = operateEach(op, m_body->shape, m_body->held);
  // The value stays the same: only the way it is held changes.
  if (result.IsNull()) m_body.reset();
  else *m_body = Body(result, op);
  return m_body.get();
}

bool KvGeSolid::isEmpty() const { return !settled(); }

Kv::ErrorStatus KvGeSolid::extrude(const KvGeRegion& region, double height, double taperAngle) {
  KvGePlane plane;
  if (region.isEmpty() || !region.getPlane(plane) || !std::isfinite(height) || height == 0 ||
      !std::isfinite(taperAngle) || !(std::fabs(taperAngle) < kHalfPi))
    return Kv::eInvalidInput;
  const KvGeVector3d n = plane.normal();
  TopoDS_Shape result;
  const bool ok = guarded([&] {
    TopoDS_Shape faces;
    if (!facesOf(region, faces)) return false;
    if (taperAngle == 0) {
      // The faces of a region do not overlap: their prisms are swept at once, side by side.
      LocOpe_Prism prism(faces, occ(n * height));
      return soundSolids(prism.Shape(), result, false);
    }
    std::vector<TopoDS_Shape> swept;
    for (TopExp_Explorer x(faces, TopAbs_FACE); x.More(); x.Next()) {
      // The drafted prism measures its height along the slanted sides and sweeps to one side of
      // the face only: it is built by the slanted length and mirrored through the region's plane
      // when it lies on the other side.
      LocOpe_DPrism prism(TopoDS::Face(x.Current()), std::fabs(height) / std::cos(taperAngle), taperAngle);
      if (!prism.IsDone()) return false;
      TopoDS_Shape one = prism.Shape();
      GProp_GProps props;
      BRepGProp::VolumeProperties(one, props);
      const gp_Pnt c = props.CentreOfMass();
      if ((KvGePoint3d(c.X(), c.Y(), c.Z()) - plane.pointOnPlane()).dotProduct(n) * height < 0) {
        gp_Trsf mirror;
        mirror.SetMirror(gp_Ax2(occ(plane.pointOnPlane()), gp_Dir(n.x, n.y, n.z)));
        one = BRepBuilderAPI_Transform(one, mirror, Standard_True).Shape();
      }
      // A taper that closes the section before the height makes the kernel stop where it
      // closes: the body must reach the full height.
      if (std::fabs(depthAlong(one, plane) - std::fabs(height)) > 1e-7 * std::max(1.0, std::fabs(height)))
        return false;
      if (!soundSolids(one, one, false)) return false;
      swept.push_back(one);
    }
    // Widening sections may overlap: the prisms are joined, all in one operation.
    if (swept.size() == 1) return soundSolids(swept[0], result, false);
    const TopoDS_Shape first = swept.front();
    swept.erase(swept.begin());
    return operateAll(kUnite, first, swept, result);
  });
  if (!ok) return Kv::eNotApplicable;
  m_body = std::make_unique<Body>(result);
  return Kv::eOk;
}

Kv::ErrorStatus KvGeSolid::revolve(const KvGeRegion& region, const KvGePoint3d& axisPoint,
                                   const KvGeVector3d& axisDir, double angle) {
  if (region.isEmpty() || !std::isfinite(angle) || angle == 0 || std::fabs(angle) > kTwoPi + 1e-12 ||
      !std::isfinite(axisDir.x) || !std::isfinite(axisDir.y) || !std::isfinite(axisDir.z) ||
      !(axisDir.length() > 1e-12) || !std::isfinite(axisPoint.x) || !std::isfinite(axisPoint.y) ||
      !std::isfinite(axisPoint.z) || axisCrossesRegion(region, axisPoint, axisDir))
    return Kv::eInvalidInput;
  // A negative angle turns the other way round the same axis.
  const KvGeVector3d dir = angle < 0 ? -axisDir : axisDir;
  TopoDS_Shape result;
  const bool ok = guarded([&] {
    TopoDS_Shape faces;
    if (!facesOf(region, faces)) return false;
    LocOpe_Revol revol;
    revol.Perform(faces, gp_Ax1(occ(axisPoint), gp_Dir(dir.x, dir.y, dir.z)), std::min(std::fabs(angle), kTwoPi));
    return soundSolids(revol.Shape(), result, false);
  });
  if (!ok) return Kv::eNotApplicable;
  m_body = std::make_unique<Body>(result);
  return Kv::eOk;
}

Kv::ErrorStatus KvGeSolid::booleanOper(BoolOperType op, const KvGeSolid& other) {
  if (op != kUnite && op != kIntersect && op != kSubtract) return Kv::eInvalidInput;
  const Body* tool = other.settled();
  if (op == kSubtract || op == kUnite) {
    // Nothing to take from, nothing taken or nothing added: the answer is known now.
    if (!tool || (!m_body && op == kSubtract)) return Kv::eOk;
    if (!m_body) {
      m_body = std::make_unique<Body>(tool->shape, op);
      return Kv::eOk;
    }
    if (m_body->heldOp != op) settled();
    if (!m_body) return booleanOper(op, other);  // the run before left nothing
    m_body->heldOp = op;
    m_body->held.push_back(tool->shape);
    if (m_body->held.size() >= kMaxHeld) settled();
    return Kv::eOk;
  }
  const Body* mine = settled();
  const TopoDS_Shape a = mine ? mine->shape : TopoDS_Shape(), b = tool ? tool->shape : TopoDS_Shape();
  TopoDS_Shape result;
  if (!guarded([&] { return combine(op, a, b, result); })) return Kv::eNotApplicable;
  if (result.IsNull()) m_body.reset();
  else m_body = std::make_unique<Body>(result);
  return Kv::eOk;
}

Kv::ErrorStatus KvGeSolid::slice(const KvGePlane& plane, KvGeSolid* otherHalf) {
  if (!settled()) {
    if (otherHalf) otherHalf->m_body.reset();
    return Kv::eOk;
  }
  const KvGePoint3d p = plane.pointOnPlane();
  const KvGeVector3d n = plane.normal();
  TopoDS_Shape kept, other;
  const bool ok = guarded([&] {
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(occ(p), gp_Dir(n.x, n.y, n.z))).Face();
    auto half = [&](double side, TopoDS_Shape& out) {
      BRepPrimAPI_MakeHalfSpace space(face, occ(p + n * side));
      return combine(kIntersect, m_body->shape, space.Solid(), out);
    };
    return half(1, kept) && (!otherHalf || half(-1, other));
  });
  if (!ok) return Kv::eNotApplicable;
  if (kept.IsNull()) m_body.reset();
  else m_body->shape = kept;
  if (otherHalf) otherHalf->m_body = other.IsNull() ? nullptr : std::make_unique<Body>(other);
  return Kv::eOk;
}

Kv::ErrorStatus KvGeSolid::transformBy(const KvGeMatrix3d& m) {
  if (!keepsAngles(m)) return Kv::eInvalidInput;
  const double(*e)[4] = m.entry;
  gp_Trsf t;
  if (!guarded([&] {
        t.SetValues(e[0][0], e[0][1], e[0][2], e[0][3], e[1][0], e[1][1], e[1][2], e[1][3], e[2][0], e[2][1],
                    e[2][2], e[2][3]);
        return true;
      }))
    return Kv::eInvalidInput;
  if (!settled()) return Kv::eOk;
  TopoDS_Shape moved;
  if (!guarded([&] {
        BRepBuilderAPI_Transform transform(m_body->shape, t, Standard_True);
        if (!transform.IsDone()) return false;
        moved = transform.Shape();
        return !moved.IsNull();
      }))
    return Kv::eNotApplicable;
  m_body->shape = moved;
  return Kv::eOk;
}

namespace {

// The volume (or the area of the faces) of a shape; 0 for none.
double massOf(const TopoDS_Shape* shape, bool volume) {
  double m = 0;
  if (shape) guarded([&] {
      GProp_GProps props;
      if (volume) BRepGProp::VolumeProperties(*shape, props);
      else BRepGProp::SurfaceProperties(*shape, props);
      m = props.Mass();
      return true;
    });
  return m;
}

}  // namespace

double KvGeSolid::volume() const {
  const Body* body = settled();
  return massOf(body ? &body->shape : nullptr, true);
}
double KvGeSolid::area() const {
  const Body* body = settled();
  return massOf(body ? &body->shape : nullptr, false);
}

bool KvGeSolid::getExtents(KvGePoint3d& min, KvGePoint3d& max) const {
  const Body* body = settled();
  if (!body) return false;
  return guarded([&] {
    Bnd_Box box;
    BRepBndLib::AddOptimal(body->shape, box, Standard_False, Standard_False);
    if (box.IsVoid()) return false;
    box.Get(min.x, min.y, min.z, max.x, max.y, max.z);
    return true;
  });
}

std::vector<unsigned char> KvGeSolid::toStream() const {
  std::string data;
  const Body* body = settled();
  if (!body || !guarded([&] {
        std::ostringstream os(std::ios::binary);
        BinTools::Write(body->shape, os);
        data = os.str();
        return static_cast<bool>(os);
      }))
    return {};
  return kvgestream::frame(kStreamName, kStreamVersion, data);
}

Kv::ErrorStatus KvGeSolid::fromStream(const unsigned char* data, size_t size, KvGeSolid& out, std::string* why) {
  std::string payload, reason;
  if (!kvgestream::unframe(data, size, kStreamName, kStreamVersion, payload, reason)) {
    if (why) *why = "body: " + reason;
    return Kv::eInvalidInput;
  }
  // The kernel's reader trusts the counts and indexes of its data: they are checked first.
  std::string unsound;
  if (!kvgeocc::shapeDataSound(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), &unsound)) {
    if (why) *why = "the kernel cannot read the body stream: " + unsound;
    return Kv::eInvalidInput;
  }
  TopoDS_Shape solids;
  if (!guarded([&] {
        std::istringstream is(payload, std::ios::binary);
        TopoDS_Shape shape;
        BinTools::Read(shape, is);
        return !shape.IsNull() && kvgeocc::geometrySound(shape, &unsound) && soundSolids(shape, solids, false, true);
      })) {
    if (why) *why = unsound.empty() ? "the kernel cannot read the body stream as solids"
                                    : "the kernel cannot read the body stream: " + unsound;
    return Kv::eInvalidInput;
  }
  out.m_body = std::make_unique<Body>(solids);
  return Kv::eOk;
}
