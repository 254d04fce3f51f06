// The host's commands that draw curves: LINE, PLINE, 3DPOLY, ARC, CIRCLE, ELLIPSE, SPLINE,
// POINT, RAY, XLINE and TRACE. Each asks as the host does, draws in the plane of the user
// system (points in it at the current elevation) with the current properties, and makes its
// entities when it ends: a cancel makes none. RTNORM, RTCAN.
#pragma once

int kvedCmdLine();
// Lightweight polyline: lines and arcs (by bulge), widths, Close, Undo.
int kvedCmdPline();
int kvedCmd3dPoly();
int kvedCmdArc();
// Centre and radius or diameter, 2P, 3P, and TTR (tangent to two lines, circles or arcs).
int kvedCmdCircle();
int kvedCmdEllipse();
// A cubic spline through fit points, with end tangents, or closed.
int kvedCmdSpline();
int kvedCmdPoint();
int kvedCmdRay();
int kvedCmdXline();
// Traces of TRACEWID, mitred where they meet.
int kvedCmdTrace();
