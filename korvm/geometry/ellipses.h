// Ellipses as records: the records of ellipses, lines and vectors with their readers and the
// tolerance, general helpers (points, normals, on-arc tests), where a line meets an ellipse,
// frames of arcs, and where two ellipse records meet.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvane/kv/kv_array.h"

// The small records on which every ellipse routine works, in the XY plane, and their readers
// from entity lists. Circles and arcs are ellipses with equal semi-axes. A point at parameter t
// is centre + a cos t (cos phi, sin phi) + b sin t (-sin phi, cos phi), phi the axis angle; the
// parameter runs counter-clockwise seen from +Z, from start to end (start <= end after reading;
// a full ellipse is 0 .. 2 pi).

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

// The general intersection of two ellipses or elliptical arcs, touching points included.
// Crossings come from a quartic solved in the frame of each curve, the better of the two
// answers taken point by point; touching points, which a quartic gives poorly (double roots),
// from a search for pairs of points whose connecting segment is normal to both curves, by
// alternating projections finished with Newton's method; end points of one arc lying on the
// other curve last.

// Room the general intersection needs in the caller's point array: two distinct conics share at
// most 4 points.
constexpr int MVL_ELLINT_ROOM = 4;

extern "C" {

// Whether the touching-point search ends with Newton's method (initially 1). Cleared, the
// search projects only, up to 1000 steps per seed.
extern int mvl_ell_newton;

// The intersection of two ellipse records within the tolerance: the points (x, y, 0), points
// equal within the tolerance written once, at most MVL_ELLINT_ROOM of them, and their number.
// 1 on success; 0, nothing written, for a null argument, a record with a zero or non-finite
// semi-axis, a tolerance that is not finite or not positive, or when more than MVL_ELLINT_ROOM
// distinct points result.
int mvl_ellrec_complint(const mvl_ell_rec* first, const mvl_ell_rec* second, double (*points)[3], int* count,
                        double tolerance);

}  // extern "C"

// The engine on the vector forms: the result list cleared, then filled. 1.
int complIntersectionEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, KvArray<KvGePoint2d>& result,
                             double tolerance);

// The steps of the engine one by one, as the test functions show them.
// The points of the other curve on the frame curve from the quartic in the frame curve's frame:
// those on both arcs kept, the others rejected.
void quarticIntersectionEllipse(const mvl_ell_vec& frame, const mvl_ell_vec& other, std::vector<KvGePoint2d>& kept,
                                std::vector<KvGePoint2d>& rejected);
// The feet of the normals from the point onto the whole ellipse: those on the arc kept, nearest
// first, the others rejected.
void normalFeetEllipse(const mvl_ell_vec& curve, const KvGePoint2d& point, std::vector<KvGePoint2d>& kept,
                       std::vector<KvGePoint2d>& rejected);
// The touching-point search with the crossings known: pairs of points (on the first curve, on
// the second) whose segment is normal to both and which are local minima of the distance,
// nearest first. 1, or 0 when the search failed (no pairs).
int touchingPairsEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, const std::vector<KvGePoint2d>& crossings,
                         std::vector<KvGePoint2d>& onFirst, std::vector<KvGePoint2d>& onSecond);
// The ends of each arc that lie on the other curve within the tolerance, each once.
std::vector<KvGePoint2d> endPointsOnEllipse(const mvl_ell_vec& first, const mvl_ell_vec& second, double tolerance);

// Where a line, ray or segment meets an ellipse or elliptical arc, with a chain of result
// records that explains the answer: one record per intersection point and, when the curves do
// not cross twice, the pair of points of least distance between them (an inner pair, where the
// ellipse's tangent is parallel to the line, or pairs at the ends of the arc and the line). A
// pair closer than the tolerance is promoted to an intersection point.

