// Intersections of two ellipse records, and the ellipse partners of the intersection core.
#include "korvm/geometry/ellipses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korvm/base/rb_list.h"
#include "korvm/geometry/ellipse_arcs.h"
#include "korvm/geometry/intersect_lines_circles.h"
#include "korvm/geometry/polynomial_roots.h"

namespace {

// Finds where two ellipses or elliptical arcs meet, for callers with records and for callers with
// entity lists. mvl_intellaella_struct first checks whether both records describe one ellipse; if
// so, it turns shared ends and gaps into chain records, and otherwise it hands the pair to
// mvl_ellrec_complint. mvl_ellell_cut takes the algebraic way: a box test, a move into one
// ellipse's frame, a quartic for the crossings, the way back and the removal of duplicates. The
// list entry points read their input into records and go through mvl_ellell_cut.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

struct Pt {
  double x = 0, y = 0;
};

// Within the tolerance in both coordinates.
bool near(const Pt& a, const Pt& b, double tol) { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol; }

// Points equal within the tolerance once; false when more than room remain.
bool writeDistinct(const std::vector<Pt>& pts, double tol, double (*out)[3], int& count) {
  std::vector<Pt> kept;
  // Each point is compared only with those already kept: with a tolerance of 1, x values 0, 0.9
  // and 1.8 keep 0 and 1.8.
  for (const Pt& p : pts)
    if (std::none_of(kept.begin(), kept.end(), [&](const Pt& q) { return near(p, q, tol); })) kept.push_back(p);
  // Checked before the first write, so an overfull result leaves the array and the count as they
  // were.
  if (kept.size() > static_cast<size_t>(MVL_ELLINT_ROOM)) return false;
  for (size_t i = 0; i < kept.size(); ++i) {
    out[i][0] = kept[i].x;
    out[i][1] = kept[i].y;
    out[i][2] = 0;
  }
  count = static_cast<int>(kept.size());
  return true;
}

// An angle reduced by whole turns when it is a turn or more, then into (-pi, pi].
double intoHalfTurns(double x) {
  // fmod leaves less than a turn either way, so one further step is enough: 7 becomes about 0.717,
  // while 4 skips this and becomes about -2.283. Exactly -pi becomes pi.
  if (std::fabs(x) >= kTwoPi) x = std::fmod(x, kTwoPi);
  if (x > kPi) x -= kTwoPi;
  else if (x <= -kPi) x += kTwoPi;
  return x;
}

// Afterwards the end lies above the start by at most a turn. A full ellipse from 0 to 2 pi
// survives: its end reduces to 0 and is raised to 2 pi again; equal start and end also become a
// full turn.
void mvl_ellrec_normang(mvl_ell_rec& r) {
  r.angle = intoHalfTurns(r.angle);
  r.start = intoHalfTurns(r.start);
  r.end = intoHalfTurns(r.end);
  if (r.start >= r.end) r.end += kTwoPi;
}

// Whether an angle lies on the range from start to end, with mvl_ell_tol.
bool mvl_ellrec_angin(double start, double end, double angle) {
  const double tol = mvl_ell_tol;
  const double x = start + std::fmod(angle - start, kTwoPi);
  if (x >= start - tol && x < end + tol) return true;
  // fmod can land below the start, so the angle is tried one turn later. For the range 3 to 4 and
  // the angle -3, x is -3 and x + 2 pi is about 3.283, which is inside.
  return x < start - tol && x + kTwoPi < end + tol;
}

// What two records of one ellipse share: the ends of their common parts and the pairs (S, E)
// across their gaps.
struct Same {
  std::vector<Pt> ends;
  std::vector<std::pair<Pt, Pt>> gaps;
};

// Returns false, with out untouched, when centre, semi-axes or direction differ. Otherwise it puts
// both arcs on one scale of absolute angles and compares their ends there. Two full ellipses give
// true with neither ends nor gaps.
bool mvl_ellell_same(const mvl_ell_rec& r1, const mvl_ell_rec& r2, Same& out) {
  const double tol = mvl_ell_tol, eps = tol * std::max(r1.a, r2.a);
  mvl_ell_rec c1 = r1, c2 = r2;
  mvl_ellrec_normang(c1);
  mvl_ellrec_normang(c2);
  if (std::fabs(r1.center[0] - r2.center[0]) > eps || std::fabs(r1.center[1] - r2.center[1]) > eps ||
      std::fabs(r1.a - r2.a) > eps || std::fabs(r1.b - r2.b) > eps)
    return false;
  const double dAngle = std::fabs(r1.angle - r2.angle);
  // A circle looks the same at every rotation, so a differing angle does not rule it out.
  const bool circle = std::fabs(r1.a - r1.b) <= eps;
  if (dAngle > tol && std::fabs(dAngle - kPi) > tol && std::fabs(dAngle - kTwoPi) > tol && !circle) return false;
  if (std::fabs(dAngle - kPi) <= tol) {
    // Half a turn of the axis is undone by half a turn of the parameter; the sign is chosen so
    // that the start stays within (-pi, pi].
    const double shift = c2.start <= 0 ? kPi : -kPi;
    c2.angle = c1.angle;
    c2.start += shift;
    c2.end += shift;
  } else if (std::fabs(dAngle - kTwoPi) <= tol) {
    c2.angle = c1.angle;
  }
  // Absolute angles: the first arc from D to H, the second from J to K.
  auto absolute = [](const mvl_ell_rec& c, double& s, double& e) {
    s = c.angle + c.start;
    e = c.angle + c.end;
    double moved = s;
    while (moved > kPi) moved -= kTwoPi;
    while (moved <= -kPi) moved += kTwoPi;
    // The end moves by the same turns as the start, which preserves the sweep.
    e += moved - s;
    s = moved;
  };
  double D, H, J, K;
  absolute(c1, D, H);
  absolute(c2, J, K);
  const double sA = H - D, sB = K - J;
  auto at = [&](double absAngle) {
    double p[3];
    mvl_ellrec_point(&c1, absAngle - c1.angle, p);
    return Pt{p[0], p[1]};
  };
  const bool fullA = std::fabs(sA - kTwoPi) <= tol, fullB = std::fabs(sB - kTwoPi) <= tol;
  std::vector<Pt>& ends = out.ends;
  if (fullA && fullB) {
  } else if (fullA) {
    ends = {at(J), at(K)};
  } else if (fullB) {
    ends = {at(D), at(H)};
  } else if (std::fabs(J - D) < tol) {
    // With a common start the shared part stops at the nearer end: starts at 0 and ends at 2 and 1
    // give the points at 0 and 1.
    ends = {at(D), std::fabs(K - H) >= tol && sA > sB ? at(K) : at(H)};
  } else if (std::fabs(K - H) < tol) {
    ends = {at(H), sA > sB ? at(J) : at(D)};
  } else {
    // In the general case an end counts when it lies on the other arc; arcs that overlap on both
    // sides give four such ends.
    if (mvl_ellrec_angin(D, H, J)) ends.push_back(at(J));
    if (mvl_ellrec_angin(D, H, K)) ends.push_back(at(K));
    if (mvl_ellrec_angin(J, K, D)) ends.push_back(at(D));
    if (mvl_ellrec_angin(J, K, H)) ends.push_back(at(H));
  }
  std::vector<Pt> kept;
  for (const Pt& p : ends)
    if (std::none_of(kept.begin(), kept.end(), [&](const Pt& q) { return near(p, q, eps); })) kept.push_back(p);
  ends = kept;

  const bool nested = (mvl_ellrec_angin(D, H, J) && mvl_ellrec_angin(D, H, K)) ||
                      (mvl_ellrec_angin(J, K, D) && mvl_ellrec_angin(J, K, H));
  // Gaps are sought for arcs that are apart or overlap on one side. Arcs that touch in a single
  // point, or one arc within the other, give none.
  if (!fullA && !fullB && (ends.empty() || (ends.size() == 2 && !nested))) {
    // Gap from the second's end to the first's start, and from the first's end to the second's.
    const double gaps[2][2] = {{K, D}, {H, J}};
    const bool outside[2][2] = {{!mvl_ellrec_angin(D, H, K), !mvl_ellrec_angin(J, K, D)},
                                {!mvl_ellrec_angin(J, K, H), !mvl_ellrec_angin(D, H, J)}};
    for (int g = 0; g < 2; ++g) {
      if (!outside[g][0] || !outside[g][1]) continue;
      const Pt E = at(gaps[g][0]), S = at(gaps[g][1]);
      double t[3];
      mvl_ellrec_deriv(&c1, gaps[g][0] - c1.angle, t);
      // The gap counts only if its far side lies ahead along the tangent at E; on a circle that
      // means less than half a turn. Arcs 0 to 2 and 1 to 4 leave a gap of about 2.28, which is
      // kept; with 1 to 3 it is about 3.28 and is dropped.
      if ((S.x - E.x) * t[0] + (S.y - E.y) * t[1] > 0) out.gaps.push_back({S, E});
    }
  }
  return true;
}

// The points of P on Q, Q the unit circle of its own frame after scaling; in Q's frame.
bool mvl_ellell_quartic(const mvl_ell_rec& Q, const mvl_ell_rec& P, double tol, std::vector<Pt>& out) {
  // The centre and angle of Q are not used: the caller must already have moved both records into
  // the frame where Q is centred with its axes along x and y.
  const double aQ = Q.a, bQ = Q.b, cb = std::cos(P.angle), sb = std::sin(P.angle);
  double r = P.center[0] / aQ, g = P.a * cb / aQ, m = -P.b * sb / aQ;
  double s = P.center[1] / bQ, h = P.a * sb / bQ, o = P.b * cb / bQ;
  const double G = r * r + s * s, H = g * g + h * h, C = m * m + o * o;
  const double B = g * r + h * s, E = m * r + o * s, F = g * m + h * o, L = 3 / (G + H + C), K = G + C - 1;
  // With x = cos t and y = sin t on P, the unit circle condition is K + 2Bx + (H - C)x^2 = -2y(E +
  // Fx). Squaring it and replacing y^2 by 1 - x^2 gives this quartic, constant term first; L only
  // scales it and leaves the roots alone.
  const double c[5] = {L * (K * K - 4 * E * E), L * 4 * (K * B - 2 * E * F),
                       L * 2 * (G * H - G * C + C * H - C * C - H + C + 2 * B * B - 2 * F * F + 2 * E * E),
                       L * 4 * (2 * E * F + (H - C) * B), L * ((H - C) * (H - C) + 4 * F * F)};
  double roots[4];
  const int n = mvl_polyroots(4, c, roots);
  if (n < 0) return false;
  // Undoes the scaling so that candidates come out in real lengths; G to K were formed before this
  // and stay in scaled units.
  r *= aQ, g *= aQ, m *= aQ;
  s *= bQ, h *= bQ, o *= bQ;
  const double ell = mvl_ell_tol;
  for (int i = 0; i < n; ++i) {
    double x = roots[i];
    if (std::fabs(x) > 1 + ell) continue;
    // A root slightly beyond 1 would otherwise make the square root below take a negative number.
    x = std::clamp(x, -1.0, 1.0);
    const double w = std::sqrt(1 - x * x);
    const double R = 1 - G - 2 * B * x - H * x * x - C * w * w, Z = 2 * w * (E + F * x);
    Pt cand[2];
    int nc = 0;
    // When R is near 0 its sign cannot choose between y = w and y = -w, so both points are tried
    // if they are more than the tolerance apart.
    if (std::fabs(R) < ell * (G + H + C) / 3 && tol < 2 * w * std::max(std::fabs(m), std::fabs(o))) {
      cand[nc++] = {r + g * x + m * w, s + h * x + o * w};
      cand[nc++] = {r + g * x - m * w, s + h * x - o * w};
    } else {
      // Squaring lost the sign of y; an actual crossing has R = 2y(E + Fx), so y is positive when
      // R and Z agree in sign.
      const double y = Z * R >= 0 ? w : -w;
      cand[nc++] = {r + g * x + m * y, s + h * x + o * y};
    }
    for (int k = 0; k < nc; ++k) {
      const double p[3] = {cand[k].x, cand[k].y, 0};
      if (mvl_ellrec_onarc(p, &Q) && mvl_ellrec_onarc(p, &P)) out.push_back(cand[k]);
    }
  }
  return true;
}

// Releases the whole chain, including records the caller had in it before the call.
int fail(mvl_intell_resinfo** head) {
  mvl_intell_freeResInfo(*head);
  *head = nullptr;
  return 0;
}

// The circle or arc of mvl_intea as an ellipse record.
bool readRound(const resbuf* list, bool full, mvl_ell_rec& e) {
  const resbuf* c = mvl_entassoc(10, const_cast<resbuf*>(list));
  const resbuf* r = mvl_entassoc(40, const_cast<resbuf*>(list));
  if (!c || !r) return false;
  // The arc's start angle becomes the record's rotation, so its parameters run from 0 to the
  // sweep.
  e = mvl_ell_rec{{c->resval.point[0], c->resval.point[1], 0}, 0, r->resval.real, r->resval.real, 0, kTwoPi};
  if (!full) {
    const resbuf* s = mvl_entassoc(50, const_cast<resbuf*>(list));
    const resbuf* t = mvl_entassoc(51, const_cast<resbuf*>(list));
    if (!s || !t) return false;
    double sweep = t->resval.real - s->resval.real;
    // An arc across angle 0 has its end below its start: 5.5 to 1 gives -4.5, then about 1.783.
    if (sweep < 0) sweep += kTwoPi;
    e.angle = s->resval.real;
    e.end = sweep;
  }
  return mvl_ellrec_sound(&e);
}

}  // namespace

