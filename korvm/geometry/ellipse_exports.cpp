// The entity-list entries of the ellipse intersections and distances.
#include "korvm/geometry/ellipse_exports.h"

#include <cmath>

#include "korvm/base/entity_access.h"
#include "korvm/geometry/ellipse_arcs.h"
#include "korvm/geometry/ellipse_distance.h"
#include "korvm/geometry/ellipses.h"
#include "korvm/geometry/entity_box.h"
#include "korvm/geometry/intersect_lines_circles.h"

namespace {

// The values are compared with what mvl_etype returns for a list. A first curve may be only an
// arc, circle or ellipse; the three line kinds are taken for the second curve alone.
enum Kind { kArc = 1, kCircle = 2, kLine = 3, kXline = 5, kRay = 6, kEllipse = 9 };

// What the calls of the line, circle and arc intersections keep of the caller's flags: the low
// options and the high bits, not the kinds.
constexpr int32_t kPassedOn = static_cast<int32_t>(0xFFF0000Fu);

// Only the pointer is reset; a chain it held before is not freed, so the caller must release an
// old one first.
void clearInfo(mvl_intell_resinfo** info) {
  if (info) *info = nullptr;
}

// Copies the points of a routine with a room of its own, answering its result; a count that does
// not fit the caller's room fails.
int copyPoints(int result, const double (*from)[3], double (*points)[3], int* count) {
  // A zero or negative result is handed on as it is, and the count keeps the 0 that argsSound
  // stored.
  if (result <= 0) return result;
  if (result > MVL_ELLEXPORT_ROOM) return 0;
  for (int i = 0; i < result; ++i)
    for (int j = 0; j < 3; ++j) points[i][j] = from[i][j];
  *count = result;
  // The answer is the number of points itself: two circles crossing twice give 2 both here and in
  // the count.
  return result;
}

// The box of a record's arc, enlarged by the tolerance.
bool recordBox(const mvl_ell_rec& r, double tol, double* lo, double* hi) {
  if (!mvl_ellarc_box(&r, lo, hi)) return false;
  // Both boxes grow, so the gap tolerated on an axis is twice the tolerance: at 0.01, a box ending
  // at 1.00 and one starting at 1.015 become 1.01 and 1.005 and still overlap.
  lo[0] -= tol, lo[1] -= tol, hi[0] += tol, hi[1] += tol;
  return true;
}

// The comparisons are strict, so boxes that just touch are not apart and the pair still reaches
// the exact routine. Only x and y count.
bool apart(const double* lo1, const double* hi1, const double* lo2, const double* hi2) {
  return lo1[0] > hi2[0] || lo1[1] > hi2[1] || lo2[0] > hi1[0] || lo2[1] > hi1[1];
}

// The world box of an entity list, enlarged by the tolerance.
bool listBox(const resbuf* list, double tol, double* lo, double* hi) {
  // The request points at the caller's lo and hi, so the box is written straight into them. They
  // need three elements here, though only x and y are enlarged and compared later.
  MvlBoxRequest r{};
  r.lowerLeft = lo;
  r.upperRight = hi;
  r.elist = const_cast<resbuf*>(list);
  r.target = 0;
  mvl_box_empty(lo, hi);
  if (!mvl_entbox(&r) || !r.found) return false;
  lo[0] -= tol, lo[1] -= tol, hi[0] += tol, hi[1] += tol;
  return true;
}

// Callers must ask this before listBox, which can give no usable box for an endless line.
bool unbounded(int32_t flags) { return (flags & (MVL_INT_B_RAY | MVL_INT_B_XLINE)) != 0; }

// The first group 40 is the ratio of the minor to the major axis in an ELLIPSE list. Without one
// the answer is 0, which ranks the curve as the flattest.
double ratioOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 40) return rb->resval.real;
  return 0;
}

// The ellipse or circle/arc record of a first curve by its flags.
bool readCurve(const resbuf* list, bool ellipse, mvl_ell_rec& rec) {
  return ellipse ? mvl_ellrec_ellipse(&rec, list) != 0 : mvl_ellrec_arc(&rec, list) != 0;
}

// The line record of a second curve by its flags.
bool readLine(const resbuf* list, int32_t flags, mvl_line_rec& line) {
  line = mvl_line_rec{};
  // The kind comes from the flags and is set before the list is read. The construction line bit
  // wins if both are set, and neither means a segment.
  line.kind = (flags & MVL_INT_B_XLINE) ? MVL_LINE_XLINE : (flags & MVL_INT_B_RAY) ? MVL_LINE_RAY : MVL_LINE_SEGMENT;
  return mvl_linerec_get(&line, list) != 0;
}

