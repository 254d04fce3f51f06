// Vector lists drawn as temporary vectors; arcs and curves added to them as chords.
#include "korvm/geometry/vector_list_graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/base/rb_list.h"

namespace {

bool isPoint(const resbuf* rb) { return rb && (rb->restype == RTPOINT || rb->restype == RT3DPOINT); }

void pointOf(const resbuf* rb, const double (*m)[4], double* out) {
  double p[3] = {rb->resval.point[0], rb->resval.point[1], rb->restype == RTPOINT ? 0.0 : rb->resval.point[2]};
  if (!m) {
    std::memcpy(out, p, sizeof p);
    return;
  }
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
}

// Pair by pair with the host's single vectors; a colour entry sets colour and highlighting.
int walk(const resbuf* list, const double (*m)[4]) {
  int colour = 7, highlight = 0;
  for (const resbuf* rb = list; rb;) {
    if (rb->restype == RTSHORT) {
      int c = rb->resval.i16;
      highlight = c < 0 ? 1 : 0;
      colour = c < 0 ? (c < -255 ? -1 : -c) : (c > 255 ? -1 : c);
      rb = rb->next;
      continue;
    }
    if (!isPoint(rb) || !isPoint(rb->next)) return RTERROR;
    double a[3], b[3];
    pointOf(rb, m, a);
    pointOf(rb->next, m, b);
    kvedGrDraw(a, b, colour, highlight);
    rb = rb->next->next;
  }
  return RTNORM;
}

}  // namespace

extern "C" {

int mvl_draw_veclist(resbuf* list, int colour, int factor, int mode) {
  return mvl_draw_veclist_xform(list, nullptr, colour, factor, mode);
}

int mvl_draw_veclist_xform(resbuf* list, const double matrix[4][4], int colour, int factor, int mode) {
  if (!list) return 0;
  list->resval.i16 = static_cast<int16_t>(colour * factor);
  if (mode) return kvedGrVecs(list, matrix);
  return walk(list, matrix);
}

int mvl_veclist_add_arc(const double* centre, double radius, double start, double end, resbuf** holder) {
  if (!centre || !holder) return 0;
  double sweep = end - start;
  if (sweep < 0) sweep += 2 * std::numbers::pi;
  return mvl_veclist_add_chords(start, sweep, [&](double angle, double* p) {
    kvutPolar(centre, angle, radius, p);
    p[2] = centre[2];
  }, holder);
}

}  // extern "C"

int mvl_veclist_add_chords(double lower, double span, const std::function<void(double, double*)>& pointAt,
                           resbuf** holder) {
  if (!holder || !std::isfinite(lower) || !std::isfinite(span) || span < 0) return 0;
  // Sixty chords to a full turn, never fewer than thirty even for a short piece; a span that
  // misses a whole number of sixtieths by rounding alone counts as that number.
  const int count = std::clamp(static_cast<int>(span * 60 / (2 * std::numbers::pi) + 1e-9), 30, 60);
  const double step = span / count;
  for (int i = 0; i < count; ++i) {
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    pointAt(lower + i * step, a);
    pointAt(lower + (i + 1) * step, b);
    resbuf* pair = kvutBuildList(RT3DPOINT, a, RT3DPOINT, b, 0);
    if (!pair) return 0;
    mvl_rb_prepend(holder, pair);
  }
  resbuf* colour = kvutBuildList(RTSHORT, -256, 0);
  return colour ? mvl_rb_prepend(holder, colour) : 0;
}
