// Convex hulls: the corners of the hull of a set of points, and points whose hull holds an
// outline. An affine map takes the hull of points to the hull of their images, so the box of
// the mapped corners holds what they hold as tightly as it did, however often it is mapped
// again (a box turned and boxed again grows each time).
#pragma once

#include <vector>

#include "korvane/ge/kvge_outline.h"

// The corners of the convex hull of the points, in space, in their plane or on their line when
// they are flat: a subset of them whose hull is theirs, but for points within 1e-12 of the set's
// size of its surface. Points that are not finite are kept as they are.
std::vector<KvGePoint3d> kvgeConvexHull(std::vector<KvGePoint3d> points);

// Appends points whose convex hull holds the outline: its paths' points; around each arc a
// polygon whose sides touch it, kChordsPerTurn of them to a full turn, so that the polygon
// reaches at most 1/cos(pi/72) (0.1 %) farther from the arc's centre than the arc does; the
// control points of its curves (the corners of their boxes for a curve with weights not all
// positive).
void kvgeOutlineHullPoints(const KvGeOutline& outline, std::vector<KvGePoint3d>& points);
