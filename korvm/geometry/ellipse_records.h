// The small records on which every ellipse routine works, in the XY plane, and their readers
// from entity lists. Circles and arcs are ellipses with equal semi-axes. A point at parameter t
// is centre + a cos t (cos phi, sin phi) + b sin t (-sin phi, cos phi), phi the axis angle; the
// parameter runs counter-clockwise seen from +Z, from start to end (start <= end after reading;
// a full ellipse is 0 .. 2 pi).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

// An ellipse or elliptical arc: eight doubles in this order.
struct mvl_ell_rec {
  double center[3];  // x, y; the third is left alone by the readers and read by no ellipse routine
  double angle;      // direction of the major axis, radians (-pi .. pi)
  double a;          // major semi-axis
  double b;          // minor semi-axis (the radius of a circle)
  double start;      // start parameter
  double end;        // end parameter
};

// Kinds of a line record.
enum : int32_t { MVL_LINE_XLINE = 0, MVL_LINE_RAY = 1, MVL_LINE_SEGMENT = 2 };

// A line: base point, second vector (a direction; end minus start for a segment), kind.
struct mvl_line_rec {
  double base[3];
  double second[3];
  int32_t kind;
};

// The vector form of an ellipse: a point at parameter t is centre + cos t major + sin t minor.
struct mvl_ell_vec {
  int32_t full;  // 1 for a full ellipse
  KvGePoint2d center;
  KvGeVector2d major;
  KvGeVector2d minor;
  double start;
  double end;
};

extern "C" {

// The tolerance of the ellipse routines (initially 1e-10). Code that needs a finer one for one
// call stores it and puts the previous value back.
extern double mvl_ell_tol;

// The readers fill the record from an entity list and answer 1; they answer 0, the record left
// alone, for a null argument, a list without a group they read or a value that is not finite.
// An ELLIPSE list (groups 10, 11, 40, 41, 42; 210 decides the sense of the parameter).
int mvl_ellrec_ellipse(mvl_ell_rec* rec, const resbuf* list);
// A CIRCLE or ARC list (groups 10, 40; 50, 51 of an arc). One lying upside down (extrusion
// (0, 0, -1)) is read as it lies in the world.
int mvl_ellrec_arc(mvl_ell_rec* rec, const resbuf* list);
// A LINE, XLINE or RAY list (groups 10, 11) into base and second vector, by the kind the
// record already holds.
int mvl_linerec_get(mvl_line_rec* rec, const resbuf* list);
// x and y of group 10 into a point of three doubles.
int mvl_pointrec_get(const resbuf* list, double* point);
// The vector form; the start of an arc brought into [0, 2 pi]. 0 for a null argument.
int mvl_ellrec_tovec(const mvl_ell_rec* rec, mvl_ell_vec* vec);
// An ELLIPSE list as the intersections of entity lists take it: centre from group 10, axis angle
// of the group-11 vector in the XY plane, a its length in space, b = a times group 40, start and
// end as stored (no snapping to a full turn, no reordering, no extrusion). 0, the record left
// alone, for a missing group, a value that is not finite or a zero axis.
int mvl_ellrec_fromlist(mvl_ell_rec* rec, const resbuf* list);

}  // extern "C"

// The value moved by whole turns (2 pi) into [lo, hi], a range at least a turn wide, a turn at a
// time as the ellipse routines count; a value that is not finite is answered unchanged.
double mvl_turns_into(double value, double lo, double hi);
// Whether the record can be computed with: centre, angle and parameters finite, both semi-axes
// finite and above zero.
bool mvl_ellrec_sound(const mvl_ell_rec* rec);
