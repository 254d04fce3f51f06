// The bridge between the host's NURBS layout and OpenCASCADE (see kvge_occ.h): the converter
// both ways and the operations OpenCASCADE computes. OpenCASCADE reports failures by
// exceptions (Standard_Failure and its kinds); each entry here catches them and answers false.
//
// The host's flat knot vector becomes distinct knots with multiplicities (knots within the
// vector's tolerance are one). A periodic curve of n control points (the last the wrap point)
// and n knots (the seam's knot counted at the start) becomes OpenCASCADE's periodic curve of
// the n - 1 distinct control points, whose last knot takes the first one's multiplicity; in
// both the first span of non-zero length is shaped by the control points 0 .. degree.
#include "korvane/ge/kvge_occ.h"
#include "korvane/ge/kvge_occ_convert.h"

#include <BndLib_Add3dCurve.hxx>
#include <Bnd_Box.hxx>
#include <Extrema_LocateExtPC.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <IntRes2d_IntersectionPoint.hxx>
#include <IntRes2d_IntersectionSegment.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_HArray1OfBoolean.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array1OfVec.hxx>
#include <TColgp_HArray1OfPnt.hxx>

#include <algorithm>
#include <cmath>

namespace {

gp_Pnt toOcc(const KvGePoint3d& p) { return gp_Pnt(p.x, p.y, p.z); }
gp_Vec toOcc(const KvGeVector3d& v) { return gp_Vec(v.x, v.y, v.z); }
KvGePoint3d fromOcc(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }
KvGeVector3d fromOcc(const gp_Vec& v) { return {v.X(), v.Y(), v.Z()}; }

// The unit tangents of the two curves at the parameters are parallel: they touch.
bool touching(const Handle(Geom_BSplineCurve)& a, double ta, const Handle(Geom_BSplineCurve)& b, double tb) {
  gp_Pnt p;
  gp_Vec da, db;
  a->D1(ta, p, da);
  b->D1(tb, p, db);
  if (da.Magnitude() <= 0 || db.Magnitude() <= 0) return true;
  return da.Normalized().Crossed(db.Normalized()).Magnitude() <= 1e-6;
}

void addOnce(KvArray<KvGeCurveIntersection3d>& points, const KvGeCurveIntersection3d& x, double tol) {
  for (const KvGeCurveIntersection3d& y : points)
    if (y.point.isEqualTo(x.point, KvGeTol(tol, tol))) return;
  points.append(x);
}

// The curve in the plane's coordinates (a parallel projection: the same knots and weights).
Handle(Geom2d_BSplineCurve) inPlane(const Handle(Geom_BSplineCurve)& g, const KvGePlane& plane) {
  KvGePoint3d origin;
  KvGeVector3d x, y;
  plane.getCoordSystem(origin, x, y);
  TColgp_Array1OfPnt2d poles(1, g->NbPoles());
  for (int i = 1; i <= g->NbPoles(); ++i) {
    KvGeVector3d v = fromOcc(g->Pole(i)) - origin;
    poles.SetValue(i, gp_Pnt2d(v.dotProduct(x), v.dotProduct(y)));
  }
  TColStd_Array1OfReal knots(1, g->NbKnots());
  TColStd_Array1OfInteger mults(1, g->NbKnots());
  g->Knots(knots);
  g->Multiplicities(mults);
  if (g->IsRational()) {
    TColStd_Array1OfReal weights(1, g->NbPoles());
    g->Weights(weights);
    return new Geom2d_BSplineCurve(poles, weights, knots, mults, g->Degree(), g->IsPeriodic());
  }
  return new Geom2d_BSplineCurve(poles, knots, mults, g->Degree(), g->IsPeriodic());
}

// The distance from the point to the curve.
double distanceTo(const gp_Pnt& p, const Handle(Geom_BSplineCurve)& g) {
  double d = std::min(p.Distance(g->StartPoint()), p.Distance(g->EndPoint()));
  GeomAPI_ProjectPointOnCurve projection(p, g);
  return projection.NbPoints() > 0 ? std::min(d, projection.LowerDistance()) : d;
}

// Where two curves touch, every point of a short stretch lies within the tolerance of both, and
// the kernel may answer several of them: points next to each other along the first curve
// (round its seam when it is closed) whose stretch between stays on the second curve are one
// touching point.
void mergeContacts(const Handle(Geom_BSplineCurve)& ga, const Handle(Geom_BSplineCurve)& gb, double tol,
                   KvArray<KvGeCurveIntersection3d>& points) {
  const int n = points.length();
  if (n < 2) return;
  std::sort(points.begin(), points.end(),
            [](const KvGeCurveIntersection3d& a, const KvGeCurveIntersection3d& b) { return a.param1 < b.param1; });
  const double first = ga->FirstParameter(), last = ga->LastParameter();
  const bool closed = ga->StartPoint().Distance(ga->EndPoint()) <= tol;
  auto together = [&](const KvGeCurveIntersection3d& a, const KvGeCurveIntersection3d& b, bool roundSeam) {
    double mid = roundSeam ? a.param1 + ((last - a.param1) + (b.param1 - first)) / 2 : (a.param1 + b.param1) / 2;
    if (mid > last) mid -= last - first;
    // The kernel's points may themselves lie a little off: as near as they are, and twice that.
    double off = std::max({tol, distanceTo(ga->Value(a.param1), gb), distanceTo(ga->Value(b.param1), gb)});
    return distanceTo(ga->Value(mid), gb) <= 2 * off;
  };
  // Groups of neighbours; a closed curve's last group may continue into its first.
  std::vector<int> group(n, 0);
  for (int i = 1; i < n; ++i) group[i] = together(points[i - 1], points[i], false) ? group[i - 1] : group[i - 1] + 1;
  if (const int lastGroup = group[n - 1]; closed && lastGroup != 0 && together(points[n - 1], points[0], true))
    for (int i = n - 1; i >= 0 && group[i] == lastGroup; --i) group[i] = 0;
  KvArray<KvGeCurveIntersection3d> merged;
  for (int g = 0; g <= *std::max_element(group.begin(), group.end()); ++g) {
    int count = 0, pick = -1;
    for (int i = 0; i < n; ++i) {
      if (group[i] != g) continue;
      ++count;
      if (pick < 0 || (points[i].tangential && !points[pick].tangential)) pick = i;
    }
    if (count == 0) continue;
    KvGeCurveIntersection3d x = points[pick];
    x.tangential = x.tangential || count > 1;
    merged.append(x);
  }
  points.swap(merged);
}

}  // namespace