// One record of the chain, from the heap; release the chain with mvl_intell_freeResInfo.
struct mvl_intell_resinfo {
  mvl_intell_resinfo* next;
  char* label;         // a heap copy of the type's label; null for another type or without memory
  double partner[3];   // the intersection point, or the line's point of the pair
  int16_t used;        // 1 when the record's point was written as an intersection point
};

// Record types.
enum : int {
  MVL_RESINFO_CUT = 0,    // "intersection point"
  MVL_RESINFO_INNER = 1,  // "inner point of minimal distance"
  MVL_RESINFO_EDGE = 2,   // "edge point of minimal distance"
};

// Room the line worker needs in the caller's point array.
constexpr int MVL_INTEL_ROOM = 4;

extern "C" {

// The intersection of an ellipse record and a line record within the tolerance. Points go to
// the caller's array (room for MVL_INTEL_ROOM; z written as 0), the crossings first, then the
// pairs promoted to points; a point equal within the tolerance to one written is not written
// again. The records are appended to the chain at *head (null for a new one). 1 on success (the
// count may be 0); 0 on failure, the chain released and *head null: a null argument, a zero or
// non-finite semi-axis, a line without direction or a value that is not finite.
int mvl_intel_elll(const mvl_ell_rec* ellipse, const mvl_line_rec* line, double tolerance,
                   mvl_intell_resinfo** head, double (*points)[3], int* count);
// An ELLIPSE list and a LINE, RAY or XLINE list (the kind from the flags, as the intersection
// core's: MVL_INT_KINDS required; MVL_INT_B_LINE makes group 11 an end point; MVL_INT_B_XLINE
// unbounded, MVL_INT_B_RAY a ray, otherwise a segment), within mvl_int_tolcoarse. Room for 2:
// the number of points, 0 for bad input or when more than 2 distinct points would result.
int mvl_intell(const resbuf* ellipse, const resbuf* line, double (*out)[3], int32_t flags);

// A new record of the type (partner copied), linked behind prev when given; null without memory.
mvl_intell_resinfo* mvl_intell_newresinfo(mvl_intell_resinfo* prev, const double* partner, int type);
// Releases a chain from its head, labels included.
void mvl_intell_freeResInfo(mvl_intell_resinfo* chain);
// Prints each record on the command line: "\n<used|unused> <label>: Partner (x,y)\n". Answers 1.
int mvl_intell_ShowResInfo(const mvl_intell_resinfo* chain);

}  // extern "C"

// The small operations the ellipse routines stand on: points and tangents at a parameter, the
// local frame of an ellipse (centred at the origin, major axis along X), parameter ranges and
// the on-arc test; and the point queries: is a point on an arc, the feet of the normals from a
// point, the nearest of them. Points are three doubles whose third is written as 0. Every
// routine answers 1, or 0 for a null argument, unless said otherwise.

// A frame maps a point P to M (P + t): M row by row (m11, m12, m21, m22), then t.
struct mvl_frame {
  double m[4];
  double t[2];
};