// The record routines write into a chain the caller may not want.
template <class Run>
int withChain(mvl_intell_resinfo** info, Run run) {
  mvl_intell_resinfo* local = nullptr;
  mvl_intell_resinfo** head = info ? info : &local;
  *head = nullptr;
  const int r = run(head);
  // Only the local chain is freed. With a caller's pointer the chain passes to the caller,
  // whatever the routine answered.
  if (!info) mvl_intell_freeResInfo(local);
  return r;
}

// The count is checked and zeroed before anything else, so every later failure leaves it at 0. A
// non-finite tolerance is refused because comparisons with NaN boxes would all be false and reject
// nothing.
bool argsSound(const resbuf* first, const resbuf* second, double tol, double (*points)[3], int* count) {
  if (!count) return false;
  *count = 0;
  return first && second && points && std::isfinite(tol);
}

// The ellipse with a line, after the kinds and boxes are settled.
int ellipseAndLine(const resbuf* first, const resbuf* second, int32_t flags, double tol, bool asEllipse,
                   mvl_intell_resinfo** info, double (*points)[3], int* count) {
  mvl_ell_rec e;
  mvl_line_rec l;
  // Cleared before the lists are read, so that a failed reading also leaves a null chain.
  clearInfo(info);
  if (!readCurve(first, asEllipse, e) || !readLine(second, flags, l)) return 0;
  return withChain(info, [&](mvl_intell_resinfo** head) { return mvl_intel_elll(&e, &l, tol, head, points, count); });
}

}  // namespace

extern "C" {

int mvl_intellx(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void* reserved,
                mvl_intell_resinfo** info, double (*points)[3], int* count) {
  // When the kinds are given, the first list's type is not looked at and the caller's bits decide
  // how it is read.
  if (!(flags & MVL_INT_KINDS)) {
    switch (mvl_etype(first)) {
      case kArc: flags = MVL_INT_KINDS; break;
      case kCircle: flags = MVL_INT_KINDS | MVL_INT_A_CIRCLE; break;
      case kEllipse: flags = MVL_INT_KINDS | MVL_INT_A_ELLIPSE; break;
      default: return 0;
    }
  }
  // The second kind is always taken from the list and its bit added to the flags. An arc adds
  // none, since no bit means an arc.
  switch (mvl_etype(second)) {
    case kArc: return mvl_intellaella(first, second, flags, tolerance, reserved, info, points, count);
    case kCircle:
      return mvl_intellaella(first, second, flags | MVL_INT_B_CIRCLE, tolerance, reserved, info, points, count);
    case kEllipse:
      return mvl_intellaella(first, second, flags | MVL_INT_B_ELLIPSE, tolerance, reserved, info, points, count);
    case kLine: return mvl_intellal(first, second, flags | MVL_INT_B_LINE, tolerance, reserved, info, points, count);
    case kXline: return mvl_intellal(first, second, flags | MVL_INT_B_XLINE, tolerance, reserved, info, points, count);
    case kRay: return mvl_intellal(first, second, flags | MVL_INT_B_RAY, tolerance, reserved, info, points, count);
    default: return 0;
  }
}

int mvl_intellaella(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void*,
                    mvl_intell_resinfo** info, double (*points)[3], int* count) {
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!argsSound(first, second, tolerance, points, count)) return 0;
  const bool ellA = flags & MVL_INT_A_ELLIPSE, ellB = flags & MVL_INT_B_ELLIPSE;
  if (!ellA && !ellB) {
    clearInfo(info);
    // The caller's kind bits are dropped and set anew to suit the argument order below: a circle
    // with an arc is always passed arc first, so the circle is the second curve even when it came
    // first.
    const int32_t passed = flags & kPassedOn;
    const bool circA = flags & MVL_INT_A_CIRCLE, circB = flags & MVL_INT_B_CIRCLE;
    double found[MVL_ELLEXPORT_ROOM][3];
    int r;
    if (circA && circB)
      r = mvl_intcc(first, second, found, passed | MVL_INT_B_CIRCLE | MVL_INT_A_CIRCLE);
    else if (circB)
      r = mvl_intac(first, second, found, passed | MVL_INT_B_CIRCLE);
    else if (circA)
      r = mvl_intac(second, first, found, passed | MVL_INT_B_CIRCLE);
    else
      r = mvl_intaa(first, second, found, passed);
    return copyPoints(r, found, points, count);
  }
  // A circle or arc always comes first; of two ellipses the rounder one.
  const resbuf *p = first, *q = second;
  bool pEll = ellA, qEll = ellB;
  // With ratios 0.3 and 0.8 the second ellipse goes first; equal ratios keep the given order.
  if ((pEll && !qEll) || (pEll && qEll && ratioOf(q) > ratioOf(p))) {
    std::swap(p, q);
    // The kind must move with its list, or readCurve would use the wrong reader.
    std::swap(pEll, qEll);
  }
  mvl_ell_rec r1, r2;
  clearInfo(info);
  if (!readCurve(p, pEll, r1) || !readCurve(q, qEll, r2)) return 0;
  double lo1[2], hi1[2], lo2[2], hi2[2];
  if (!recordBox(r1, tolerance, lo1, hi1) || !recordBox(r2, tolerance, lo2, hi2)) return 0;
  // The count is already 0 and the chain null, so this is a complete answer of no points.
  if (apart(lo1, hi1, lo2, hi2)) return 1;
  return withChain(info, [&](mvl_intell_resinfo** head) {
    return mvl_intellaella_struct(&r1, &r2, tolerance, head, points, count);
  });
}