// ---------------------------------------------------------------- the converter

Handle(Geom_BSplineCurve) kvgeocc::toOcc(const KvGeNurbCurve3d& c) {
  const int n = c.isPeriodic() ? c.numControlPoints() - 1 : c.numControlPoints();
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    poles.SetValue(i + 1, ::toOcc(c.controlPointAt(i)));
    weights.SetValue(i + 1, c.weightAt(i));
  }
  KvGeDoubleArray values;
  KvGeIntArray counts;
  c.knots().getDistinctKnots(values, &counts);
  if (c.isPeriodic()) counts.back() = counts.front();  // the seam, once at each end
  TColStd_Array1OfReal knots(1, values.length());
  TColStd_Array1OfInteger mults(1, values.length());
  for (int i = 0; i < values.length(); ++i) {
    knots.SetValue(i + 1, values[i]);
    mults.SetValue(i + 1, counts[i]);
  }
  if (c.isRational()) return new Geom_BSplineCurve(poles, weights, knots, mults, c.degree(), c.isPeriodic());
  return new Geom_BSplineCurve(poles, knots, mults, c.degree(), c.isPeriodic());
}

bool kvgeocc::fromOcc(const Handle(Geom_BSplineCurve)& g, KvGeNurbCurve3d& out) {
  const bool periodic = g->IsPeriodic(), rational = g->IsRational();
  KvGeKnotVector knots;
  const int nk = g->NbKnots();
  for (int i = 1; i <= nk; ++i) {
    // The seam's knot of a periodic curve once at the end.
    int m = periodic && i == nk ? 1 : g->Multiplicity(i);
    for (int j = 0; j < m; ++j) knots.append(g->Knot(i));
  }
  KvGePoint3dArray points;
  KvGeDoubleArray weights;
  for (int i = 1; i <= g->NbPoles(); ++i) {
    points.append(::fromOcc(g->Pole(i)));
    if (rational) weights.append(g->Weight(i));
  }
  if (periodic) {
    points.append(points.first());
    if (rational) weights.append(weights.first());
  }
  return out.set(g->Degree(), knots, points, weights, periodic) == Kv::eOk;
}