extern "C" {

// The 2-D vector turned by the angle.
int mvl_vec_rotate(double angle, const double* vec, double* out);
// Centre x, y, axis angle, semi-axes, start and end (not the third field).
int mvl_ellrec_copy(mvl_ell_rec* dst, const mvl_ell_rec* src);
// The point and the tangent vector at a parameter.
int mvl_ellrec_point(const mvl_ell_rec* rec, double t, double* point);
int mvl_ellrec_deriv(const mvl_ell_rec* rec, double t, double* vec);
// 1 when the span is a whole turn within mvl_ell_tol.
int mvl_ellrec_isfull(const mvl_ell_rec* rec);
// The ellipse's local frame; the record to move (may be null) is taken into it (its centre
// mapped, the axis angle made relative), then the ellipse itself is made local.
int mvl_ellrec_frame(mvl_ell_rec* move, mvl_ell_rec* rec, mvl_frame* frame);
// In place: P <- M (P + t).
int mvl_frame_apply(double* point, const mvl_frame* frame);
// In place: P <- M^-1 P - t; 0 for a singular matrix.
int mvl_frame_invert(const mvl_frame* frame, double* point);
// A's matrix <- A B (A's translation kept).
int mvl_frame_mult(mvl_frame* a, const mvl_frame* b);
// Normalises a parameter range: flag -1 for a zero span (unchanged), 1 for a full turn
// (unchanged), 0 for an arc with its start brought into [0, 2 pi].
int mvl_ellrec_normpar(double* start, double* end, int* flag);
// 1 when the point's parameter lies on the arc (mvl_ell_tol), else 0.
int mvl_ellrec_onarc(const double* point, const mvl_ell_rec* rec);

// 1 when the point lies on the arc within the tolerance, else 0 (also for a degenerate record
// or a value that is not finite).
int mvl_isonellipse(const mvl_ell_rec* rec, const double* point, double tolerance);
// The feet of the normals from the point onto the arc, at most 4 (room for 4), in the order of
// their cosines: every foot found is written, and one may come twice (a double root, or a sine
// of 0 taken on both sides) while they fit the four; past four, repeats are dropped first. Count
// -1 (points untouched) when the point is the centre of a circle. 0 for a null argument or when
// mapping back fails.
int mvl_normalonell(const mvl_ell_rec* rec, const double* point, double (*points)[3], int* count);
// The nearest foot on the whole ellipse, and the second nearest when the distance has a local
// minimum there, each kept when it lies on the arc; nearest first (room for 2).
int mvl_ellrec_nearfeet(const double* point, int* count, const mvl_ell_rec* rec, double (*points)[3]);
// Of those, the feet ahead of the point in the direction: countAll as found, countKept written.
int mvl_ellrec_dirfeet(const mvl_ell_rec* rec, int* countAll, int* countKept, const double* point,
                       const double* direction, double (*points)[3]);

}  // extern "C"

// Where two ellipses or elliptical arcs meet. Two records of one and the same ellipse give the
// ends of their common parts and the pairs across their gaps, explained in result records;
// every other pair goes to the general intersection. From entity lists, the intersection core's
// ellipse partners: an ellipse and a line, a circle or arc, or another ellipse (flags as the
// core's, MVL_INT_KINDS required), for which the dispatchers call them.

extern "C" {

// Two ellipse records within the tolerance. Points (x, y, 0) go to the caller's array (room for
// MVL_ELLINT_ROOM), a point equal within the tolerance to one written not written again. For
// two records of one ellipse the points are the ends of the common parts (a type-0 record each)
// and each gap between the arcs gives a type-2 record whose partner is the gap's first end (a
// point too when the gap is shorter than the tolerance); other pairs make no records. 1 on
// success; 0 on failure (bad record, more points than room), the chain released and *head null.
int mvl_intellaella_struct(const mvl_ell_rec* first, const mvl_ell_rec* second, double tolerance,
                           mvl_intell_resinfo** head, double (*points)[3], int* count);
// Two ELLIPSE lists (room for 4): the number of points; 0 for bad input.
int mvl_intee(const resbuf* ellipseA, const resbuf* ellipseB, double (*out)[3], int32_t flags);
// An ELLIPSE list and an ARC list, or a CIRCLE (or ARC taken whole) with MVL_INT_B_CIRCLE
// (room for 4): the number of points; 0 for bad input.
int mvl_intea(const resbuf* ellipse, const resbuf* arc, double (*out)[3], int32_t flags);

}  // extern "C"

// The points of two ellipse records within the tolerance, found with a quartic in the frame of
// the flatter one after a box pre-test (none when the boxes say the arcs cannot meet); points
// equal within the tolerance once, room for MVL_ELLINT_ROOM. false for a bad record, a singular
// frame or more points than room.
bool mvl_ellell_cut(const mvl_ell_rec& first, const mvl_ell_rec& second, double tolerance, double (*out)[3],
                    int& count);