bool mvl_ellell_cut(const mvl_ell_rec& first, const mvl_ell_rec& second, double tol, double (*out)[3], int& count) {
  count = 0;
  if (!mvl_ellrec_sound(&first) || !mvl_ellrec_sound(&second) || !out) return false;
  // Arcs ruled out by their boxes are a success with count 0, not a failure.
  if (!mvl_ellarc_boxtest(&first, &second, tol)) return true;
  const bool secondFlatter = second.b / second.a < first.b / first.a;
  mvl_ell_rec Q = secondFlatter ? second : first, P = secondFlatter ? first : second;
  mvl_frame frame;
  mvl_ellrec_frame(&P, &Q, &frame);
  std::vector<Pt> pts;
  if (!mvl_ellell_quartic(Q, P, tol, pts)) return false;
  for (Pt& p : pts) {
    double q[3] = {p.x, p.y, 0};
    if (!mvl_frame_invert(&frame, q)) return false;
    p = {q[0], q[1]};
  }
  // Duplicates are removed after the way back, so the tolerance applies to the caller's
  // coordinates.
  return writeDistinct(pts, tol, out, count);
}

extern "C" {

int mvl_intellaella_struct(const mvl_ell_rec* first, const mvl_ell_rec* second, double tol,
                           mvl_intell_resinfo** head, double (*points)[3], int* count) {
  if (!head) return 0;
  if (!mvl_ellrec_sound(first) || !mvl_ellrec_sound(second) || !points || !count || !std::isfinite(tol) ||
      !(tol > 0))
    return fail(head);
  *count = 0;
  Same same;
  if (!mvl_ellell_same(*first, *second, same)) {
    // The record with the larger ratio b / a is passed first.
    const bool swap = second->b / second->a > first->b / first->a;
    if (!mvl_ellrec_complint(swap ? second : first, swap ? first : second, points, count, tol)) return fail(head);
    return 1;
  }
  // New records go behind those already in the caller's chain.
  mvl_intell_resinfo* tail = *head;
  while (tail && tail->next) tail = tail->next;
  auto record = [&](const Pt& p, int type) {
    const double q[3] = {p.x, p.y, 0};
    mvl_intell_resinfo* r = mvl_intell_newresinfo(tail, q, type);
    if (r && !*head) *head = r;
    if (r) tail = r;
    return r;
  };
  std::vector<Pt> written;
  auto has = [&](const Pt& p) {
    return std::any_of(written.begin(), written.end(), [&](const Pt& q) { return near(p, q, tol); });
  };
  for (const Pt& p : same.ends) {
    // The tolerance here may be wider than the one used to find the ends, so a close second end
    // gets neither a record nor a point.
    if (has(p)) continue;
    if (!record(p, MVL_RESINFO_CUT)) return fail(head);
    written.push_back(p);
  }
  for (const auto& [S, E] : same.gaps) {
    mvl_intell_resinfo* r = record(E, MVL_RESINFO_EDGE);
    if (!r) return fail(head);
    // A gap shorter than the tolerance counts as closed: its point S is written once and the
    // record is marked used.
    if (near(S, E, tol) && !has(S)) {
      written.push_back(S);
      r->used = 1;
    }
  }
  if (!writeDistinct(written, tol, points, *count)) return fail(head);
  return 1;
}

// A result of 0 means either that nothing meets or that the input or the computation failed.
int mvl_intee(const resbuf* ellipseA, const resbuf* ellipseB, double (*out)[3], int32_t flags) {
  mvl_ell_rec a, b;
  int n = 0;
  if (!(flags & MVL_INT_KINDS) || !out || !mvl_ellrec_fromlist(&a, ellipseA) || !mvl_ellrec_fromlist(&b, ellipseB))
    return 0;
  return mvl_ellell_cut(a, b, mvl_int_tolcoarse, out, n) ? n : 0;
}

int mvl_intea(const resbuf* ellipse, const resbuf* arc, double (*out)[3], int32_t flags) {
  mvl_ell_rec e, c;
  int n = 0;
  if (!(flags & MVL_INT_KINDS) || !out || !arc || !mvl_ellrec_fromlist(&e, ellipse) ||
      !readRound(arc, flags & MVL_INT_B_CIRCLE, c))
    return 0;
  return mvl_ellell_cut(c, e, mvl_int_tolcoarse, out, n) ? n : 0;
}

}  // extern "C"