using kvgeocc::fromOcc;
using kvgeocc::guarded;
using kvgeocc::toOcc;

bool KvGeOcc::nearestParam(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param) {
  return guarded([&] {
    Handle(Geom_BSplineCurve) g = toOcc(curve);
    // The perpendicular feet, and the ends.
    double best = curve.startParam(), bestD = p.distanceTo(curve.evalPoint(best));
    if (double d = p.distanceTo(curve.evalPoint(curve.endParam())); d < bestD) {
      bestD = d;
      best = curve.endParam();
    }
    GeomAPI_ProjectPointOnCurve projection(toOcc(p), g);
    if (projection.NbPoints() > 0 && projection.LowerDistance() < bestD) best = projection.LowerDistanceParameter();
    param = best;
    return true;
  });
}

bool KvGeOcc::normalPoint(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param) {
  return guarded([&] {
    Handle(Geom_BSplineCurve) g = toOcc(curve);
    GeomAdaptor_Curve adaptor(g);
    double start = std::clamp(param, curve.startParam(), curve.endParam());
    Extrema_LocateExtPC locate(toOcc(p), adaptor, start, 1e-12);
    if (!locate.IsDone()) return false;
    param = locate.Point().Parameter();
    return true;
  });
}

bool KvGeOcc::intersect(const KvGeNurbCurve3d& a, const KvGeNurbCurve3d& b, double tol, const KvGePlane* commonPlane,
                        KvArray<KvGeCurveIntersection3d>& points) {
  points.removeAll();
  return guarded([&] {
    Handle(Geom_BSplineCurve) ga = toOcc(a), gb = toOcc(b);
    const double t = std::max(tol, 1e-12);
    if (commonPlane) {
      Geom2dAPI_InterCurveCurve inter(inPlane(ga, *commonPlane), inPlane(gb, *commonPlane), t);
      const IntRes2d_Intersection& found = inter.Intersector();
      auto add = [&](const IntRes2d_IntersectionPoint& ip) {
        double ta = ip.ParamOnFirst(), tb = ip.ParamOnSecond();
        bool touch = ip.TransitionOfFirst().TransitionType() == IntRes2d_Touch || touching(ga, ta, gb, tb);
        addOnce(points, {fromOcc(ga->Value(ta)), ta, tb, touch}, t);
      };
      for (int i = 1; i <= found.NbPoints(); ++i) add(found.Point(i));
      // Where the curves overlap, the ends of the shared stretch, as touching points.
      for (int i = 1; i <= found.NbSegments(); ++i) {
        const IntRes2d_IntersectionSegment& seg = found.Segment(i);
        for (const IntRes2d_IntersectionPoint* ip : {&seg.FirstPoint(), &seg.LastPoint()}) {
          double ta = ip->ParamOnFirst(), tb = ip->ParamOnSecond();
          addOnce(points, {fromOcc(ga->Value(ta)), ta, tb, true}, t);
        }
      }
      mergeContacts(ga, gb, t, points);
      return true;
    }
    // In space: the nearest points of the two curves that meet, and each curve's ends on the
    // other (the extrema leave out meetings at an end).
    GeomAPI_ExtremaCurveCurve extrema(ga, gb);
    for (int i = 1; i <= extrema.NbExtrema(); ++i) {
      if (extrema.Distance(i) > t) continue;
      double ta, tb;
      extrema.Parameters(i, ta, tb);
      addOnce(points, {fromOcc(ga->Value(ta)), ta, tb, touching(ga, ta, gb, tb)}, t);
    }
    auto endsOn = [&](const Handle(Geom_BSplineCurve)& from, const Handle(Geom_BSplineCurve)& onto, bool fromIsA) {
      for (double te : {from->FirstParameter(), from->LastParameter()}) {
        gp_Pnt e = from->Value(te);
        GeomAPI_ProjectPointOnCurve projection(e, onto);
        if (projection.NbPoints() == 0 || projection.LowerDistance() > t) continue;
        double to = projection.LowerDistanceParameter();
        KvGeCurveIntersection3d x{fromOcc(e), fromIsA ? te : to, fromIsA ? to : te, false};
        x.tangential = touching(ga, x.param1, gb, x.param2);
        addOnce(points, x, t);
      }
    };
    endsOn(ga, gb, true);
    endsOn(gb, ga, false);
    mergeContacts(ga, gb, t, points);
    return true;
  });
}

