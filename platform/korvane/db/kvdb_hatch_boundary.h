// The data of a hatch after its fixed groups (the groups from 91 on, as a hatch files them):
// boundary loops, hatch style, pattern type, angle, scale and double flag, pattern definition
// lines, and what follows (pixel size, seed points, gradient), which is kept as it was read.
// One reader and one writer, so that what the hatch's interface changes is filed as read.
// Internal to the database library.
#pragma once

#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge.h"

namespace kvdbhatch {

// One boundary edge in the hatch's plane. Angles are in degrees as filed; an arc or an
// elliptical arc that is not counter-clockwise files its angles mirrored (the points at -start
// to -end, clockwise).
struct Edge {
  int type = 1;  // 1 line, 2 circular arc, 3 elliptical arc, 4 spline
  KvGePoint2d a, b;     // line: start, end; arcs: a the center, b the major axis (ellipse)
  double radius = 0;    // circle radius, or the ellipse's minor to major ratio
  double start = 0, end = 0;
  bool ccw = true;
  // Spline.
  int degree = 3;
  bool rational = false, periodic = false;
  std::vector<double> knots, weights;
  std::vector<KvGePoint2d> control, fit;
  bool hasTangents = false;
  KvGeVector2d startTangent, endTangent;
};

struct Loop {
  int type = 0;  // flags: 1 external, 2 polyline, 4 derived, 8 text box, 16 outermost
  bool isPolyline() const { return (type & 2) != 0; }
  std::vector<Edge> edges;
  // Polyline loops.
  bool hasBulge = false, closed = true;
  std::vector<KvGePoint2d> vertices;
  std::vector<double> bulges;  // one per vertex when hasBulge
  std::vector<KvDbObjectId> sources;
};

struct Boundary {
  KvDbFieldList lead;  // groups before the 91 (kept as read)
  std::vector<Loop> loops;
  int style = 0;        // 75
  int patternType = 1;  // 76
  // Filed for pattern fills, and once set.
  bool hasPattern = false;
  double angle = 0, scale = 1;  // 52 (degrees), 41
  bool isDouble = false;        // 77
  std::vector<KvDbFieldList> patternLines;  // the groups of each definition line after 78
  KvDbFieldList rest;                       // 47, 98 and its seeds, gradient groups, ...
};

// Reads the groups (those before the first 91 are kept as the lead). False for data out of place (a count that does not
// match, a group missing): what was read before stays in out.
bool read(const KvDbFieldList& tail, Boundary& out);
// The groups of the boundary, the lead first.
void write(const Boundary& in, KvDbFieldList& tail);

}  // namespace kvdbhatch
