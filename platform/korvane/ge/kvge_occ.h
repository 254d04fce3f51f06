// The geometry floor's bridge to OpenCASCADE: the operations of NURBS curves that OpenCASCADE
// computes, on curves in the host's own layout. Every function converts the host layout to
// OpenCASCADE's knots with multiplicities (periodic curves included) and back inside
// kvge_occ.cpp; no OpenCASCADE type or exception comes out of it, a failure is a false answer.
#pragma once

#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_interval.h"
#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_plane.h"

namespace KvGeOcc {

// The parameter of the point of the curve nearest to p (perpendicular feet and the ends).
bool nearestParam(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param);
// The perpendicular foot found from the start parameter (param in and out).
bool normalPoint(const KvGeNurbCurve3d& curve, const KvGePoint3d& p, double& param);
// The points the two curves share within tol, with the parameters on each and whether they
// touch. With a plane that holds both curves the intersection is computed in that plane.
bool intersect(const KvGeNurbCurve3d& a, const KvGeNurbCurve3d& b, double tol, const KvGePlane* commonPlane,
               KvArray<KvGeCurveIntersection3d>& points);
// The cubic through the points, with the end tangents that are given (null when not).
bool interpolate(const KvGePoint3dArray& points, const KvGeVector3d* start, const KvGeVector3d* end,
                 KvGeNurbCurve3d& out);
// A curve of the degree within tol of the points.
bool approximate(const KvGePoint3dArray& points, int degree, double tol, KvGeNurbCurve3d& out);
// The length between two parameters, relative accuracy tol.
bool length(const KvGeNurbCurve3d& curve, double from, double to, double tol, double& out);
// The tight box along the world axes.
bool boundBlock(const KvGeNurbCurve3d& curve, KvGeBoundBlock3d& out);

// The curve converted to OpenCASCADE's form and back again; for tests of the converter.
bool roundTrip(const KvGeNurbCurve3d& in, KvGeNurbCurve3d& out);
// OpenCASCADE's own evaluation of the converted curve (up to 3 derivatives); for tests.
bool evaluate(const KvGeNurbCurve3d& curve, double param, int numDeriv, KvGePoint3d& point,
              KvGeVector3dArray& derivatives);

}  // namespace KvGeOcc
