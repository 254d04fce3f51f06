// The intersection core: where lines (segments, rays, construction lines), circles and arcs
// meet, given as entity lists (groups 10, 11, 40, 50, 51) or as points and radii, in the XY
// plane. It owns the two module-wide intersection tolerances, the switch that sets them from
// the view, the on-arc test and the flag word that tells each routine what kind of curve each
// operand is. Every routine is exported: other modules bind them by name.
//
// Results are points of three doubles written into the caller's array, their number returned.
// The array must hold 2 points for the line and circle routines (mvl_intlli, mvl_intll,
// mvl_intcli, mvl_intcl, mvl_intcc, mvl_intac, mvl_intal, mvl_intlx) and 4 points for mvl_intaa
// and the dispatchers that can reach it or an ellipse pair (mvl_intax, mvl_intex, mvl_intent).
// A point equal to one already written is written once; a routine that would need more room
// answers 0. A null pointer, a list without the groups the routine reads, or a coordinate that
// is not finite answers 0 and writes nothing. No routine changes the caller's lists.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The flag word. The second operand's field is the first's shifted left by 6 bits.
enum : int32_t {
  MVL_INT_NOOVERLAP = 0x0001,  // coincident geometry yields no points
  MVL_INT_KINDS = 0x0002,      // the kind bits are valid
  MVL_INT_A_LINE = 0x0010,     // first operand: group 11 is an end point
  MVL_INT_A_RAY = 0x0020,      // first operand: unbounded beyond its end
  MVL_INT_A_XLINE = 0x0040,    // first operand: unbounded at both ends
  MVL_INT_A_CIRCLE = 0x0080,   // first operand: a full circle
  MVL_INT_A_ELLIPSE = 0x0100,  // first operand: an ellipse
  MVL_INT_B_LINE = 0x0400,
  MVL_INT_B_RAY = 0x0800,
  MVL_INT_B_XLINE = 0x1000,
  MVL_INT_B_CIRCLE = 0x2000,
  MVL_INT_B_ELLIPSE = 0x4000,
};
// The kind fields of the two operands and the shift between them.
constexpr int32_t MVL_INT_A_FIELD = 0x01F0;
constexpr int32_t MVL_INT_B_FIELD = 0x7C00;
constexpr int MVL_INT_B_SHIFT = 6;

extern "C" {

// The fine tolerance decides parallelism, zero lengths and radii, concentricity, equal radii and
// tangency of a line; the coarse one bounds curve parameters, decides collinearity, equality of
// result points and near-tangency. Both stay in force for every caller until the mode changes.
extern double mvl_int_tolfine;    // initially 1e-12
extern double mvl_int_tolcoarse;  // initially 1e-6

// Sets both tolerances: 0 absolute (1e-10, 1e-6); 1 from VIEWSIZE; 3 from VIEWSIZE and the
// largest coordinate of VIEWCTR; 2 as 3, a hundred thousand times finer. 1 when set; 0 for a
// mode outside 0..3 or a variable that cannot be read (both tolerances kept).
int16_t mvl_int_settolerancemode(int mode);

// Two lines from their start and second point (an end point with the LINE bit of its field,
// else a direction). Needs MVL_INT_KINDS. Room for 2.
int mvl_intlli(const double* startA, const double* secondA, const double* startB, const double* secondB,
               int32_t flags, double (*out)[3]);
// The same from LINE, RAY or XLINE lists; without MVL_INT_KINDS the kinds come from the types.
int mvl_intll(const resbuf* lineA, const resbuf* lineB, double (*out)[3], int32_t flags);
// A circle and a line (kind in the second field); the points follow the line in z. Room for 2.
int mvl_intcli(const double* centre, double radius, const double* start, const double* second, int32_t flags,
               double (*out)[3]);
// A circle or arc (as its full circle) and a line list; without MVL_INT_KINDS the line's kind
// comes from its type. Room for 2.
int mvl_intcl(const resbuf* circle, const resbuf* line, double (*out)[3], int32_t flags);
// Two circles or arcs as full circles; -1 for the same circle unless MVL_INT_NOOVERLAP. Room for 2.
int mvl_intcc(const resbuf* circleA, const resbuf* circleB, double (*out)[3], int32_t flags);
// Two arcs: the points on both, or the ends of their common parts on one circle. Room for 4.
int mvl_intaa(const resbuf* arcA, const resbuf* arcB, double (*out)[3], int32_t flags);
// An arc (or a circle with MVL_INT_A_CIRCLE) and a circle. Room for 2.
int mvl_intac(const resbuf* arc, const resbuf* circle, double (*out)[3], int32_t flags);
// An arc or circle and a line. Room for 2.
int mvl_intal(const resbuf* arc, const resbuf* line, double (*out)[3], int32_t flags);
// A line kind (its kind in the first field) and any supported entity. Room for 2.
int mvl_intlx(const resbuf* line, const resbuf* other, double (*out)[3], int32_t flags);
// An arc or circle (MVL_INT_A_CIRCLE) and any supported entity. Room for 4.
int mvl_intax(const resbuf* arc, const resbuf* other, double (*out)[3], int32_t flags);
// An ellipse and any supported entity. Room for 4.
int mvl_intex(const resbuf* ellipse, const resbuf* other, double (*out)[3], int32_t flags);
// Any two supported entities, kinds from their types. Room for 4.
int mvl_intent(const resbuf* entityA, const resbuf* entityB, double (*out)[3]);

// 1 when the point's direction from the arc's centre lies within its angular range.
int mvl_onarc(const double* point, const resbuf* arc);
// 1 when the angle, or the angle plus or minus 2 pi, lies within [start - 1e-6, end + 1e-6].
int mvl_inrad(double start, double angle, double end);
// The one point where two lines meet, as the host's own intersection: segments between the
// point pairs (segments non-zero) or unbounded lines through them. RTNORM with the point when
// exactly one results, else RTERROR.
int mvl_inters2d(const double* p1, const double* p2, const double* p3, const double* p4, int segments,
                 double* out);

}  // extern "C"