int mvl_intellal(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void*,
                 mvl_intell_resinfo** info, double (*points)[3], int* count) {
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!argsSound(first, second, tolerance, points, count)) return 0;
  // A ray or construction line has no box: only a segment can be rejected by boxes.
  double lo1[3], hi1[3], lo2[3], hi2[3];
  if (!unbounded(flags)) {
    if (!listBox(first, tolerance, lo1, hi1) || !listBox(second, tolerance, lo2, hi2)) return 0;
    if (apart(lo1, hi1, lo2, hi2)) {
      clearInfo(info);
      return 1;
    }
  }
  // The box test above covers this path too, so ellipseAndLine does none of its own.
  if (flags & MVL_INT_A_ELLIPSE) return ellipseAndLine(first, second, flags, tolerance, true, info, points, count);
  clearInfo(info);
  double found[MVL_ELLEXPORT_ROOM][3];
  const int r =
      (flags & MVL_INT_A_CIRCLE) ? mvl_intcl(first, second, found, flags) : mvl_intal(first, second, found, flags);
  return copyPoints(r, found, points, count);
}

int mvl_intelll(const resbuf* first, const resbuf* second, int32_t flags, double tolerance, void*,
                mvl_intell_resinfo** info, double (*points)[3], int* count) {
  if (!(flags & MVL_INT_KINDS)) return 0;
  if (!argsSound(first, second, tolerance, points, count)) return 0;
  double lo1[3], hi1[3], lo2[3], hi2[3];
  // The boxes serve only the printout and reject nothing, but a segment pair whose boxes cannot be
  // found still fails.
  if (!unbounded(flags)) {
    if (!listBox(first, tolerance, lo1, hi1) || !listBox(second, tolerance, lo2, hi2)) return 0;
    kvutPrintf("\n 1.box: left-low =(%f,%f) up-right =(%f,%f)\n 2.box: left-low =(%f,%f) up-right =(%f,%f)", lo1[0],
               lo1[1], hi1[0], hi1[1], lo2[0], lo2[1], hi2[0], hi2[1]);
  }
  // Circles and arcs also go through the record routine here, whereas mvl_intellal sends them to
  // mvl_intcl and mvl_intal.
  return ellipseAndLine(first, second, flags, tolerance, (flags & MVL_INT_A_ELLIPSE) != 0, info, points, count);
}

int mvl_intellell(const resbuf* first, const resbuf* second, double tolerance, void*, mvl_intell_resinfo**,
                  double (*points)[3], int* count) {
  if (!argsSound(first, second, tolerance, points, count)) return 0;
  mvl_ell_rec r1, r2;
  if (!mvl_ellrec_ellipse(&r1, first) || !mvl_ellrec_ellipse(&r2, second)) return 0;
  // The ellipses go on in the given order, with neither a box test nor the sorting by ratio that
  // mvl_intellaella does.
  return mvl_ellrec_complint(&r1, &r2, points, count, tolerance);
}

int mvl_intellmindist(const resbuf* first, const resbuf* second, void*, double (**firstPoints)[3],
                      double (**secondPoints)[3], int* count) {
  if (!firstPoints || !secondPoints || !count) return 0;
  *firstPoints = nullptr;
  *secondPoints = nullptr;
  *count = 0;
  mvl_ell_rec r1, r2;
  // The outputs are already null and 0 here, so a missing or unreadable list leaves nothing to
  // free.
  if (!first || !second || !mvl_ellrec_ellipse(&r1, first) || !mvl_ellrec_ellipse(&r2, second)) return 0;
  return mvl_elldist(&r1, &r2, firstPoints, secondPoints, count, MVL_ELLDIST_BOTH, 1e-9);
}

}  // extern "C"
