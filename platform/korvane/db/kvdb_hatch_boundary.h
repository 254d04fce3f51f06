// The data of a hatch after its fixed groups (the groups from 91 on, as a hatch files them):
// boundary loops, hatch style, pattern type, angle, scale and double flag, pattern definition
// lines, and what follows (pixel size, seed points, gradient), which is kept as it was read.
// One reader and one writer, so that what the hatch's interface changes is filed as read.
// Internal to the database library.
#pragma once

#include <cmath>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_outline.h"
#include "korvane/ge/kvge.h"

struct KvDbPattern;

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

// One family of pattern lines in the hatch's plane, scaled and turned as the hatch files it:
// the lines at the angle through base and every base + k offset, with the dashes along them.
struct Family {
  double angle = 0;  // radians
  KvGePoint2d base;
  KvGeVector2d offset;
  std::vector<double> dashes;
};

// A hatch line: one family's line clipped by the loops, from start to end.
struct Segment {
  int family = 0;
  KvGePoint2d start, end;
};

// The lines of one evaluation.
struct Lines {
  std::vector<Family> families;
  std::vector<Segment> segments;
};

// The most hatch lines an evaluation makes (and ten times as many crossings of lines and loops):
// past it the evaluation is refused rather than the memory filled.
constexpr size_t kMaxHatchLines = 1000000;

// The vector turned counter-clockwise by the angle (radians).
inline KvGeVector2d turned(const KvGeVector2d& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return KvGeVector2d(v.x * c - v.y * s, v.x * s + v.y * c);
}

// The filed groups of the families (53, 43, 44, 45, 46, 79, 49...) and back.
std::vector<KvDbFieldList> filedLines(const std::vector<Family>& families);
std::vector<Family> familiesOfFiled(const std::vector<KvDbFieldList>& lines);
// A user-defined pattern's families: at the angle (radians), the space apart, and a second
// family at a right angle to it when double.
std::vector<Family> userFamilies(double angle, double space, bool isDouble);
// The families of a pattern at the hatch's scale and angle (radians).
std::vector<Family> patternFamilies(const KvDbPattern& pattern, double scale, double angle);

// The edge as a plane curve (new, the caller's); null for damaged data.
KvGeCurve2d* curveOf(const Edge& e);
// The edge of the type for the curve; false when the curve is not of that kind or cannot be
// filed (an ellipse whose axes are not perpendicular, values that are not finite).
bool edgeOf(const KvGeCurve2d* c, int type, Edge& e);
// The loop's outline in the plane, at the elevation: its segments and arcs; splines as fine chords.
void addLoopOutline(const Loop& loop, double elevation, KvGeOutline& plane);
// Clips the families by the loops the style keeps (normal: all, by the parity of their nesting;
// outer: external and outermost loops; ignore: the external loop only; text boxes never).
// eOk, eInvalidInput for a family whose lines do not step apart, eOutOfMemory past the
// maximum; out is only set on eOk.
Kv::ErrorStatus clipFamilies(const Boundary& b, const std::vector<Family>& families, std::vector<Segment>& out);

// The hatch lines as drawn, in the plane at the elevation: each in the dashes of its family,
// which repeat from the family's base along every line (dots as lone points); whole when the
// family has no dashes or their step is too fine to draw.
void addDrawnLines(const Lines& lines, double elevation, KvGeOutline& plane);

// Reads the groups (those before the first 91 are kept as the lead). False for data out of place (a count that does not
// match, a group missing): what was read before stays in out.
bool read(const KvDbFieldList& tail, Boundary& out);
// The groups of the boundary, the lead first.
void write(const Boundary& in, KvDbFieldList& tail);

}  // namespace kvdbhatch