bool KvGeOcc::interpolate(const KvGePoint3dArray& points, const KvGeVector3d* start, const KvGeVector3d* end,
                          KvGeNurbCurve3d& out) {
  return guarded([&] {
    const int n = points.length();
    Handle(TColgp_HArray1OfPnt) pts = new TColgp_HArray1OfPnt(1, n);
    for (int i = 0; i < n; ++i) pts->SetValue(i + 1, toOcc(points[i]));
    GeomAPI_Interpolate interpolation(pts, Standard_False, 1e-12);
    if (start || end) {
      TColgp_Array1OfVec tangents(1, n);
      Handle(TColStd_HArray1OfBoolean) given = new TColStd_HArray1OfBoolean(1, n);
      for (int i = 1; i <= n; ++i) {
        tangents.SetValue(i, gp_Vec(0, 0, 0));
        given->SetValue(i, Standard_False);
      }
      if (start) {
        tangents.SetValue(1, toOcc(*start));
        given->SetValue(1, Standard_True);
      }
      if (end) {
        tangents.SetValue(n, toOcc(*end));
        given->SetValue(n, Standard_True);
      }
      interpolation.Load(tangents, given, Standard_True);
    }
    interpolation.Perform();
    return interpolation.IsDone() && fromOcc(interpolation.Curve(), out);
  });
}

bool KvGeOcc::approximate(const KvGePoint3dArray& points, int degree, double tol, KvGeNurbCurve3d& out) {
  return guarded([&] {
    TColgp_Array1OfPnt pts(1, points.length());
    for (int i = 0; i < points.length(); ++i) pts.SetValue(i + 1, toOcc(points[i]));
    GeomAbs_Shape continuity = degree >= 3 ? GeomAbs_C2 : (degree == 2 ? GeomAbs_C1 : GeomAbs_C0);
    GeomAPI_PointsToBSpline fit(pts, degree, degree, continuity, tol);
    if (!fit.IsDone() || !fromOcc(fit.Curve(), out)) return false;
    // The fit must keep to the tolerance it was given.
    for (const KvGePoint3d& p : points) {
      GeomAPI_ProjectPointOnCurve projection(toOcc(p), fit.Curve());
      bool atEnd = p.isEqualTo(out.evalPoint(out.startParam()), KvGeTol(tol, tol)) ||
                   p.isEqualTo(out.evalPoint(out.endParam()), KvGeTol(tol, tol));
      if (!atEnd && (projection.NbPoints() == 0 || projection.LowerDistance() > tol * (1 + 1e-6))) return false;
    }
    return true;
  });
}

bool KvGeOcc::length(const KvGeNurbCurve3d& curve, double from, double to, double tol, double& out) {
  return guarded([&] {
    if (to < from) std::swap(from, to);
    GeomAdaptor_Curve adaptor(toOcc(curve));
    out = GCPnts_AbscissaPoint::Length(adaptor, from, to, std::max(tol, 1e-14));
    return std::isfinite(out);
  });
}

bool KvGeOcc::boundBlock(const KvGeNurbCurve3d& curve, KvGeBoundBlock3d& out) {
  return guarded([&] {
    GeomAdaptor_Curve adaptor(toOcc(curve));
    Bnd_Box box;
    BndLib_Add3dCurve::AddOptimal(adaptor, curve.startParam(), curve.endParam(), 1e-12, box);
    if (box.IsVoid()) return false;
    box.SetGap(0.0);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    out.set({x0, y0, z0}, {x1, y1, z1});
    return true;
  });
}

bool KvGeOcc::roundTrip(const KvGeNurbCurve3d& in, KvGeNurbCurve3d& out) {
  return guarded([&] { return fromOcc(toOcc(in), out); });
}

bool KvGeOcc::evaluate(const KvGeNurbCurve3d& curve, double param, int numDeriv, KvGePoint3d& point,
                       KvGeVector3dArray& derivatives) {
  return guarded([&] {
    Handle(Geom_BSplineCurve) g = toOcc(curve);
    gp_Pnt p;
    gp_Vec d1, d2, d3;
    g->D3(param, p, d1, d2, d3);
    point = fromOcc(p);
    derivatives.removeAll();
    const gp_Vec* d[] = {&d1, &d2, &d3};
    for (int i = 0; i < std::min(numDeriv, 3); ++i) derivatives.append(fromOcc(*d[i]));
    return true;
  });
}
